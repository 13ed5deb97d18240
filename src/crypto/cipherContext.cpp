/*
 * Wraps OpenSSL's AES-256 in CBC and ECB modes, with padding switched off so callers pad for
 * themselves. The cipher objects are fetched once per process. TCbcCipher and TBlockDecryptor each
 * build one context in their constructor and keep its key schedule across calls until destruction.
 * aesEncryptBlock builds and frees a context for each block. Every failure OpenSSL reports becomes
 * std::runtime_error.
 */
#include "crypto/cipherContext.h"

#include <openssl/evp.h>

#include <climits>
#include <stdexcept>

namespace crypto {

namespace {
// Deleter for CtxPtr. A context whose set-up fails is freed as the exception leaves the
// constructor, before ownership passes to FCtx.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// The cipher implementations, fetched from the provider once per process:
// an implicit fetch on every context set-up costs more than encrypting a
// small file.
const EVP_CIPHER* fetched(const char* name, const EVP_CIPHER* fallback) {
    // When the provider fetch fails, the built-in cipher object passed as fallback is used
    // instead.
    const EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    return c ? c : fallback;
}
const EVP_CIPHER* aes256Cbc() {
    // A function-local static: it is fetched on the first call, thread-safely, and shared
    // afterwards.
    static const EVP_CIPHER* c = fetched("AES-256-CBC", EVP_aes_256_cbc());
    return c;
}
const EVP_CIPHER* aes256Ecb() {
    static const EVP_CIPHER* c = fetched("AES-256-ECB", EVP_aes_256_ecb());
    return c;
}
} // namespace

const evp_cipher_st* aes256CbcCipher() {
    return aes256Cbc();
}

TCbcCipher::TCbcCipher(Direction direction, const std::uint8_t* key32, const std::uint8_t* iv16) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), aes256Cbc(), nullptr, key32, iv16,
                          direction == Direction::Encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        throw std::runtime_error("AES-256-CBC context could not be set up");
    FCtx = ctx.release();
}

TCbcCipher::~TCbcCipher() {
    EVP_CIPHER_CTX_free(FCtx);
}

void TCbcCipher::update(const std::uint8_t* in, std::uint8_t* out, std::size_t len) {
    while (len > 0) {
        // EVP_CipherUpdate takes an int length, so very long inputs go in pieces of whole blocks.
        // With INT_MAX = 2147483647, a piece is (134217727 - 1) * 16 = 2147483616 bytes.
        const int step = len > std::size_t(INT_MAX - kBlockSize)
                             ? (INT_MAX / kBlockSize - 1) * kBlockSize
                             : int(len);
        int outLen = 0;
        // With padding off, a whole-block piece comes out in one call. A length that is not a
        // multiple of 16 leaves bytes buffered, so outLen falls short and this throws.
        if (EVP_CipherUpdate(FCtx, out, &outLen, in, step) != 1 || outLen != step)
            throw std::runtime_error("AES-256-CBC update failed");
        in += step;
        out += step;
        len -= std::size_t(step);
    }
}

void TCbcCipher::restart(const std::uint8_t* iv16) {
    // A null cipher and key with direction -1 keep the cipher, key schedule and direction, and set
    // only the new IV.
    if (EVP_CipherInit_ex(FCtx, nullptr, nullptr, nullptr, iv16, -1) != 1)
        throw std::runtime_error("AES-256-CBC context could not be restarted");
}

TBlockDecryptor::TBlockDecryptor(const std::uint8_t* key32) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), aes256Ecb(), nullptr, key32, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        throw std::runtime_error("AES-256 block decryption could not be set up");
    FCtx = ctx.release();
}

TBlockDecryptor::~TBlockDecryptor() {
    EVP_CIPHER_CTX_free(FCtx);
}

void TBlockDecryptor::decrypt(const std::uint8_t* in16, std::uint8_t* out16) {
    int outLen = 0;
    if (EVP_DecryptUpdate(FCtx, out16, &outLen, in16, kBlockSize) != 1 || outLen != kBlockSize)
        throw std::runtime_error("AES-256 block decryption failed");
}

void aesEncryptBlock(const std::uint8_t* key32, const std::uint8_t* in16, std::uint8_t* out16) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    int outLen = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), aes256Ecb(), nullptr, key32, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out16, &outLen, in16, kBlockSize) != 1)
        throw std::runtime_error("AES-256 block encryption failed");
}

} // namespace crypto
