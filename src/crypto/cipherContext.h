// RAII wrappers around OpenSSL's cipher and digest contexts. A context is
// freed (and its key schedule and chaining state wiped by OpenSSL) on every
// path out of the scope that owns it, errors included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;
struct evp_cipher_st;

namespace crypto {

inline constexpr int kBlockSize = 16;
inline constexpr int kKeySize = 32;

// One AES-256-CBC chain without the cipher's own padding. Update() may be
// called repeatedly with whole blocks; the chaining value carries over.
class TCbcCipher {
public:
    enum class Direction { Encrypt, Decrypt };
    TCbcCipher(Direction direction, const std::uint8_t* key32, const std::uint8_t* iv16);
    ~TCbcCipher();
    TCbcCipher(const TCbcCipher&) = delete;
    TCbcCipher& operator=(const TCbcCipher&) = delete;

    // Processes len bytes (a multiple of 16) from in to out; in may equal out.
    void update(const std::uint8_t* in, std::uint8_t* out, std::size_t len);
    // Starts a new chain from iv16; the key schedule stays.
    void restart(const std::uint8_t* iv16);

private:
    evp_cipher_ctx_st* FCtx;
};

// AES-256 decryption of single blocks (ECB, no padding) under one key, its
// key schedule set up once for any number of blocks: the last block of a CBC
// chain is this of it, XORed with the block before it.
class TBlockDecryptor {
public:
    explicit TBlockDecryptor(const std::uint8_t* key32);
    ~TBlockDecryptor();
    TBlockDecryptor(const TBlockDecryptor&) = delete;
    TBlockDecryptor& operator=(const TBlockDecryptor&) = delete;

    void decrypt(const std::uint8_t* in16, std::uint8_t* out16);

private:
    evp_cipher_ctx_st* FCtx;
};

// OpenSSL's AES-256-CBC, fetched once per process.
const evp_cipher_st* aes256CbcCipher();

// AES-256 applied once to a single block (ECB, no padding).
void aesEncryptBlock(const std::uint8_t* key32, const std::uint8_t* in16, std::uint8_t* out16);

} // namespace crypto
