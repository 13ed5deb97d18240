/*
 * Provides the password-derived key and IV, PKCS#7 padding, and AES-256-CBC encryption of byte
 * arrays, streams and base64 text. Everything uses a 32-byte key and chains from fixedIV, the
 * first 16 bytes of deriveIV(QString()). sealText and unsealText sit on encryptBytes and
 * decryptBytes, which sit on TCbcCipher. Failures there come back as empty results.
 */
#include "crypto/securityUnit.h"

#include "crypto/cipherContext.h"
#include "persist/base64.h"
#include "persist/streamUnit.h"
#include "persist/utf8.h"

#include <QCryptographicHash>

#include <array>
#include <cstring>

namespace {

const std::uint8_t* u8(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}
std::uint8_t* u8(QByteArray& a) {
    return reinterpret_cast<std::uint8_t*>(a.data());
}

QByteArray sha256(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

QString hashPassword(const QString& text) {
    // toHex already writes lower case, and the result is 64 hex digits.
    return QString::fromLatin1(sha256(text).toHex()).toLower();
}

// The 32-byte digest serves directly as the AES-256 key.
QByteArray deriveKey(const QString& text) {
    return sha256(text);
}

QByteArray deriveIV(const QString& text) {
    return sha256(text).left(crypto::kBlockSize);
}

const QByteArray& fixedIV() {
    static const QByteArray iv = deriveIV(QString());
    return iv;
}

QByteArray pkcs7Pad(const QByteArray& data) {
    // p runs from 1 to 16, so padding is always added. For example, 20 bytes get 12 bytes of value
    // 12, and 32 bytes get a whole block of value 16.
    const int p = crypto::kBlockSize - int(data.size() % crypto::kBlockSize);
    QByteArray out = data;
    out.append(p, char(p));
    return out;
}

qsizetype pkcs7UnpaddedLength(const char* data, qsizetype n) {
    if (n == 0)
        return 0;
    const int p = std::uint8_t(data[n - 1]);
    // A last byte of 0, or one larger than n, means no padding is removed. Any p from 1 to n is
    // tried, not only up to 16.
    if (p == 0 || p > n)
        return n;
    std::uint8_t diff = 0; // all p bytes are compared, no early stop
    for (qsizetype i = n - p; i < n; ++i)
        diff |= std::uint8_t(data[i]) ^ std::uint8_t(p);
    return diff == 0 ? n - p : n;
}

QByteArray pkcs7Unpad(const QByteArray& data) {
    return data.left(pkcs7UnpaddedLength(data.constData(), data.size()));
}

QByteArray encryptBytes(const QByteArray& plain, const QByteArray& key) {
    if (key.size() != crypto::kKeySize)
        return {};
    try {
        // Whole blocks go straight from the input into the output; only the
        // last, padded block is built separately. This avoids a padded copy
        // of a whole chunk.
        const qsizetype whole = plain.size() / crypto::kBlockSize * crypto::kBlockSize;
        const int rest = int(plain.size() - whole);
        // The output is whole plus one block. For example, 37 bytes give whole 32 and rest 5, and
        // produce 48 bytes whose last block is 5 data bytes followed by 11 bytes of value 11.
        QByteArray out(whole + crypto::kBlockSize, Qt::Uninitialized);
        std::array<std::uint8_t, crypto::kBlockSize> last;
        std::memcpy(last.data(), plain.constData() + whole, std::size_t(rest));
        std::memset(last.data() + rest, crypto::kBlockSize - rest,
                    std::size_t(crypto::kBlockSize - rest));
        crypto::TCbcCipher cipher(crypto::TCbcCipher::Direction::Encrypt, u8(key), u8(fixedIV()));
        cipher.update(u8(plain), u8(out), std::size_t(whole));
        cipher.update(last.data(), u8(out) + whole, crypto::kBlockSize);
        return out;
    } catch (...) {
        return {};
    }
}

QByteArray decryptBytes(const QByteArray& cipherText, const QByteArray& key) {
    if (key.size() != crypto::kKeySize || cipherText.isEmpty())
        return {};
    try {
        const qsizetype whole = cipherText.size() / crypto::kBlockSize * crypto::kBlockSize;
        const qsizetype rest = cipherText.size() - whole;
        QByteArray out(cipherText.size(), Qt::Uninitialized);
        {
            crypto::TCbcCipher cipher(crypto::TCbcCipher::Direction::Decrypt, u8(key),
                                      u8(fixedIV()));
            // With padding off, this decrypts every whole block. The braces free the context
            // before the tail is handled.
            cipher.update(u8(cipherText), u8(out), std::size_t(whole));
        }
        if (rest > 0) {
            // Damaged input: the chaining value (the last whole ciphertext
            // block, or the IV) is encrypted once and XORed over the rest.
            const std::uint8_t* chain =
                whole > 0 ? u8(cipherText) + whole - crypto::kBlockSize : u8(fixedIV());
            std::array<std::uint8_t, crypto::kBlockSize> stream;
            crypto::aesEncryptBlock(u8(key), chain, stream.data());
            for (qsizetype i = 0; i < rest; ++i)
                out[whole + i] = char(std::uint8_t(cipherText[whole + i]) ^ stream[std::size_t(i)]);
        }
        // Unpad in place: only the length changes.
        out.truncate(pkcs7UnpaddedLength(out.constData(), out.size()));
        return out;
    } catch (...) {
        return {};
    }
}

void encryptStream(TMemoryStream& stream, const QByteArray& key) {
    stream.setPosition(0);
    // encryptBytes returns an empty array for a wrong key or a failure, and that empty array is
    // what setBytes receives.
    QByteArray result = encryptBytes(stream.bytes(), key);
    stream.setBytes(std::move(result));
    stream.setPosition(0);
}

void decryptStream(TMemoryStream& stream, const QByteArray& key) {
    stream.setPosition(0);
    QByteArray result = decryptBytes(stream.bytes(), key);
    stream.setBytes(std::move(result));
    stream.setPosition(0);
}

QString sealText(const QString& text, const QByteArray& key) {
    return base64Encode(encryptBytes(text.toUtf8(), key));
}

QString unsealText(const QString& sealed, const QByteArray& key) {
    const QByteArray plain = decryptBytes(base64Decode(sealed), key);
    // Bytes that are not well-formed UTF-8 give an empty string instead of a string with
    // replacement characters.
    if (!isWellFormedUtf8(plain))
        return {};
    return QString::fromUtf8(plain);
}
