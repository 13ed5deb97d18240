#!/usr/bin/env bash
# Times the vault mounted as a folder (tresorix-cli mount) in one run, side
# by side with `tresorix-cli cat` and, when installed, gocryptfs on the same
# machine:
#   reading a SIZE_MIB file through the mount   vs  cat (goal <= 1.2), gocryptfs (goal <= 1.0)
#   copying FILES files of 4 KiB into the mount  vs  gocryptfs (goal <= 1.0)
#   copying the SIZE_MIB file into the mount     vs  gocryptfs (goal <= 1.0)
#   ls -l of the FILES files                     vs  gocryptfs (goal <= 0.5)
# and the peak memory of the mount while the large file is copied in
# (goal <= 256 MiB).
#   bench/mount-bench.sh BUILD_DIR [SIZE_MIB=512] [FILES=10000]
set -euo pipefail
build=${1:?build folder}
size_mib=${2:-512}
files=${3:-10000}
cli="$(cd "$build/src" && pwd)/tresorix-cli"
for tool in fusermount3 bc; do
    command -v "$tool" >/dev/null || { echo "mount-bench: $tool is missing (scripts/setup-deps)" >&2; exit 1; }
done
have_gocryptfs=0
command -v gocryptfs >/dev/null && have_gocryptfs=1

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-mount-bench.XXXXXX")
mnt="$work/mnt" gmnt="$work/gmnt"
mount_pid=
cleanup() {
    fusermount3 -u "$mnt" 2>/dev/null || true
    fusermount3 -u "$gmnt" 2>/dev/null || true
    [[ -n "$mount_pid" ]] && wait "$mount_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export TRESORIX_VAULT="$work/vault" TRESORIX_PASSWORD=geheim TMPDIR="$work" TEMP="$work"
mkdir -p "$mnt" "$gmnt" "$work/small" "$work/gcipher"

now() { date +%s.%N; }
# seconds taken by "$@"
timed() {
    local t0 t1
    sync
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true; }
wait_mounted() {
    for _ in $(seq 100); do mountpoint -q "$1" && return 0; sleep 0.1; done
    echo "mount-bench: $1 did not come up" >&2
    exit 1
}

echo "mount-bench: $size_mib MiB file, $files files of 4 KiB"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/large.bin"
for i in $(seq "$files"); do head -c 4096 /dev/urandom >"$work/small/f$i"; done 2>/dev/null
"$cli" import "$work/large.bin" >/dev/null

"$cli" mount "$mnt" &
mount_pid=$!
wait_mounted "$mnt"
if ((have_gocryptfs)); then
    echo geheim >"$work/gpass"
    gocryptfs -q -init -passfile "$work/gpass" "$work/gcipher" >/dev/null
    gocryptfs -q -passfile "$work/gpass" "$work/gcipher" "$gmnt"
    cp "$work/large.bin" "$gmnt/large.bin"
fi

drop_caches
t_cat=$(timed "$cli" cat large.bin)
drop_caches
t_read=$(timed cat "$mnt/large.bin")
echo "read ${size_mib} MiB: mount ${t_read}s, tresorix-cli cat ${t_cat}s, ratio $(ratio "$t_read" "$t_cat") (goal <= 1.2)"
if ((have_gocryptfs)); then
    drop_caches
    t_gread=$(timed cat "$gmnt/large.bin")
    echo "read ${size_mib} MiB: gocryptfs ${t_gread}s, mount/gocryptfs $(ratio "$t_read" "$t_gread") (goal <= 1.0)"
fi

# The mount stores closed new files in groups a moment later; the time
# until a folder's fsync (sync FOLDER) returns is when all of them are on
# the device with their names.
# The source is read into the page cache before each copy, so that both
# copies read it alike (the reads above dropped the caches).
warm_source() { cat "$work/small"/* >/dev/null; }
warm_source
t_small=$(timed cp -r "$work/small" "$mnt/small")
t_small_sync=$(timed sync "$mnt/small")
echo "copy $files x 4 KiB in: mount ${t_small}s, then sync of the folder ${t_small_sync}s"
if ((have_gocryptfs)); then
    warm_source
    t_gsmall=$(timed cp -r "$work/small" "$gmnt/small")
    t_gsmall_sync=$(timed sync "$gmnt/small")
    echo "copy $files x 4 KiB in: gocryptfs ${t_gsmall}s, then sync ${t_gsmall_sync}s, mount/gocryptfs $(ratio "$t_small" "$t_gsmall") (goal <= 1.0)"
fi

t_ls=$(timed ls -l "$mnt/small")
echo "ls -l of $files files: mount ${t_ls}s"
if ((have_gocryptfs)); then
    t_gls=$(timed ls -l "$gmnt/small")
    echo "ls -l of $files files: gocryptfs ${t_gls}s, mount/gocryptfs $(ratio "$t_ls" "$t_gls") (goal <= 0.5)"
fi

# Peak memory of the mount while the large file goes in: its VmHWM.
t_large=$(timed cp "$work/large.bin" "$mnt/large-copy.bin")
peak_kib=$(awk '/VmHWM/ {print $2}' "/proc/$mount_pid/status")
echo "copy ${size_mib} MiB in: mount ${t_large}s, peak memory of the mount $((peak_kib / 1024)) MiB (goal <= 256)"
if ((have_gocryptfs)); then
    t_glarge=$(timed cp "$work/large.bin" "$gmnt/large-copy.bin")
    echo "copy ${size_mib} MiB in: gocryptfs ${t_glarge}s, mount/gocryptfs $(ratio "$t_large" "$t_glarge") (goal <= 1.0)"
else
    echo "gocryptfs is not installed: its columns are left out"
fi
cmp -s "$work/large.bin" "$mnt/large-copy.bin" || { echo "mount-bench: the copy differs" >&2; exit 1; }
