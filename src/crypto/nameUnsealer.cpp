/*
 * Unseals names as unsealText does, but keeps one decrypting AES-256-CBC context, with padding
 * off, for all of them. Each call rewinds the context to the fixed IV, decrypts the whole blocks,
 * strips padding by decryptBytes' rule and rejects text that is not well-formed UTF-8. Anything
 * this path cannot handle goes to unsealText.
 */
#include "crypto/nameUnsealer.h"

#include "crypto/cipherContext.h"
#include "crypto/securityUnit.h"
#include "persist/base64.h"
#include "persist/utf8.h"

#include <openssl/evp.h>

namespace crypto {

struct TNameUnsealer::Impl {
    QByteArray key;
    EVP_CIPHER_CTX* ctx = nullptr;
    ~Impl() { EVP_CIPHER_CTX_free(ctx); }
};

TNameUnsealer::TNameUnsealer(const QByteArray& key) : FImpl(std::make_unique<Impl>()) {
    FImpl->key = key;
    if (key.size() != kKeySize)
        return;
    FImpl->ctx = EVP_CIPHER_CTX_new();
    // A context that cannot be set up is freed and left null, so every unseal then takes the
    // general path.
    if (FImpl->ctx &&
        (EVP_DecryptInit_ex(FImpl->ctx, aes256CbcCipher(), nullptr,
                            reinterpret_cast<const unsigned char*>(key.constData()),
                            reinterpret_cast<const unsigned char*>(fixedIV().constData())) != 1 ||
         EVP_CIPHER_CTX_set_padding(FImpl->ctx, 0) != 1)) {
        EVP_CIPHER_CTX_free(FImpl->ctx);
        FImpl->ctx = nullptr;
    }
}

TNameUnsealer::~TNameUnsealer() = default;

QString TNameUnsealer::unseal(const QString& sealed) {
    const QByteArray cipher = base64Decode(sealed);
    // Damaged lengths take the general path with its partial-block rule.
    if (!FImpl->ctx || cipher.isEmpty() || cipher.size() % kBlockSize != 0)
        return unsealText(sealed, FImpl->key);
    // With padding off, OpenSSL holds back no final block, so outLen must equal the full input
    // length.
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    int outLen = 0;
    // Back to the fixed IV; the key schedule stays.
    if (EVP_DecryptInit_ex(FImpl->ctx, nullptr, nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(fixedIV().constData())) != 1 ||
        EVP_DecryptUpdate(FImpl->ctx, reinterpret_cast<unsigned char*>(plain.data()), &outLen,
                          reinterpret_cast<const unsigned char*>(cipher.constData()),
                          int(cipher.size())) != 1 ||
        outLen != cipher.size())
        return unsealText(sealed, FImpl->key);
    // Invalid padding leaves the length unchanged, as in decryptBytes, so the result stays equal
    // to unsealText's.
    plain.truncate(pkcs7UnpaddedLength(plain.constData(), plain.size()));
    return isWellFormedUtf8(plain) ? QString::fromUtf8(plain) : QString();
}

} // namespace crypto
