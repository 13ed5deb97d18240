#include "crypto/securityUnit.h"

#include "crypto/cipherContext.h"
#include "persist/streamUnit.h"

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
    return QString::fromLatin1(sha256(text).toHex()).toLower();
}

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
    const int p = crypto::kBlockSize - int(data.size() % crypto::kBlockSize);
    QByteArray out = data;
    out.append(p, char(p));
    return out;
}

qsizetype pkcs7UnpaddedLength(const char* data, qsizetype n) {
    if (n == 0)
        return 0;
    const int p = std::uint8_t(data[n - 1]);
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
    if (!isWellFormedUtf8(plain))
        return {};
    return QString::fromUtf8(plain);
}

QString base64Encode(const QByteArray& data) {
    return QString::fromLatin1(data.toBase64());
}

namespace {
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

QByteArray base64Decode(const QString& text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size() / 4 * 3);
    for (qsizetype g = 0; g + 4 <= in.size(); g += 4) {
        const int a = base64Value(in[g]);
        const int b = base64Value(in[g + 1]);
        const int c = base64Value(in[g + 2]);
        const int d = base64Value(in[g + 3]);
        if (a < 0 || b < 0)
            break;
        if (c >= 0 && d >= 0) {
            const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 |
                                    std::uint32_t(c) << 6 | std::uint32_t(d);
            out.append(char(v >> 16)).append(char(v >> 8)).append(char(v));
            continue;
        }
        // Padding ends the data: "xx==" gives one byte, "xxx=" two.
        if (c < 0 && in[g + 2] == '=' && in[g + 3] == '=')
            out.append(char((a << 2) | (b >> 4)));
        else if (c >= 0 && in[g + 3] == '=')
            out.append(char((a << 2) | (b >> 4))).append(char(((b & 0xF) << 4) | (c >> 2)));
        break;
    }
    return out;
}

bool isWellFormedUtf8(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else
            return false;
        if (i + len > n || s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (int k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}
