#!/usr/bin/env bash
# Times "tresorix-cli cat" of a stored file against cp of the same plain file,
# in one run on the same machine, and prints the ratio:
#   cat of a 512 MiB stored file into a file      (goal <= 1.2 x cp)
# and, for reference, cat into a pipe against cat(1) of the plain file.
#   bench/cat-bench.sh BUILD_DIR [SIZE_MIB=512]
set -euo pipefail
build=${1:?build folder}
size_mib=${2:-512}
cli="$build/src/tresorix-cli"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-cat-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

export TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=geheim TEMP="$work/tmp" TMPDIR="$work/tmp"
mkdir -p "$work/tmp" "$work/src"

now() { date +%s.%N; }
# best of five runs of a shell command line, in seconds
best() {
    local best=""
    for _ in 1 2 3 4 5; do
        rm -f "$work/out"
        sync
        local t0 t1 t
        t0=$(now)
        bash -c "$1"
        t1=$(now)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/src/big.bin"
"$cli" import "$work/src/big.bin" > /dev/null
stored=$(find "$work/vault" -type f -size +1M)
cat "$work/src/big.bin" "$stored" > /dev/null # both in the page cache

t_cp=$(best "cp '$work/src/big.bin' '$work/out'")
t_cat=$(best "'$cli' cat big.bin > '$work/out'")
cmp "$work/src/big.bin" "$work/out"
t_pipe_plain=$(best "cat '$work/src/big.bin' | cat > /dev/null")
t_pipe_cat=$(best "'$cli' cat big.bin | cat > /dev/null")

ratio() { echo "scale=2; $1 / $2" | bc -l; }
printf 'stored file: %d MiB\n' "$size_mib"
printf '%-36s %8.3f s\n' "cp plain file" "$t_cp"
printf '%-36s %8.3f s\n' "tresorix-cli cat > file" "$t_cat"
printf '%-36s %8.3f s\n' "cat plain file | cat" "$t_pipe_plain"
printf '%-36s %8.3f s\n' "tresorix-cli cat | cat" "$t_pipe_cat"
echo "cat > file / cp:        $(ratio "$t_cat" "$t_cp")   (goal <= 1.2)"
echo "cat | cat / cat | cat:  $(ratio "$t_pipe_cat" "$t_pipe_plain")"
