#!/usr/bin/env bash
# Times, on the same file in one run: cp of a plain file and tresorix-cli
# export of the same file stored in a vault; prints the ratio and the peak
# memory of the export.
#   bench/export-bench.sh BUILD_DIR [SIZE_MIB=512]
set -euo pipefail
build=${1:?build folder}
size_mib=${2:-512}
cli="$build/src/tresorix-cli"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=geheim TMPDIR="$work" TEMP="$work"

now() { date +%s.%N; }
# best of three runs, in seconds
best() {
    local best=""
    for _ in 1 2 3; do
        rm -rf "$work/out" && mkdir "$work/out"
        sync
        local t0 t1 t
        t0=$(now)
        "$@" >/dev/null
        t1=$(now)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/plain.bin"
"$cli" import "$work/plain.bin" >/dev/null
cat "$work/plain.bin" "$work"/vault/[0-9]* > /dev/null # both in the page cache

t_cp=$(best cp "$work/plain.bin" "$work/out/plain.bin")
t_export=$(best "$cli" export plain.bin "$work/out")
cmp "$work/plain.bin" "$work/out/plain.bin"
peak_kb=$( { /usr/bin/time -f '%M' "$cli" export plain.bin "$work/out" >/dev/null; } 2>&1 | tail -1)

printf 'file: %d MiB\n' "$size_mib"
printf '%-24s %8.3f s\n' "cp" "$t_cp" "tresorix-cli export" "$t_export"
echo "export / cp:  $(echo "scale=2; $t_export / $t_cp" | bc -l)   (goal <= 1.2)"
printf 'peak memory of the export: %d MiB   (goal < 128 MiB)\n' $((peak_kb / 1024))
