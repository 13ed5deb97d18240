#!/usr/bin/env bash
# Times tresorix-cli export of a stored file against the equally durable
# plain copy: cp of the plain file, each followed by a sync inside the timed
# region; best of three runs taken in turn. Prints the ratio (goal <= 1.2)
# and the peak memory of the export (goal <= 128 MiB).
#   bench/export-bench.sh BUILD_DIR [SIZE_MIB=512]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
size_mib=${2:-512}
cli="$build/src/tresorix-cli"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=geheim TMPDIR="$work" TEMP="$work"
. "$(dirname "$0")/timing.sh"

head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/plain.bin"
"$cli" import "$work/plain.bin" >/dev/null
cat "$work/plain.bin" "$work"/vault/[0-9]* >/dev/null # both in the page cache

reset="rm -rf '$work/out' && mkdir '$work/out'"
pair "cp '$work/plain.bin' '$work/out/plain.bin' && sync" \
    "'$cli' export plain.bin '$work/out' && sync" "$reset"
cmp "$work/plain.bin" "$work/out/plain.bin"
bash -c "$reset"
peak=$(peak_mib "'$cli' export plain.bin '$work/out'")

printf 'file: %d MiB\n' "$size_mib"
printf '%-28s %8.3f s\n' "cp + sync" "$t_plain" "tresorix-cli export + sync" "$t_tresorix"
echo "export / cp:  $(ratio "$t_tresorix" "$t_plain")   (goal <= 1.2)   peak ${peak} MiB (goal <= 128)"
