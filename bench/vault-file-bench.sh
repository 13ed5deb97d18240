#!/usr/bin/env bash
# Times, on the same file in one run: cp, openssl enc -aes-256-cbc (same key
# and IV), our encryption into a vault file and our decryption back, and
# prints the ratios. Then measures the peak memory of encryption and
# decryption for larger files.
#   bench/vault-file-bench.sh BUILD_DIR [SIZE_MIB=512] [MEMORY_SIZES_MIB="1024 4096"]
set -euo pipefail
build=${1:?build folder}
size_mib=${2:-512}
mem_sizes=${3:-"1024 4096"}
tool="$build/bench/vaultfile_tool"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/tresorix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

password=geheim
key=$(printf %s "$password" | sha256sum | cut -c1-64)
iv=$(printf '' | sha256sum | cut -c1-32)

now() { date +%s.%N; }
# best of three runs, in seconds
best() {
    local best=""
    for _ in 1 2 3; do
        rm -f "$work/out"
        sync
        local t0 t1
        t0=$(now)
        "$@" >/dev/null
        t1=$(now)
        local t
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/plain"
cat "$work/plain" > /dev/null # in the page cache, like the others will be

t_cp=$(best cp "$work/plain" "$work/out")
t_ossl=$(best openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/plain" -out "$work/out")
t_enc=$(best "$tool" encrypt "$work/plain" "$work/out" "$password")
t_enc_ossl=$(best "$tool" encrypt "$work/plain" "$work/out" "$password" openssl)
"$tool" encrypt "$work/plain" "$work/vault" "$password"
t_dec=$(best "$tool" decrypt "$work/vault" "$work/out" "$password")
cmp "$work/plain" "$work/out"

ratio() { echo "scale=2; $1 / $2" | bc -l; }
mbs() { echo "scale=0; $size_mib / $1" | bc -l; }
printf 'file: %d MiB\n' "$size_mib"
printf '%-34s %8.3f s %6s MiB/s\n' "cp" "$t_cp" "$(mbs "$t_cp")"
printf '%-34s %8.3f s %6s MiB/s\n' "openssl enc -aes-256-cbc" "$t_ossl" "$(mbs "$t_ossl")"
printf '%-34s %8.3f s %6s MiB/s\n' "encrypt into vault file" "$t_enc" "$(mbs "$t_enc")"
printf '%-34s %8.3f s %6s MiB/s\n' "encrypt (OpenSSL lanes only)" "$t_enc_ossl" "$(mbs "$t_enc_ossl")"
printf '%-34s %8.3f s %6s MiB/s\n' "decrypt vault file" "$t_dec" "$(mbs "$t_dec")"
echo "encrypt / cp:           $(ratio "$t_enc" "$t_cp")   (goal <= 1.3)"
echo "encrypt / openssl enc:  $(ratio "$t_enc" "$t_ossl")   (goal <= 0.5)"
echo "decrypt / cp:           $(ratio "$t_dec" "$t_cp")   (goal <= 1.2)"

rm -f "$work/plain" "$work/vault" "$work/out"
for mib in $mem_sizes; do
    head -c $((mib * 1024 * 1024)) /dev/zero > "$work/big"
    enc_kb=$( { /usr/bin/time -f '%M' "$tool" encrypt "$work/big" "$work/big.vault" "$password"; } 2>&1 | tail -1)
    dec_kb=$( { /usr/bin/time -f '%M' "$tool" decrypt "$work/big.vault" "$work/big.out" "$password"; } 2>&1 | tail -1)
    printf 'peak memory, %5d MiB file: encrypt %d MiB, decrypt %d MiB   (goal < 128 MiB)\n' \
        "$mib" $((enc_kb / 1024)) $((dec_kb / 1024))
    rm -f "$work/big" "$work/big.vault" "$work/big.out"
done
