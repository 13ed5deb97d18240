#!/usr/bin/env bash
# Times encrypted archives against Info-ZIP on the same file, in one run:
#   archive-export of the stored file  vs  zip -9 of the plain file   (goal <= 1.2)
#   archive-import of that archive     vs  unzip of that zip           (goal <= 1.2)
# and prints the peak memory of both (goal < 128 MiB).
#   bench/archive-bench.sh BUILD_DIR [SIZE_MIB=256]
set -euo pipefail
build=${1:?build folder}
size_mib=${2:-256}
cli="$build/src/tresorix-cli"
for tool in zip unzip /usr/bin/time bc; do
    command -v "$tool" >/dev/null || { echo "archive-bench: $tool is missing (scripts/setup-deps)" >&2; exit 1; }
done
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-archive-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=geheim TRESORIX_ARCHIVE_PASSWORD=Archiv!
export TMPDIR="$work" TEMP="$work"

now() { date +%s.%N; }
# best of three runs of "$@" in seconds, $reset run before each
best() {
    local best=""
    for _ in 1 2 3; do
        eval "$reset"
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
peak_mib() { { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1 | awk '{ print int($1 / 1024) }'; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }

mkdir -p "$work/plain"
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/plain/daten.bin"
"$cli" import "$work/plain/daten.bin" >/dev/null
cat "$work/plain/daten.bin" "$work"/vault/[0-9]* > /dev/null # all in the page cache

# Writing: zip -9 of the plain file against archive-export of the stored file.
reset='rm -f "$work/plain.zip"'
t_zip=$(cd "$work/plain" && best zip -q -9 "$work/plain.zip" daten.bin)
reset='rm -f "$work/paket.trx"'
t_export=$(best "$cli" archive-export "$work/paket" daten.bin)
mem_export=$(peak_mib "$cli" archive-export "$work/paket" daten.bin)

# Reading: unzip of that zip against archive-import of that archive (into a
# folder of its own, replacing what the run before stored).
reset='rm -rf "$work/out"; mkdir "$work/out"'
t_unzip=$(best unzip -q -o "$work/plain.zip" -d "$work/out")
cmp "$work/plain/daten.bin" "$work/out/daten.bin"
reset=':'
t_import=$(best "$cli" archive-import --to Eingang "$work/paket.trx")
mem_import=$(peak_mib "$cli" archive-import --to Eingang "$work/paket.trx")
"$cli" cat Eingang/daten.bin | cmp - "$work/plain/daten.bin"

printf 'file: %d MiB of random bytes (zip %s B, archive %s B)\n' "$size_mib" \
    "$(stat -c %s "$work/plain.zip")" "$(stat -c %s "$work/paket.trx")"
printf '%-28s %8.3f s\n' "zip -9" "$t_zip" "tresorix-cli archive-export" "$t_export" \
    "unzip" "$t_unzip" "tresorix-cli archive-import" "$t_import"
echo "archive-export / zip -9:  $(ratio "$t_export" "$t_zip")   (goal <= 1.2)"
echo "archive-import / unzip:   $(ratio "$t_import" "$t_unzip")   (goal <= 1.2)"
printf 'peak memory: archive-export %d MiB, archive-import %d MiB   (goal < 128 MiB)\n' \
    "$mem_export" "$mem_import"
