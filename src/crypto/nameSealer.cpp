#include "crypto/nameSealer.h"

#include "crypto/cipherContext.h"
#include "crypto/securityUnit.h"
#include "persist/base64.h"

#include <openssl/evp.h>

namespace crypto {

struct TNameSealer::Impl {
    QByteArray key;
    EVP_CIPHER_CTX* ctx = nullptr;
    ~Impl() { EVP_CIPHER_CTX_free(ctx); }
};

TNameSealer::TNameSealer(const QByteArray& key) : FImpl(std::make_unique<Impl>()) {
    FImpl->key = key;
    if (key.size() != kKeySize)
        return;
    FImpl->ctx = EVP_CIPHER_CTX_new();
    if (FImpl->ctx &&
        (EVP_EncryptInit_ex(FImpl->ctx, aes256CbcCipher(), nullptr,
                            reinterpret_cast<const unsigned char*>(key.constData()),
                            reinterpret_cast<const unsigned char*>(fixedIV().constData())) != 1 ||
         EVP_CIPHER_CTX_set_padding(FImpl->ctx, 0) != 1)) {
        EVP_CIPHER_CTX_free(FImpl->ctx);
        FImpl->ctx = nullptr;
    }
}

TNameSealer::~TNameSealer() = default;

QString TNameSealer::seal(const QString& name) {
    if (!FImpl->ctx)
        return sealText(name, FImpl->key);
    const QByteArray plain = pkcs7Pad(name.toUtf8());
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    int outLen = 0;
    // Back to the fixed IV; the key schedule stays.
    if (EVP_EncryptInit_ex(FImpl->ctx, nullptr, nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(fixedIV().constData())) != 1 ||
        EVP_EncryptUpdate(FImpl->ctx, reinterpret_cast<unsigned char*>(cipher.data()), &outLen,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) != 1 ||
        outLen != plain.size())
        return sealText(name, FImpl->key);
    return base64Encode(cipher);
}

} // namespace crypto
