#!/usr/bin/env bash
# Times "tresorix-cli cat" of a stored file against cp of the same plain
# file (neither flushes: equally durable), best of three runs taken in turn,
# both files in the page cache:
#   cat of a 512 MiB stored file into a file      (goal <= 1.1 x cp)
# and, for reference, cat into a pipe against cat(1) of the plain file; the
# peak memory of cat (goal <= 128 MiB).
#   bench/cat-bench.sh BUILD_DIR [SIZE_MIB=512]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
size_mib=${2:-512}
cli="$build/src/tresorix-cli"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-cat-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=geheim TEMP="$work/tmp" TMPDIR="$work/tmp"
mkdir -p "$work/tmp" "$work/src"
. "$(dirname "$0")/timing.sh"

head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/src/big.bin"
"$cli" import "$work/src/big.bin" >/dev/null
stored=$(find "$work/vault" -type f -size +1M)
cat "$work/src/big.bin" "$stored" >/dev/null # both in the page cache

reset="rm -f '$work/out'"
pair "cp '$work/src/big.bin' '$work/out'" "'$cli' cat big.bin > '$work/out'" "$reset"
t_cp=$t_plain t_cat=$t_tresorix
cmp "$work/src/big.bin" "$work/out"
pair "cat '$work/src/big.bin' | cat > /dev/null" "'$cli' cat big.bin | cat > /dev/null"
bash -c "$reset"
peak=$(peak_mib "'$cli' cat big.bin > '$work/out'")

printf 'stored file: %d MiB\n' "$size_mib"
printf '%-36s %8.3f s\n' "cp plain file" "$t_cp" "tresorix-cli cat > file" "$t_cat" \
    "cat plain file | cat" "$t_plain" "tresorix-cli cat | cat" "$t_tresorix"
echo "cat > file / cp:        $(ratio "$t_cat" "$t_cp")   (goal <= 1.1)   peak ${peak} MiB (goal <= 128)"
echo "cat | cat / cat | cat:  $(ratio "$t_tresorix" "$t_plain")"
