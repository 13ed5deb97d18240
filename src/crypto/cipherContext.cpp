#include "crypto/cipherContext.h"

#include <openssl/evp.h>

#include <climits>
#include <stdexcept>

namespace crypto {

namespace {
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;
} // namespace

TCbcCipher::TCbcCipher(Direction direction, const std::uint8_t* key32, const std::uint8_t* iv16) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key32, iv16,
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
        const int step = len > std::size_t(INT_MAX - kBlockSize)
                             ? (INT_MAX / kBlockSize - 1) * kBlockSize
                             : int(len);
        int outLen = 0;
        if (EVP_CipherUpdate(FCtx, out, &outLen, in, step) != 1 || outLen != step)
            throw std::runtime_error("AES-256-CBC update failed");
        in += step;
        out += step;
        len -= std::size_t(step);
    }
}

void aesEncryptBlock(const std::uint8_t* key32, const std::uint8_t* in16, std::uint8_t* out16) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    int outLen = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key32, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out16, &outLen, in16, kBlockSize) != 1)
        throw std::runtime_error("AES-256 block encryption failed");
}

} // namespace crypto
