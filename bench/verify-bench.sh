#!/usr/bin/env bash
# Times, on the same vault of many stored files in one folder, best of three
# runs taken in turn:
#   tresorix-cli ls -l of the folder vs ls -l of its vault folder   (goal <= 2)
#   tresorix-cli verify vs ls -lR of the vault                      (goal <= 3)
# and, in a folder of 50,000 entries, cat, mv and rm of one entry (each
# goal <= 0.05 s) and the processor time of edit of one entry (the editor
# given returns at once; edit's own waits for it take no processor time);
# the peak memory of verify (goal <= 128 MiB).
#   bench/verify-bench.sh BUILD_DIR [FILES=10000] [LARGE=50000]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
files=${2:-10000}
large=${3:-50000}
cli="$build/src/tresorix-cli"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=geheim TMPDIR="$work" TEMP="$work"
. "$(dirname "$0")/timing.sh"

mkdir -p "$work/src/Ordner" "$work/src/Gross"
for ((i = 0; i < files; i++)); do
    printf 'Datei %d\n' "$i" >"$work/src/Ordner/datei-$i.txt"
done
"$cli" import "$work/src/Ordner" >/dev/null
folder=$(find "$work/vault" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*' | head -1)

pair "ls -l '$folder'" "'$cli' ls -l Ordner"
t_ls=$t_plain t_cli_ls=$t_tresorix
pair "ls -lR '$work/vault'" "'$cli' verify"
t_lsr=$t_plain t_verify=$t_tresorix
peak=$(peak_mib "'$cli' verify")

for ((i = 0; i < large; i++)); do
    printf 'G %d\n' "$i" >"$work/src/Gross/g-$i.txt"
done
"$cli" import "$work/src/Gross" >/dev/null
best_of() { # best of the times of the command lines given
    local best="" t
    for cmd in "$@"; do
        t=$(time_once "$cmd")
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
t_cat=$(best_of "'$cli' cat Gross/g-4711.txt" "'$cli' cat Gross/g-4711.txt" "'$cli' cat Gross/g-4711.txt")
t_mv=$(best_of "'$cli' mv Gross/g-1.txt Gross/h-1.txt" "'$cli' mv Gross/g-2.txt Gross/h-2.txt" \
    "'$cli' mv Gross/g-3.txt Gross/h-3.txt")
t_rm=$(best_of "'$cli' rm Gross/g-11.txt" "'$cli' rm Gross/g-12.txt" "'$cli' rm Gross/g-13.txt")
editor="$work/editor.sh"
printf '#!/bin/sh\necho mehr >>"$1"\n' >"$editor"
chmod +x "$editor"
cpu_once() { # prints the processor seconds (user + system) of one run of the command line
    local out t
    out=$(mktemp)
    /usr/bin/time -o "$out" -f '%U %S' bash -c "$1" >/dev/null 2>&1 </dev/null
    t=$(tail -1 "$out" | awk '{ print $1 + $2 }')
    rm -f "$out"
    echo "$t"
}
t_edit=""
for i in 21 22 23; do
    t=$(cpu_once "TRESORIX_OPEN_WITH='$editor' '$cli' edit Gross/g-$i.txt")
    if [ -z "$t_edit" ] || [ "$(echo "$t < $t_edit" | bc -l)" = 1 ]; then t_edit=$t; fi
done

printf 'stored files: %d\n' "$files"
printf '%-28s %8.3f s\n' "ls -l" "$t_ls" "tresorix-cli ls -l" "$t_cli_ls" "ls -lR" "$t_lsr" \
    "tresorix-cli verify" "$t_verify"
echo "ls -l / ls -l:     $(ratio "$t_cli_ls" "$t_ls")   (goal <= 2)"
echo "verify / ls -lR:   $(ratio "$t_verify" "$t_lsr")   (goal <= 3)   peak ${peak} MiB (goal <= 128)"
printf 'one entry in a folder of %d:\n' "$large"
printf '  cat %.3f s, mv %.3f s, rm %.3f s   (goal <= 0.05 s each)\n' "$t_cat" "$t_mv" "$t_rm"
printf '  edit %.3f s processor time        (goal <= 0.05 s)\n' "$t_edit"
