/*
 * Writes and checks the lines of "matching". makePasswordCheck draws a salt and runs PBKDF2.
 * Reading goes through isPlainPasswordHash for old lines, and through parseSaltedLine and then
 * saltedLineAccepts for salted ones; findAcceptingLine applies both over a list. A malformed line
 * is rejected during parsing, before any PBKDF2 round is spent on it.
 */
#include "crypto/passwordCheck.h"

#include "base/error.h"
#include "crypto/securityUnit.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>

namespace {

const QString kMarker = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltSize = 16;
constexpr int kCheckSize = 32;

// Accepts only ASCII digits, plus a-f and A-F when hex is set. An empty text is rejected.
bool isDigits(QStringView text, bool hex) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool digit = u >= u'0' && u <= u'9';
        const bool letter = (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!digit && !(hex && letter))
            return false;
    }
    return !text.isEmpty();
}

// The UTF-8 form of a password, wiped when it goes out of scope.
class TPasswordBytes {
public:
    explicit TPasswordBytes(const QString& password) : FBytes(password.toUtf8()) {}
    ~TPasswordBytes() { OPENSSL_cleanse(FBytes.data(), std::size_t(FBytes.size())); }
    TPasswordBytes(const TPasswordBytes&) = delete;
    TPasswordBytes& operator=(const TPasswordBytes&) = delete;
    const QByteArray& bytes() const { return FBytes; }

private:
    QByteArray FBytes;
};

// PBKDF2-HMAC-SHA256 of the password's UTF-8 form; empty when OpenSSL fails.
QByteArray pbkdf2(const QString& password, const QByteArray& salt, int iterations) {
    const TPasswordBytes utf8(password);
    // OpenSSL fills this 32-byte buffer. On failure an empty array is returned, so callers can
    // tell by its size.
    QByteArray check(kCheckSize, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.bytes().constData(), int(utf8.bytes().size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kCheckSize,
                          reinterpret_cast<unsigned char*>(check.data())) != 1)
        return {};
    return check;
}

struct TSaltedLine {
    int iterations;
    QByteArray salt;
    QByteArray check;
};

std::optional<TSaltedLine> parseSaltedLine(const QString& line) {
    const QStringList fields = line.split(QLatin1Char('$'));
    if (fields.size() != 4 || fields[0] != kMarker)
        return std::nullopt;
    const QString& count = fields[1];
    // A limit of 8 digits keeps toInt from overflowing, since 99999999 fits an int. Leading zeros
    // are allowed, so "0600000" reads as 600000.
    if (count.size() > 8 || !isDigits(count, false))
        return std::nullopt;
    const int iterations = count.toInt();
    if (iterations < 1 || iterations > kMaxPasswordCheckIterations)
        return std::nullopt;
    // Lengths are checked before fromHex, so the salt decodes to exactly 16 bytes and the check to
    // exactly 32; saltedLineAccepts relies on the 32.
    if (fields[2].size() != 2 * kSaltSize || fields[3].size() != 2 * kCheckSize ||
        !isDigits(fields[2], true) || !isDigits(fields[3], true))
        return std::nullopt;
    return TSaltedLine{iterations, QByteArray::fromHex(fields[2].toLatin1()),
                       QByteArray::fromHex(fields[3].toLatin1())};
}

bool saltedLineAccepts(const TSaltedLine& line, const QString& password) {
    const QByteArray check = pbkdf2(password, line.salt, line.iterations);
    // CRYPTO_memcmp compares all 32 bytes in constant time. A failed PBKDF2 gives an empty check
    // and therefore no match.
    return check.size() == kCheckSize &&
           CRYPTO_memcmp(check.constData(), line.check.constData(), kCheckSize) == 0;
}

} // namespace

QString makePasswordCheck(const QString& password) {
    QByteArray salt(kSaltSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltSize) != 1)
        throw EAppError(QStringLiteral("Es stehen keine Zufallszahlen zur Verfügung."));
    const QByteArray check = pbkdf2(password, salt, kPasswordCheckIterations);
    if (check.size() != kCheckSize)
        throw EAppError(QStringLiteral("Das Kennwort kann nicht verschlüsselt werden."));
    // Produces, for example, pbkdf2-sha256$600000$, then 32 hex digits of salt, a $, and 64 hex
    // digits of check.
    return kMarker + QLatin1Char('$') + QString::number(kPasswordCheckIterations) +
           QLatin1Char('$') + QString::fromLatin1(salt.toHex()) + QLatin1Char('$') +
           QString::fromLatin1(check.toHex());
}

bool isPlainPasswordHash(const QString& line) {
    return line.size() == 64 && isDigits(line, true);
}

bool passwordCheckAccepts(const QString& line, const QString& password) {
    if (isPlainPasswordHash(line))
        return line.compare(hashPassword(password), Qt::CaseInsensitive) == 0;
    const auto salted = parseSaltedLine(line);
    return salted && saltedLineAccepts(*salted, password);
}

qsizetype findAcceptingLine(const QStringList& lines, const QString& password) {
    // Hashed once for all old lines. Each salted line tried afterwards costs its own iteration
    // count, 600000 rounds for a line written now.
    const QString plain = hashPassword(password);
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (isPlainPasswordHash(lines[i]) && lines[i].compare(plain, Qt::CaseInsensitive) == 0)
            return i;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto salted = parseSaltedLine(lines[i]);
        if (salted && saltedLineAccepts(*salted, password))
            return i;
    }
    return -1;
}
