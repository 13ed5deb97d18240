#!/usr/bin/env bash
# Two tresorix-cli processes writing one vault at the same moment, round
# after round, for each pair of commands that lost names before:
#   mv-import      files moved out of a folder while new ones are imported into it
#   mv-rm          files moved out of a folder while others of it are deleted
#   passwd-import  the password changed while files are imported
#   passwd-open    the password changed while stored files are edited
# After each round: no name is lost or comes back, every listed file
# decrypts to the bytes it should hold, every table line names a file, and a
# command that was refused said why and changed nothing.
#
#   [SEED=N] tests/two-writers-test.sh CLI [ROUNDS=20] [PAIR...]
#
# Prints its seed first (SEED=N makes the same sizes and delays again), one
# line per round and pair and a summary; exits 1 on any loss.
set -euo pipefail
cli=${1:?path of tresorix-cli}
rounds=${2:-20}
seed=${SEED:-$$}
RANDOM=$seed
echo "seed $seed"
shift $(($# >= 2 ? 2 : $#))
pairs=("$@")
((${#pairs[@]})) || pairs=(mv-import mv-rm passwd-import passwd-open)

work=$(mktemp -d "${TMPDIR:-/tmp}/tresorix-two.XXXXXX")
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
export TEMP="$work/tmp" TMPDIR="$work/tmp" XDG_STATE_HOME="$work/state"
unset TRESORIX_NEW_PASSWORD TRESORIX_OPEN_WITH
mkdir -p "$work/tmp" "$work/src"
old=Zwei-Schreiber-1 new=Zwei-Schreiber-2
files=12

in_vault() { TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=$1 "${@:2}"; }
hash_of() { sha256sum | cut -c1-64; }

# Sources: s* stay, d* are deleted, n* are imported during a round.
for p in s d n; do
    for ((i = 0; i < files; i++)); do
        head -c $((100 + RANDOM % 3000)) /dev/urandom >"$work/src/$p$i.bin"
    done
done
declare -A want # name -> hash of its bytes
for f in "$work/src/"*.bin; do want[$(basename "$f")]=$(hash_of <"$f"); done

# The pristine vault: Quelle holds s* and d*, Ziel is empty.
TRESORIX_VAULT="$work/pristine" TRESORIX_PASSWORD=$old "$cli" mkdir Ziel
TRESORIX_VAULT="$work/pristine" TRESORIX_PASSWORD=$old "$cli" import --to Quelle \
    "$work/src/"s*.bin "$work/src/"d*.bin >/dev/null

losses=0
problems=()
lose() {
    problems+=("$1")
    losses=$((losses + 1))
}

# listed PASSWORD FOLDER: the file names listed in FOLDER, one a line.
listed() { in_vault "$1" "$cli" ls "$2" 2>/dev/null | grep -v '/$' || true; }

# holds PASSWORD PATH HASH...: PATH decrypts under PASSWORD to one of HASH.
holds() {
    local got h
    got=$( (in_vault "$1" "$cli" cat "$2" 2>/dev/null || true) | hash_of)
    for h in "${@:3}"; do [[ "$got" == "$h" ]] && return 0; done
    return 1
}

# Every table line names a file or folder, and every line is whole.
check_tables() {
    local table folder line storage
    while IFS= read -r -d '' table; do
        folder=$(dirname "$table")
        while IFS= read -r line; do
            line=${line%$'\r'}
            storage=${line%%=*}
            if [[ ! "$line" =~ ^[0-9]{10}=[A-Za-z0-9+/]+={0,2}$ ]]; then
                lose "$1: broken line in $table: $line"
            elif [[ ! -e "$folder/$storage" ]]; then
                lose "$1: line without a file in $table: $storage"
            fi
        done <"$table"
    done < <(find "$work/vault" -name lookup -print0)
}

# Each round runs the commands of its two sides one after another in two
# background processes, each side appending "status name" lines to its log.
round_mv_import() {
    local r=$1
    (for ((i = 0; i < files; i++)); do
        s=0
        in_vault $old "$cli" mv "Quelle/s$i.bin" Ziel >/dev/null 2>>"$work/err-a" || s=$?
        echo "$s s$i.bin" >>"$work/log-a"
    done) &
    local a=$!
    (for ((i = 0; i < files; i++)); do
        s=0
        in_vault $old "$cli" import --to Quelle "$work/src/n$i.bin" >/dev/null 2>>"$work/err-b" || s=$?
        echo "$s n$i.bin" >>"$work/log-b"
    done) &
    wait $a $!
    local q z
    q=$(listed $old Quelle)
    z=$(listed $old Ziel)
    for ((i = 0; i < files; i++)); do
        local in_q=0 in_z=0
        grep -qx "s$i.bin" <<<"$q" && in_q=1
        grep -qx "s$i.bin" <<<"$z" && in_z=1
        ((in_q + in_z == 1)) || lose "mv-import $r: s$i.bin listed $((in_q + in_z)) times"
        if ((in_z)); then
            holds $old "Ziel/s$i.bin" "${want[s$i.bin]}" || lose "mv-import $r: Ziel/s$i.bin damaged"
        fi
        grep -qx "n$i.bin" <<<"$q" || lose "mv-import $r: n$i.bin lost"
        holds $old "Quelle/n$i.bin" "${want[n$i.bin]}" || lose "mv-import $r: Quelle/n$i.bin damaged"
        grep -qx "d$i.bin" <<<"$q" || lose "mv-import $r: d$i.bin lost"
    done
    if grep -q '^[^0]' "$work/log-a" "$work/log-b"; then
        lose "mv-import $r: a command failed: $(cat "$work/err-a" "$work/err-b")"
    fi
    check_tables "mv-import $r"
}

round_mv_rm() {
    local r=$1
    (for ((i = 0; i < files; i++)); do
        s=0
        in_vault $old "$cli" mv "Quelle/s$i.bin" Ziel >/dev/null 2>>"$work/err-a" || s=$?
        echo "$s s$i.bin" >>"$work/log-a"
    done) &
    local a=$!
    (for ((i = 0; i < files; i++)); do
        s=0
        in_vault $old "$cli" rm "Quelle/d$i.bin" >/dev/null 2>>"$work/err-b" || s=$?
        echo "$s d$i.bin" >>"$work/log-b"
    done) &
    wait $a $!
    local q z
    q=$(listed $old Quelle)
    z=$(listed $old Ziel)
    for ((i = 0; i < files; i++)); do
        grep -qx "s$i.bin" <<<"$q" && lose "mv-rm $r: s$i.bin still in Quelle"
        grep -qx "s$i.bin" <<<"$z" || lose "mv-rm $r: s$i.bin lost"
        holds $old "Ziel/s$i.bin" "${want[s$i.bin]}" || lose "mv-rm $r: Ziel/s$i.bin damaged"
        grep -qx "d$i.bin" <<<"$q$z" && lose "mv-rm $r: d$i.bin came back"
    done
    if grep -q '^[^0]' "$work/log-a" "$work/log-b"; then
        lose "mv-rm $r: a command failed: $(cat "$work/err-a" "$work/err-b")"
    fi
    check_tables "mv-rm $r"
}

# The password change beside imports: each import either ran before the
# change (its file then went to the new password) or after it (under the
# password it was given), or was refused with the change's message and
# left nothing.
round_passwd_import() {
    local r=$1
    (sleep "0.$((RANDOM % 8))"
    s=0
    TRESORIX_NEW_PASSWORD=$new in_vault $old "$cli" passwd >/dev/null 2>"$work/err-a" || s=$?
    echo "$s passwd" >"$work/log-a") &
    local a=$!
    # Spread over the change's run: some before it, some during, some after.
    (for ((i = 0; i < files; i++)); do
        sleep "0.$((RANDOM % 4))$((RANDOM % 10))"
        s=0
        in_vault $old "$cli" import --to Quelle "$work/src/n$i.bin" >/dev/null 2>>"$work/err-b" || s=$?
        echo "$s n$i.bin" >>"$work/log-b"
    done) &
    wait $a $!
    local pw=$new
    if ! grep -q '^0 ' "$work/log-a"; then
        grep -q 'Andere Programme ändern gerade' "$work/err-a" ||
            lose "passwd-import $r: passwd failed: $(cat "$work/err-a")"
        pw=$old
    fi
    local status name
    while read -r status name; do
        if ((status == 0)); then
            holds $pw "Quelle/$name" "${want[$name]}" || holds $old "Quelle/$name" "${want[$name]}" ||
                lose "passwd-import $r: $name imported and lost"
        else
            grep -q 'Kennwortwechsel' "$work/err-b" ||
                lose "passwd-import $r: $name failed: $(cat "$work/err-b")"
            if listed $pw Quelle | grep -qx "$name" || listed $old Quelle | grep -qx "$name"; then
                lose "passwd-import $r: refused $name left a name"
            fi
        fi
    done <"$work/log-b"
    for ((i = 0; i < files; i++)); do
        holds $pw "Quelle/s$i.bin" "${want[s$i.bin]}" || lose "passwd-import $r: s$i.bin lost"
    done
    check_tables "passwd-import $r"
}

# The password change beside edits: an edit written back before the change
# went to the new password with it; one refused kept its working copy and
# left the stored file; a change that met an open file stopped and is
# finished by repeating it.
round_passwd_open() {
    local r=$1
    (sleep "0.$((RANDOM % 8))"
    s=0
    TRESORIX_NEW_PASSWORD=$new in_vault $old "$cli" passwd >/dev/null 2>"$work/err-a" || s=$?
    echo "$s passwd" >"$work/log-a") &
    local a=$!
    (for ((i = 0; i < files; i++)); do
        sleep "0.$((RANDOM % 3))$((RANDOM % 10))"
        s=0
        TRESORIX_OPEN_WITH="sh -c 'sleep 0.0$((RANDOM % 5)); cp \"$work/src/n$i.bin\" \"\$0\"'" \
            in_vault $old "$cli" edit "Quelle/s$i.bin" >/dev/null 2>>"$work/err-b" || s=$?
        echo "$s s$i.bin n$i.bin" >>"$work/log-b"
    done) &
    wait $a $!
    if ! grep -q '^0 ' "$work/log-a"; then
        grep -qE 'geöffnet|Andere Programme' "$work/err-a" ||
            lose "passwd-open $r: passwd failed: $(cat "$work/err-a")"
        # Repeated as its message says, now that no file is open.
        TRESORIX_NEW_PASSWORD=$new in_vault $old "$cli" passwd >/dev/null 2>"$work/err-a" ||
            lose "passwd-open $r: the repeated passwd failed: $(cat "$work/err-a")"
    fi
    local status name edited
    while read -r status name edited; do
        if ((status == 0)); then
            holds $new "Quelle/$name" "${want[$edited]}" ||
                lose "passwd-open $r: $name edited but not under the new password"
        else
            # Refused, not found under the old password any more, or not
            # readable under it: the stored file must be as it was.
            holds $new "Quelle/$name" "${want[$name]}" || lose "passwd-open $r: refused $name changed"
        fi
    done <"$work/log-b"
    check_tables "passwd-open $r"
}

for pair in "${pairs[@]}"; do
    for ((r = 1; r <= rounds; r++)); do
        rm -rf "$work/vault" "$work/log-"* "$work/err-"*
        cp -a "$work/pristine" "$work/vault"
        before=$losses
        "round_${pair//-/_}" "$r"
        refused=$(cat "$work/log-a" "$work/log-b" | grep -c '^[^0]' || true)
        echo "$pair round $r: losses $((losses - before)), refused commands $refused"
    done
done
echo "two writers: ${#pairs[@]} pairs, $rounds rounds each, losses: $losses"
for p in "${problems[@]+"${problems[@]}"}"; do echo "  $p"; done
((losses == 0))
