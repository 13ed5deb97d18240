#!/usr/bin/env bash
# Times tresorix-cli import against the equally durable plain copy (cp and a
# sync inside the timed region), best of three runs taken in turn:
#   10,000 files of 4 KiB in a folder tree: import vs cp -r + sync   (goal <= 1.5)
#   one 512 MiB file: import vs cp + sync                            (goal <= 1.2)
# and the peak memory of each import (goal <= 128 MiB).
#   bench/import-bench.sh BUILD_DIR [FILES=10000] [BIG_MIB=512]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
files=${2:-10000}
big_mib=${3:-512}
cli="$build/src/tresorix-cli"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-import-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=geheim TMPDIR="$work" TEMP="$work"
. "$(dirname "$0")/timing.sh"

# The tree: folders of 100 files, 4 KiB each.
per=100
for ((d = 0; d < (files + per - 1) / per; d++)); do
    mkdir -p "$work/src/tree/d$d"
    for ((f = 0; f < per && d * per + f < files; f++)); do
        head -c 4096 /dev/urandom >"$work/src/tree/d$d/f$f.bin"
    done
done
head -c $((big_mib * 1024 * 1024)) /dev/urandom >"$work/src/big.bin"
cat "$work/src/big.bin" >/dev/null

reset="rm -rf '$work/copy' '$work/vault'; mkdir -p '$work/vault'"
pair "cp -r '$work/src/tree' '$work/copy' && sync" "'$cli' import '$work/src/tree'" "$reset"
t_cpr=$t_plain t_tree=$t_tresorix
count=$("$cli" ls -R tree | grep -vc '/$' || true)
bash -c "$reset"
peak_tree=$(peak_mib "'$cli' import '$work/src/tree'")

pair "cp '$work/src/big.bin' '$work/copy' && sync" "'$cli' import '$work/src/big.bin'" "$reset"
t_cp=$t_plain t_big=$t_tresorix
bash -c "$reset"
peak_big=$(peak_mib "'$cli' import '$work/src/big.bin'")

printf '%d files of 4 KiB (stored: %s)\n' "$files" "$count"
printf '  cp -r + sync  %8.3f s\n  import        %8.3f s   ratio %s (goal <= 1.5)   peak %d MiB\n' \
    "$t_cpr" "$t_tree" "$(ratio "$t_tree" "$t_cpr")" "$peak_tree"
printf 'one file of %d MiB\n' "$big_mib"
printf '  cp + sync     %8.3f s\n  import        %8.3f s   ratio %s (goal <= 1.2)   peak %d MiB\n' \
    "$t_cp" "$t_big" "$(ratio "$t_big" "$t_cp")" "$peak_big"
