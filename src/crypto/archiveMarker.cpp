/*
 * Writes and checks the line that lets an archive verify its password. A non-empty password gets
 * three fields joined by '$': the marker name, a random 16-byte salt, and an HMAC-SHA256 over a
 * fixed label plus the salt, keyed with the key derived from the password. The last two fields are
 * in lower-case hex. An empty password, and any line not in this form, fall back to hashPassword.
 * The hash of the empty password is what archiveMarkerMeansPlainEntries recognises.
 */
#include "crypto/archiveMarker.h"

#include "base/error.h"
#include "crypto/securityUnit.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace {

const QString kMarker = QStringLiteral("trx-hmac-sha256");
const QByteArray kLabel = QByteArrayLiteral("Tresorix archive password check");
constexpr int kSaltSize = 16;
constexpr int kCheckSize = 32;

// Only 0-9 and a-f count, so upper-case hex is refused.
bool isLowerHex(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

// The check of password with salt; empty when OpenSSL fails.
QByteArray checkOf(const QString& password, const QByteArray& salt) {
    QByteArray key = deriveKey(password);
    const QByteArray message = kLabel + salt;
    QByteArray check(kCheckSize, '\0');
    unsigned int length = 0;
    // Succeeds only when HMAC returns a result exactly kCheckSize bytes long.
    const bool ok = HMAC(EVP_sha256(), key.constData(), int(key.size()),
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         std::size_t(message.size()),
                         reinterpret_cast<unsigned char*>(check.data()), &length) != nullptr &&
                    length == kCheckSize;
    // The derived key is wiped whether or not the HMAC succeeded.
    OPENSSL_cleanse(key.data(), std::size_t(key.size()));
    return ok ? check : QByteArray();
}

} // namespace

QString makeArchiveMarker(const QString& password) {
    // An empty password gets no salt, only the plain hash of the empty string.
    if (password.isEmpty())
        return hashPassword(QString());
    QByteArray salt(kSaltSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltSize) != 1)
        throw EAppError(QStringLiteral("Es stehen keine Zufallszahlen zur Verfügung."));
    const QByteArray check = checkOf(password, salt);
    if (check.isEmpty())
        throw EAppError(QStringLiteral("Das Kennwort kann nicht verschlüsselt werden."));
    // The result is the marker, 32 hex digits of salt and 64 of check, joined by '$'.
    return kMarker + QLatin1Char('$') + QString::fromLatin1(salt.toHex()) + QLatin1Char('$') +
           QString::fromLatin1(check.toHex());
}

bool archiveMarkerAccepts(const QString& line, const QString& password) {
    const QStringList fields = line.split(QLatin1Char('$'));
    // Any other shape is compared with hashPassword(password), and an empty line never matches.
    if (fields.size() != 3 || fields[0] != kMarker)
        return !line.isEmpty() && line == hashPassword(password);
    // Lengths and lower-case hex are checked before decoding, so fromHex always yields the full
    // salt and check.
    if (fields[1].size() != 2 * kSaltSize || fields[2].size() != 2 * kCheckSize ||
        !isLowerHex(fields[1]) || !isLowerHex(fields[2]))
        return false;
    const QByteArray expected = QByteArray::fromHex(fields[2].toLatin1());
    const QByteArray check = checkOf(password, QByteArray::fromHex(fields[1].toLatin1()));
    // Compares all 32 bytes in constant time. An empty check from a failed HMAC fails the size
    // test first.
    return check.size() == kCheckSize &&
           CRYPTO_memcmp(check.constData(), expected.constData(), kCheckSize) == 0;
}

bool archiveMarkerMeansPlainEntries(const QString& line) {
    return line == hashPassword(QString());
}
