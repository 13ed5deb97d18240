#!/usr/bin/env bash
# Times, on the same vault of many stored files in one run: ls -lR of the
# vault folder and tresorix-cli verify of it; prints the ratio.
#   bench/verify-bench.sh BUILD_DIR [FILES=10000]
set -euo pipefail
build=${1:?build folder}
files=${2:-10000}
cli="$build/src/tresorix-cli"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=geheim TMPDIR="$work" TEMP="$work"

mkdir -p "$work/src/Ordner"
for ((i = 0; i < files; i++)); do
    printf 'Datei %d\n' "$i" > "$work/src/Ordner/datei-$i.txt"
done
"$cli" import "$work/src/Ordner" >/dev/null

now() { date +%s.%N; }
best() {
    local best=""
    for _ in 1 2 3; do
        local t0 t1 t
        t0=$(now)
        "$@" >/dev/null
        t1=$(now)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
t_ls=$(best ls -lR "$work/vault")
t_verify=$(best "$cli" verify)
printf 'stored files: %d\n' "$files"
printf '%-24s %8.3f s\n' "ls -lR" "$t_ls" "tresorix-cli verify" "$t_verify"
echo "verify / ls -lR:  $(echo "scale=2; $t_verify / $t_ls" | bc -l)   (goal <= 3)"
