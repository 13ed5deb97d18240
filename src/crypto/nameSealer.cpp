/*
 * Seals names as sealText does, but reuses one encrypting CBC context. Each name is padded,
 * encrypted from the fixed IV and base64-encoded. Whenever that context is missing or throws,
 * sealText does the work.
 */
#include "crypto/nameSealer.h"

#include "crypto/cipherContext.h"
#include "crypto/securityUnit.h"
#include "persist/base64.h"

#include <optional>
#include <stdexcept>

namespace crypto {

namespace {

const std::uint8_t* u8(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

} // namespace

struct TNameSealer::Impl {
    QByteArray key;
    std::optional<TCbcCipher> cipher; // none for a key of the wrong size
};

TNameSealer::TNameSealer(const QByteArray& key) : FImpl(std::make_unique<Impl>()) {
    FImpl->key = key;
    if (key.size() != kKeySize)
        return;
    try {
        FImpl->cipher.emplace(TCbcCipher::Direction::Encrypt, u8(key), u8(fixedIV()));
    } catch (const std::exception&) {
        // Each name is sealed on its own then.
    }
}

TNameSealer::~TNameSealer() = default;

QString TNameSealer::seal(const QString& name) {
    // There is no cipher when the key has the wrong size or set-up threw; sealText then handles
    // the key as encryptBytes does.
    if (!FImpl->cipher)
        return sealText(name, FImpl->key);
    QByteArray block = pkcs7Pad(name.toUtf8());
    try {
        // Without this restart, the chain would continue from the previous name's last block and
        // the output would differ from sealText.
        FImpl->cipher->restart(u8(fixedIV()));
        FImpl->cipher->update(u8(block), reinterpret_cast<std::uint8_t*>(block.data()),
                              std::size_t(block.size()));
    } catch (const std::exception&) {
        return sealText(name, FImpl->key);
    }
    return base64Encode(block);
}

} // namespace crypto
