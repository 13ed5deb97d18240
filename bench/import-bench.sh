#!/usr/bin/env bash
# Times importing against copying, in one run on the same sources:
#   10,000 files of 4 KiB in a folder tree: import vs cp -r   (goal <= 3)
#   one 512 MiB file: import vs cp                           (goal <= 1.3)
#   bench/import-bench.sh BUILD_DIR [FILES=10000] [BIG_MIB=512]
set -euo pipefail
build=${1:?build folder}
files=${2:-10000}
big_mib=${3:-512}
tool="$build/bench/import_tool"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-import-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }

# The tree: 100 folders of 100 files, 4 KiB each.
mkdir -p "$work/src/tree"
per=100
for ((d = 0; d < files / per; d++)); do
    mkdir -p "$work/src/tree/d$d"
    for ((f = 0; f < per; f++)); do
        head -c 4096 /dev/urandom > "$work/src/tree/d$d/f$f.bin"
    done
done
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$work/src/big.bin"
cat "$work/src/big.bin" > /dev/null

best_of_3() { # prints the best time of three runs of "$@" after running $reset
    local best=""
    for _ in 1 2 3; do
        eval "$reset"
        sync
        local t0 t1 t
        t0=$(now)
        "$@" > /dev/null
        t1=$(now)
        t=$(elapsed "$t0" "$t1")
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

reset='rm -rf "$work/copy"'
t_cpr=$(best_of_3 cp -r "$work/src/tree" "$work/copy")
reset='rm -rf "$work/vault"; mkdir -p "$work/vault"'
t_imp=$(best_of_3 "$tool" "$work/vault" geheim "$work/src/tree")
count=$("$tool" "$work/vault2" geheim "$work/src/tree" 2>/dev/null || true)

reset='rm -f "$work/copy.bin"'
t_cp=$(best_of_3 cp "$work/src/big.bin" "$work/copy.bin")
reset='rm -rf "$work/vault"; mkdir -p "$work/vault"'
t_big=$(best_of_3 "$tool" "$work/vault" geheim "$work/src/big.bin")

printf '%d files of 4 KiB (imported: %s)\n' "$files" "$count"
printf '  cp -r   %8.3f s\n  import  %8.3f s   ratio %s (goal <= 3)\n' "$t_cpr" "$t_imp" "$(ratio "$t_imp" "$t_cpr")"
printf 'one file of %d MiB\n' "$big_mib"
printf '  cp      %8.3f s\n  import  %8.3f s   ratio %s (goal <= 1.3)\n' "$t_cp" "$t_big" "$(ratio "$t_big" "$t_cp")"
