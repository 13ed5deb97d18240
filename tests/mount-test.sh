#!/usr/bin/env bash
# The vault as a folder, used as programs use folders: `tresorix-cli mount`
# serves a fresh vault while cp, rsync, tar, fio, an editor's save by
# rename, `tresorix-cli import/rm/edit` and hostile names work on it; then a
# mount killed with SIGKILL during a copy must leave every stored file and
# name intact (`verify --full`).
#
#   tests/mount-test.sh CLI
#
# Needs /dev/fuse and fusermount3; without them it fails with a message.
set -euo pipefail
cli=${1:?path of tresorix-cli}
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ! -c /dev/fuse ]] || ! command -v fusermount3 >/dev/null; then
    echo "mount-test: FAIL: /dev/fuse or fusermount3 (package fuse3) is missing; the mount cannot be tested here" >&2
    exit 1
fi
for tool in fio rsync tar diff; do
    command -v "$tool" >/dev/null || { echo "mount-test: FAIL: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tresorix-mount.XXXXXX")
mnt="$work/mnt"
mount_pid=
cleanup() {
    if [[ -n "$mount_pid" ]] && kill -0 "$mount_pid" 2>/dev/null; then
        fusermount3 -u "$mnt" 2>/dev/null || kill "$mount_pid" 2>/dev/null || true
        wait "$mount_pid" 2>/dev/null || true
    fi
    fusermount3 -u -z "$mnt" 2>/dev/null || true
    fusermount3 -u -z "$work/mnt2" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export TRESORIX_VAULT="$work/vault"
export TRESORIX_PASSWORD=Einbinden2024
export TEMP="$work/tmp" TMPDIR="$work/tmp" XDG_STATE_HOME="$work/state"
mkdir -p "$mnt" "$work/tmp" "$work/src/tief/tiefer" "$work/out"
cd "$work" # tools that leave files in the working folder leave them here

failures=0
fail() { echo "mount-test: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "mount-test: ok: $*"; }

start_mount() {
    "$cli" mount "$mnt" 2>>"$work/mount.err" &
    mount_pid=$!
    for _ in $(seq 100); do
        mountpoint -q "$mnt" && return 0
        kill -0 "$mount_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "mount-test: FAIL: the mount did not come up" >&2
    cat "$work/mount.err" >&2
    exit 1
}
stop_mount() {
    fusermount3 -u "$mnt"
    local status=0
    wait "$mount_pid" || status=$?
    mount_pid=
    return "$status"
}

# A source tree: empty, small, two-chunk and odd-sized files, nested folders.
: >"$work/src/leer"
printf 'Hallo\n' >"$work/src/klein.txt"
head -c 12345678 /dev/urandom >"$work/src/gross.bin"
head -c 4097 /dev/urandom >"$work/src/tief/krumm.bin"
printf 'unten\n' >"$work/src/tief/tiefer/unten.txt"
mkdir "$work/src/leerer Ordner"

start_mount

# cp -r in and out.
cp -r "$work/src" "$mnt/kopie"
# Closed new files are stored as a group after a short quiet spell; a
# folder's fsync stores them at once, for the command line to see.
sync "$mnt/kopie"
if diff -r "$work/src" "$mnt/kopie" >/dev/null; then pass "cp -r in"; else fail "cp -r in differs"; fi
cp -r "$mnt/kopie" "$work/out/kopie"
if diff -r "$work/src" "$work/out/kopie" >/dev/null; then pass "cp -r out"; else fail "cp -r out differs"; fi
[[ "$("$cli" cat kopie/tief/tiefer/unten.txt)" == unten ]] || fail "the command line does not read what the mount stored"
[[ "$(stat -c %s "$mnt/kopie/gross.bin")" == 12345678 ]] || fail "plain size of a two-chunk file"
[[ "$(stat -c %a "$mnt/kopie/klein.txt")/$(stat -c %a "$mnt/kopie/tief")" == 600/700 ]] ||
    fail "modes are not 0600/0700"

[[ "$(find "$mnt/kopie" -name unten.txt)" == "$mnt/kopie/tief/tiefer/unten.txt" ]] || fail "find"
[[ "$(grep -rl unten "$mnt/kopie")" == "$mnt/kopie/tief/tiefer/unten.txt" ]] || fail "grep -r"

# A file left open is written back after a few quiet seconds.
exec 4>"$mnt/offen.txt"
printf 'zwischendurch' >&4
sleep 4.5
[[ "$("$cli" cat offen.txt)" == zwischendurch ]] || fail "an open file was not written back when idle"
exec 4>&-
pass "find, grep -r, idle write-back"

# A folder that fills many of the kernel's listing buffers: every name once
# with its size, read on from where each buffer ended, also after a change
# (the stored half and the half still waiting for its group alike).
mkdir "$work/liste"
for i in $(seq 1500); do head -c "$i" /dev/zero >"$work/liste/eintrag-$i"; done
names_and_sizes() { ls -l "$1" | awk 'NR > 1 {print $5, $NF}'; }
cp -r "$work/liste" "$mnt/liste"
[[ "$(names_and_sizes "$mnt/liste")" == "$(names_and_sizes "$work/liste")" ]] ||
    fail "ls -l of a large folder while its files wait for their group"
sync "$mnt/liste"
rm "$mnt/liste/eintrag-700" "$work/liste/eintrag-700"
[[ "$(names_and_sizes "$mnt/liste")" == "$(names_and_sizes "$work/liste")" ]] ||
    fail "ls -l of a large folder after a change"
[[ "$(find "$mnt/liste" -type f | wc -l)" == 1499 ]] || fail "find in a large folder"
pass "listing of a large folder"

# rsync -a round trip.
rsync -a "$work/src/" "$mnt/rsync/"
rsync -a "$mnt/rsync/" "$work/out/rsync/"
if diff -r "$work/src" "$work/out/rsync" >/dev/null; then pass "rsync -a round trip"; else fail "rsync -a round trip differs"; fi

# An editor's save: a new version beside the file, renamed over it.
printf 'alt\n' >"$mnt/brief.txt"
printf 'neu\n' >"$mnt/.brief.txt.swp"
printf 'Sicherung\n' >"$mnt/brief.txt~"
mv "$mnt/.brief.txt.swp" "$mnt/brief.txt"
sed -i 's/neu/neuer/' "$mnt/brief.txt"
[[ "$(cat "$mnt/brief.txt")" == neuer ]] || fail "save by rename: $(cat "$mnt/brief.txt")"
[[ "$("$cli" ls | grep -c '^brief.txt$')" == 1 ]] || fail "save by rename left two entries"
[[ ! -e "$mnt/.brief.txt.swp" ]] || fail "the renamed file is still there"
pass "editor save by rename"

# Moves across folders, replacing a file, and folder rules.
mkdir "$mnt/a" "$mnt/b"
printf 'eins\n' >"$mnt/a/x"
printf 'zwei\n' >"$mnt/b/y"
mv "$mnt/a/x" "$mnt/b/y"
[[ "$(cat "$mnt/b/y")" == eins && ! -e "$mnt/a/x" ]] || fail "mv across folders over a file"
mv "$mnt/b/y" "$mnt/a/z"
[[ "$(cat "$mnt/a/z")" == eins ]] || fail "mv across folders under a new name"
rmdir "$mnt/a" 2>/dev/null && fail "rmdir of a folder with a file"
rm "$mnt/a/z"
rmdir "$mnt/a" || fail "rmdir of an empty folder"
mv "$mnt/b" "$mnt/c" && [[ -d "$mnt/c" && ! -e "$mnt/b" ]] || fail "renaming a folder"
mkdir -p "$mnt/d/innen"
printf 'tief\n' >"$mnt/d/innen/f"
mv "$mnt/d" "$mnt/c/d" && [[ "$(cat "$mnt/c/d/innen/f")" == tief && ! -e "$mnt/d" ]] ||
    fail "moving a folder into another folder"
mv "$mnt/c/d" "$mnt/d2" && [[ "$("$cli" cat d2/innen/f)" == tief ]] || fail "moving a folder up"
pass "mv, rm, rmdir"

# fio: random writes verified by reading them back, then random reads.
if fio --name=zufall --filename="$mnt/fio.dat" --size=4M --bs=4k --rw=randwrite \
    --ioengine=psync --verify=crc32c --do_verify=1 --verify_fatal=1 --verify_state_save=0 >"$work/fio.log" 2>&1 &&
    fio --name=lesen --filename="$mnt/fio.dat" --size=4M --bs=4k --rw=randread \
        --ioengine=psync --verify=crc32c --do_verify=1 --verify_only=1 \
        --verify_fatal=1 --verify_state_save=0 >>"$work/fio.log" 2>&1; then
    pass "fio random writes and reads verified"
else
    fail "fio: $(tail -5 "$work/fio.log")"
fi

# tar -x of a source tree.
tree=$(cd "$here/../src" && pwd)
tar -C "$tree" -cf "$work/quellen.tar" .
mkdir "$mnt/quellen"
tar -C "$mnt/quellen" -xf "$work/quellen.tar"
if diff -r "$tree" "$mnt/quellen" >/dev/null; then pass "tar -x"; else fail "tar -x differs"; fi

# The command line beside the mount.
printf 'von aussen\n' >"$work/aussen.txt"
"$cli" import --to quellen "$work/aussen.txt" >/dev/null
[[ "$(cat "$mnt/quellen/aussen.txt" 2>/dev/null)" == "von aussen" ]] ||
    fail "a file imported by the command line does not show"
"$cli" rm quellen/aussen.txt
[[ ! -e "$mnt/quellen/aussen.txt" ]] || fail "a file removed by the command line still shows"
# Copies through the mount and imports at the same time.
(for i in $(seq 20); do printf '%s\n' "$i" >"$mnt/quellen/m$i"; done) &
for i in $(seq 10); do printf '%s\n' "$i" >"$work/i$i"; "$cli" import --to quellen "$work/i$i" >/dev/null; done
wait $!
for i in $(seq 20); do [[ "$(cat "$mnt/quellen/m$i")" == "$i" ]] || fail "mount file m$i"; done
for i in $(seq 10); do [[ "$("$cli" cat "quellen/i$i")" == "$i" ]] || fail "imported file i$i"; done
pass "import and rm beside the mount"

# Lock files against `tresorix-cli edit`.
printf 'gesperrt\n' >"$mnt/sperre.txt"
sync "$mnt"
exec 3>>"$mnt/sperre.txt"
if EDITOR=true "$cli" edit sperre.txt 2>"$work/edit.err"; then
    fail "edit opened a file the mount holds for writing"
else
    grep -q "Datei bereits geöffnet von: " "$work/edit.err" || fail "edit: $(cat "$work/edit.err")"
fi
exec 3>&-
printf '#!/bin/sh\nsleep 3\n' >"$work/langsam.sh"
chmod +x "$work/langsam.sh"
EDITOR="$work/langsam.sh" "$cli" edit sperre.txt &
edit_pid=$!
sleep 1
if (printf 'x' >>"$mnt/sperre.txt") 2>"$work/busy.err"; then
    fail "the mount wrote to a file that edit holds"
else
    grep -qi "busy\|beschäftigt" "$work/busy.err" || fail "no EBUSY: $(cat "$work/busy.err")"
fi
[[ "$(cat "$mnt/sperre.txt")" == gesperrt ]] || fail "a locked file cannot be read"
wait "$edit_pid"
printf 'frei\n' >"$mnt/sperre.txt" || fail "the file stays locked after edit"
pass "lock files against edit"

# Hostile names: what the vault refuses is EINVAL, the rest works.
mkdir "$mnt/namen"
for bad in 'a:b' 'stern*' 'frage?' 'x<y' 'x>y' 'a|b' 'zitat"' 'back\slash' $'zeile\nbruch' $'tab\t'; do
    if (: >"$mnt/namen/$bad") 2>"$work/name.err"; then
        fail "the name '$bad' was accepted"
    elif ! grep -qi "invalid\|ungültig" "$work/name.err"; then
        fail "the name '$bad' did not give EINVAL: $(cat "$work/name.err")"
    fi
    mkdir "$mnt/namen/$bad" 2>/dev/null && fail "the folder name '$bad' was accepted"
done
good=('.swp' '.brief.txt.swp' 'datei~' '.goutputstream-ABC123' ' leer vorn' '-strich' 'Ümlaut ß €'
      "$(printf 'l%.0s' $(seq 200))" '..punkte' '#rauten#' "a'b" 'x=y' '%20')
for name in "${good[@]}"; do
    printf '%s\n' "$name" >"$mnt/namen/$name" || fail "the name '$name' was refused"
done
for name in "${good[@]}"; do
    [[ "$(cat "$mnt/namen/$name" 2>/dev/null)" == "$name" ]] || fail "the name '$name' reads wrong"
done
[[ "$(ls -A "$mnt/namen" | wc -l)" == "${#good[@]}" ]] || fail "the listing of hostile names"
(: >"$mnt/namen/$(printf 'kein\xfftext')") 2>/dev/null && fail "a name that is not UTF-8 was accepted"
[[ "$(stat -f -c %a "$mnt")" -gt 0 ]] || fail "no free space shown"
pass "hostile names"

# Two mounts of one vault create the same names at once: every name shows
# once, with the whole content of one of them.
"$cli" mkdir doppelt
mkdir -p "$work/mnt2"
"$cli" mount "$work/mnt2" 2>>"$work/mount.err" &
mount2_pid=$!
for _ in $(seq 100); do mountpoint -q "$work/mnt2" && break; sleep 0.1; done
for i in $(seq 40); do
    printf 'eins %s\n' "$i" >"$mnt/doppelt/n$i" &
    printf 'zwei %s\n' "$i" >"$work/mnt2/doppelt/n$i"
    wait $!
done
sync "$mnt/doppelt" "$work/mnt2/doppelt"
fusermount3 -u "$work/mnt2"
wait "$mount2_pid" || fail "the second mount did not end with status 0"
sync "$mnt/doppelt"
[[ "$("$cli" ls doppelt | sort | uniq -d)" == "" ]] || fail "a name shows twice: $("$cli" ls doppelt | sort | uniq -d | head -3)"
[[ "$("$cli" ls doppelt | wc -l)" == 40 ]] || fail "two mounts: $("$cli" ls doppelt | wc -l) of 40 names"
for i in $(seq 40); do
    content=$("$cli" cat "doppelt/n$i")
    [[ "$content" == "eins $i" || "$content" == "zwei $i" ]] || fail "two mounts: n$i holds '$content'"
done
pass "two mounts creating the same names"

# Unmounting ends the command with status 0; SIGTERM does too.
stop_mount || fail "the mount did not end with status 0 after fusermount3 -u"
start_mount
kill -TERM "$mount_pid"
status=0
wait "$mount_pid" || status=$?
mount_pid=
[[ $status == 0 ]] || fail "the mount ended with status $status after SIGTERM"
mountpoint -q "$mnt" && fail "still mounted after SIGTERM"
pass "fusermount3 -u and SIGTERM end the mount with status 0"

# Read-only: nothing changes.
"$cli" mount --read-only "$mnt" 2>>"$work/mount.err" &
mount_pid=$!
for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
(: >"$mnt/neu") 2>/dev/null && fail "a read-only mount created a file"
cmp -s "$mnt/kopie/gross.bin" "$work/src/gross.bin" || fail "read-only mount reads wrong"
stop_mount || true
pass "read-only"

# SIGKILL during a copy: nothing stored before is lost, and verify --full
# finds no damage (a lock file of the file being written may stay).
# kill_mount_during SECONDS COMMAND: runs COMMAND in the background, kills
# the mount with SIGKILL after SECONDS, lets COMMAND end and unmounts.
kill_mount_during() {
    start_mount
    (eval "$2") &
    local copy_pid=$!
    sleep "$1"
    kill -9 "$mount_pid"
    wait "$mount_pid" 2>/dev/null || true
    mount_pid=
    wait "$copy_pid" 2>/dev/null || true
    fusermount3 -u -z "$mnt" 2>/dev/null || true
}
# verify_full_after_kill WHAT EXTRA: verify --full reports nothing but what a
# killed mount may leave (lock files, temporaries, and the lines of EXTRA).
verify_full_after_kill() {
    "$cli" verify --full >"$work/verify.out" 2>&1 || true
    local problems
    problems=$(grep -v "^Sperrdatei vorhanden\|^Übrig gebliebene temporäre Datei\|^Geprüft: ${2:+\\|$2}" \
        "$work/verify.out" || true)
    [[ -z "$problems" ]] || fail "verify --full after SIGKILL $1: $problems"
}

kill_mount_during 1.5 'for i in $(seq 200); do cp "$work/src/gross.bin" "$mnt/kill$((i % 3))" 2>/dev/null || exit 0; done'
verify_full_after_kill "during a copy"
[[ "$("$cli" cat kopie/gross.bin | sha256sum)" == "$(sha256sum <"$work/src/gross.bin")" ]] ||
    fail "a file stored before the kill changed"
pass "SIGKILL during a copy"

# SIGKILL while many small files go in as groups: every name that shows has
# its whole file (files whose lines were not yet written may stay behind
# without a line; nothing lists them).
mkdir "$work/viele"
for i in $(seq 3000); do printf 'datei %s\n' "$i" >"$work/viele/d$i"; done
kill_mount_during 0.8 'cp -r "$work/viele" "$mnt/viele" 2>/dev/null || true'
verify_full_after_kill "during small files" "^Datei ohne Eintrag in der Tabelle: "
"$cli" mount --read-only "$mnt" 2>>"$work/mount.err" &
mount_pid=$!
for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
shown=0
for f in "$mnt/viele"/*; do
    [[ -e "$f" ]] || continue
    name=${f##*/}
    [[ "$(<"$f")" == "datei ${name#d}" ]] || fail "$name differs after SIGKILL"
    shown=$((shown + 1))
done
stop_mount || true
echo "mount-test: $shown of 3000 small files stored before the kill"
pass "SIGKILL during a copy of small files"

# The next mount finishes what the killed ones left: the lines of new files
# that were in place, the files written beside their names, and the lock
# files of files that were open; also after a restart of the machine, which
# empties the per-user working folder.
rm -rf "$work/tmp"/tresorix-*
start_mount
stop_mount || fail "the mount after SIGKILL did not end with status 0"
"$cli" verify >"$work/verify.out" 2>&1 || true
if grep "^Datei ohne Eintrag in der Tabelle: \|^Sperrdatei vorhanden\|^Übrig gebliebene temporäre Datei" \
    "$work/verify.out" >&2; then
    fail "the next mount left what the killed ones left"
fi
pass "the next mount finishes after SIGKILL"

# SIGKILL while a file is open for writing: its lock file stays, but names a
# run that no longer runs, so the next one who wants the file takes it over.
# A lock file that this program did not make holds as before.
kill_mount_during 1 'exec 3>>"$mnt/sperre.txt"; printf x >&3; sleep 3'
locks=$(find "$TRESORIX_VAULT" -name '[0-9]*.lock')
[[ -n "$locks" ]] || fail "the killed mount left no lock file of its open file"
rm -rf "$work/tmp"/tresorix-* # as a restart of the machine does
if EDITOR=true "$cli" edit sperre.txt </dev/null 2>"$work/edit.err"; then
    [[ -z "$(find "$TRESORIX_VAULT" -name '[0-9]*.lock')" ]] || fail "edit left the lock file"
else
    fail "edit after SIGKILL of the mount: $(cat "$work/edit.err")"
fi
for lock in $locks; do printf 'bertram\r\n' >"$lock"; done
if EDITOR=true "$cli" edit sperre.txt </dev/null 2>"$work/edit.err"; then
    fail "edit took over a lock file of someone else"
else
    grep -q "Datei bereits geöffnet von: bertram" "$work/edit.err" || fail "edit: $(cat "$work/edit.err")"
fi
rm -f $locks
pass "a lock file of a killed mount is taken over, no other"

if ((failures)); then
    echo "mount-test: $failures failure(s)" >&2
    exit 1
fi
echo "mount-test: all passed"
