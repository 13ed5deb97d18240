#!/usr/bin/env bash
# Kills "tresorix-cli passwd" at random moments and checks that a second run
# with the same passwords finishes the change and loses nothing:
#   tests/passwd-crash-test.sh CLI [KILLS=50] [SEED]
# After each kill and rerun, every stored file must decrypt under the new
# password to its original bytes, every name must show, and verify must find
# nothing wrong. Prints its seed first (to make the same kills again), then
# the number of kills, of kills that hit a run in progress, and of losses;
# exits 1 on any loss and when no kill hit a run in progress.
set -euo pipefail
cli=${1:?tresorix-cli}
kills=${2:-50}
seed=${3:-$$}
RANDOM=$seed
echo "seed $seed"
work=$(mktemp -d "${TMPDIR:-/tmp}/passwd-crash.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work" TEMP="$work" XDG_RUNTIME_DIR="$work" XDG_STATE_HOME="$work/state"
old=altes-Kennwort new=neues-Kennwort

# Sources: small files, an empty one, one of three chunks, in nested folders.
mkdir -p "$work/src/Daten/Unter/Tief"
for i in $(seq 1 20); do head -c $((i * 997)) /dev/urandom > "$work/src/Daten/klein-$i.bin"; done
: > "$work/src/Daten/leer.txt"
head -c $((25 * 1024 * 1024)) /dev/urandom > "$work/src/Daten/Unter/gross.bin"
for i in 1 2 3; do echo "Tief $i" > "$work/src/Daten/Unter/Tief/t$i.txt"; done
(cd "$work/src" && find Daten -type f | sort) > "$work/list"

TRESORIX_VAULT="$work/pristine" TRESORIX_PASSWORD=$old "$cli" import "$work/src/Daten" >/dev/null

run_passwd() {
    TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=$old TRESORIX_NEW_PASSWORD=$new \
        exec "$cli" passwd >/dev/null 2>"$work/passwd.err"
}

# How long a whole run takes, to spread the kills over it.
cp -a "$work/pristine" "$work/vault"
start=$(date +%s%N)
(run_passwd)
span_ms=$(( ($(date +%s%N) - start) / 1000000 + 1 ))
rm -rf "$work/vault"

hits=0 losses=0
for k in $(seq 1 "$kills"); do
    cp -a "$work/pristine" "$work/vault"
    (run_passwd) &
    pid=$! # the program itself: the subshell execs it
    sleep "$(awk -v ms=$((RANDOM % span_ms)) 'BEGIN { printf "%.3f", ms / 1000 }')"
    kill -9 "$pid" 2>/dev/null || true
    # A kill hit the run only when the run ended by it (a finished run that
    # was not yet reaped takes the signal without effect).
    status=0
    wait "$pid" 2>/dev/null || status=$?
    if ((status == 128 + 9)); then hits=$((hits + 1)); fi
    if ! (run_passwd); then
        echo "kill $k: the second run failed: $(cat "$work/passwd.err")" >&2
        losses=$((losses + 1))
        rm -rf "$work/vault"
        continue
    fi
    lost=0
    while read -r path; do
        want=$(sha256sum < "$work/src/$path" | cut -d' ' -f1)
        # A file that does not decrypt is named below, not a reason to stop here.
        got=$( (TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=$new "$cli" cat "$path" 2>/dev/null ||
                true) | sha256sum | cut -d' ' -f1)
        if [[ "$want" != "$got" ]]; then
            echo "kill $k: $path does not decrypt to its bytes under the new password" >&2
            lost=1
        fi
    done < "$work/list"
    if ! TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=$new "$cli" verify >"$work/verify.out"; then
        echo "kill $k: verify: $(cat "$work/verify.out")" >&2
        lost=1
    fi
    losses=$((losses + lost))
    rm -rf "$work/vault"
done
echo "passwd crash test: $kills kills, $hits during a run, $losses losses (seed $seed)"
if ((kills > 0 && hits == 0)); then
    echo "no kill hit a running passwd: nothing was tested" >&2
    exit 1
fi
[[ $losses -eq 0 ]]
