#!/usr/bin/env bash
# Kills `tresorix-cli import` at random moments, round after round, and
# checks after every kill that nothing stored was lost or damaged:
#   - every stored file that is listed decrypts whole to its old or its new
#     content (never to a mix, a cut-off file or an empty one);
#   - every name stored before the round is still listed;
#   - every table line is whole (ten digits, "=", a sealed name) and no line
#     that was there before is gone.
# Each round imports new versions of small, medium and large (two-chunk)
# files over the stored ones, a folder tree, and one name never stored yet.
# At the end an import that runs to completion must leave no temporary file
# of the killed runs behind.
#
#   tests/import-kill-test.sh CLI [KILLS=100] [SEED]
#
# Prints its seed first (to run the same rounds again), one line per round
# and a summary; exits 1 when anything was lost or no kill hit a running import.
set -euo pipefail
cli=${1:?path of tresorix-cli}
kills=${2:-100}
seed=${3:-$$}
RANDOM=$seed
echo "seed $seed"

work=$(mktemp -d "${TMPDIR:-/tmp}/tresorix-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRESORIX_VAULT="$work/vault"
export TRESORIX_PASSWORD=Absturz2024
export TEMP="$work/tmp" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/tmp" XDG_STATE_HOME="$work/state"
unset TRESORIX_NEW_PASSWORD
mkdir -p "$work/tmp" "$work/new"

now_ms() { date +%s%3N; }
hash_of() { sha256sum "$1" | cut -c1-64; }

declare -A content # "name version" -> hash of that version's plain content
declare -A stored  # display path -> hash of what the vault holds for it
small=(s00 s01 s02 s03 s04 s05 s06 s07 s08 s09 s10 s11)

# Three versions of every name, in folders of their own.
for v in 0 1 2; do
    mkdir -p "$work/v$v/files" "$work/v$v/sub"
    for n in "${small[@]}"; do
        head -c $((1024 + RANDOM % 4096)) /dev/urandom >"$work/v$v/files/$n.bin"
    done
    for n in m0 m1; do head -c $((300 * 1024)) /dev/urandom >"$work/v$v/files/$n.bin"; done
    head -c $((12 * 1024 * 1024)) /dev/urandom >"$work/v$v/files/L0.bin"
    for n in t0 t1 t2; do head -c $((RANDOM % 8192)) /dev/urandom >"$work/v$v/sub/$n.txt"; done
    for f in "$work/v$v/files/"* "$work/v$v/sub/"*; do
        rel=${f#"$work/v$v/"}
        rel=${rel#files/}
        content["Box/$rel $v"]=$(hash_of "$f")
    done
done

# set_sources ROUND VERSION: the sources of one round's import, in `sources`:
# two names never stored yet (a small file and one of 6 MiB), then new
# versions of the stored files and of the folder tree.
sources=()
set_sources() {
    local small_new="$work/new/n$1.bin" big_new="$work/new/n$1m.bin"
    head -c $((RANDOM % 20000)) /dev/urandom >"$small_new"
    head -c $((6 * 1024 * 1024)) /dev/urandom >"$big_new"
    content["Box/n$1.bin new"]=$(hash_of "$small_new")
    content["Box/n$1m.bin new"]=$(hash_of "$big_new")
    sources=(--to Box "$small_new" "$big_new" "$work/v$2/files/"* "$work/v$2/sub")
}

lost=0
losses=()
# check ROUND VERSION: compares the vault with what it may hold after a kill
# during the round's import; records losses and remembers what is stored.
check() {
    local round=$1 v=$2 problems=0
    if ! "$cli" ls -R Box >"$work/listing" 2>"$work/err"; then
        losses+=("round $round: ls failed: $(cat "$work/err")")
        lost=$((lost + 1))
        return
    fi
    declare -A listed=()
    while IFS= read -r path; do
        [[ "$path" == */ ]] && continue
        listed["$path"]=1
        local old=${stored["$path"]:-}
        local new
        if [[ "$path" == Box/n*.bin ]]; then
            # Names of earlier rounds are not imported again: listed is enough.
            [[ "$path" == "Box/n$round.bin" || "$path" == "Box/n${round}m.bin" ]] || continue
            new=${content["$path new"]}
        else
            new=${content["$path $v"]}
        fi
        if ! "$cli" cat "$path" >"$work/out" 2>"$work/err"; then
            losses+=("round $round: $path does not decrypt: $(cat "$work/err")")
            problems=$((problems + 1))
            continue
        fi
        local got
        got=$(hash_of "$work/out")
        if [[ "$got" != "$new" && "$got" != "$old" ]]; then
            losses+=("round $round: $path holds neither its old nor its new content")
            problems=$((problems + 1))
            continue
        fi
        stored["$path"]=$got
    done <"$work/listing"
    for path in "${!stored[@]}"; do
        if [[ -z "${listed["$path"]:-}" ]]; then
            losses+=("round $round: $path is no longer listed")
            problems=$((problems + 1))
        fi
    done
    # Table lines: whole, and none of the earlier ones gone.
    while IFS= read -r -d '' table; do
        local bad
        bad=$(tr -d '\r' <"$table" | grep -cvE '^[0-9]{10}=[A-Za-z0-9+/]+={0,2}$' || true)
        if ((bad > 0)); then
            losses+=("round $round: $table has $bad broken or glued lines")
            problems=$((problems + 1))
        fi
        local before="$work/lines${table//\//_}"
        tr -d '\r' <"$table" | sort >"$work/now"
        if [[ -f "$before" ]] && [[ -n "$(comm -23 "$before" "$work/now")" ]]; then
            losses+=("round $round: $table lost lines")
            problems=$((problems + 1))
        fi
        cp "$work/now" "$before"
    done < <(find "$TRESORIX_VAULT" -name lookup -print0)
    lost=$((lost + problems))
}

# state PID: the process's state letter, X when it is gone
state() { awk '{print $3}' "/proc/$1/stat" 2>/dev/null || echo X; }

# Round 0 runs to the end: the vault's first state, and how long a run takes.
set_sources 0 0
start=$(now_ms)
"$cli" import "${sources[@]}" >/dev/null
duration=$(($(now_ms) - start))
check 0 0
echo "one whole import run: ${duration} ms"

killed=0
finished=0
for ((round = 1; round <= kills; round++)); do
    v=$((round % 3))
    set_sources "$round" "$v"
    "$cli" import "${sources[@]}" >/dev/null 2>"$work/import-err" &
    pid=$!
    delay=$(((RANDOM * 32768 + RANDOM) % (duration + 1)))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    s=$(state "$pid")
    if [[ "$s" != Z && "$s" != X ]]; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    status=0
    { wait "$pid"; } 2>/dev/null || status=$?
    # Only a run that ended by the signal was killed: one that ended between
    # the look at its state and the kill finished.
    if ((status == 128 + 9)); then
        what="killed after ${delay} ms"
        killed=$((killed + 1))
    else
        what="finished before ${delay} ms"
        finished=$((finished + 1))
    fi
    before=$lost
    if [[ "$what" == finished* && $status -ne 0 ]]; then
        losses+=("round $round: the import failed: $(cat "$work/import-err")")
        lost=$((lost + 1))
    fi
    check "$round" "$v"
    echo "round $round: $what, losses $((lost - before))"
done

# Imports that run to their end write both tables: what killed writers left
# beside their files is gone afterwards.
head -c 100 /dev/urandom >"$work/new/last.bin"
head -c 100 /dev/urandom >"$work/new/last-sub.bin"
"$cli" import --to Box "$work/new/last.bin" >/dev/null
"$cli" import --to Box/sub "$work/new/last-sub.bin" >/dev/null
left=$(find "$TRESORIX_VAULT" \( -name '*.tmp~*' -o -name 'lookup.lock' \) | wc -l)
if ((left > 0)); then
    losses+=("after the last imports: $left temporary files left")
    lost=$((lost + 1))
fi

if ((kills > 0 && killed == 0)); then
    losses+=("no kill hit a running import: nothing was tested")
    lost=$((lost + 1))
fi
echo "kills: $killed, runs finished before the kill: $finished, losses: $lost (seed $seed)"
for l in "${losses[@]+"${losses[@]}"}"; do echo "  $l"; done
((lost == 0))
