#include "crypto/securityUnit.h"
#include "persist/base64.h"
#include "persist/streamUnit.h"
#include "persist/utf8.h"
#include "testSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {
const QByteArray& geheim() {
    static const QByteArray k = deriveKey(QStringLiteral("geheim"));
    return k;
}
} // namespace

TEST(Vectors, PasswordHashesAndKeys) {
    for (const auto& v : vectors()[QStringLiteral("passwords")].toArray()) {
        const QString pw = v[QStringLiteral("password")].toString();
        const QString expected = v[QStringLiteral("hashPassword")].toString();
        SCOPED_TRACE(pw.toStdString());
        EXPECT_EQ(hashPassword(pw), expected);
        EXPECT_EQ(toHex(deriveKey(pw)), expected);
    }
}

TEST(Vectors, FixedIv) {
    EXPECT_EQ(toHex(fixedIV()), vectors()[QStringLiteral("fixed_iv_hex")].toString());
    EXPECT_EQ(fixedIV(), deriveIV(QString()));
}

TEST(Vectors, EncryptBytesAndBack) {
    for (const auto& v : vectors()[QStringLiteral("encryptBytes")].toArray()) {
        const QByteArray key = deriveKey(v[QStringLiteral("key_password")].toString());
        const QByteArray plain = fromHex(v[QStringLiteral("plain_hex")].toString());
        const QByteArray cipher = fromHex(v[QStringLiteral("cipher_hex")].toString());
        SCOPED_TRACE(plain.size());
        EXPECT_EQ(encryptBytes(plain, key), cipher);
        EXPECT_EQ(decryptBytes(cipher, key), plain);
    }
}

TEST(Vectors, SealAndUnseal) {
    for (const auto& v : vectors()[QStringLiteral("sealText")].toArray()) {
        const QByteArray key = deriveKey(v[QStringLiteral("key_password")].toString());
        const QString text = v[QStringLiteral("text")].toString();
        const QString sealed = v[QStringLiteral("sealed")].toString();
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(sealText(text, key), sealed);
        EXPECT_EQ(unsealText(sealed, key), text);
    }
    const auto o = vectors()[QStringLiteral("unsealUnderOtherKey")].toObject();
    const QString sealed = sealText(o[QStringLiteral("text")].toString(),
                                    deriveKey(o[QStringLiteral("sealed_under")].toString()));
    EXPECT_EQ(unsealText(sealed, deriveKey(o[QStringLiteral("key_password")].toString())),
              o[QStringLiteral("expected")].toString());
}

TEST(EncryptBytes, CipherLengthIsPaddedLength) {
    const struct {
        qsizetype plain, cipher;
    } cases[] = {{0, 16}, {15, 16}, {16, 32}, {17, 32}, {10485760, 10485776}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        const QByteArray plain = pattern(c.plain);
        const QByteArray cipher = encryptBytes(plain, geheim());
        EXPECT_EQ(cipher.size(), c.cipher);
        EXPECT_EQ(decryptBytes(cipher, geheim()), plain);
    }
}

TEST(EncryptBytes, RoundTripOfPlainThatLooksLikePadding) {
    const QByteArray cases[] = {QByteArray(1, '\x01'), QByteArray(16, '\x10'),
                                QByteArray(15, '\x01'), QByteArray(32, '\x10'),
                                QByteArray("abc") + QByteArray(2, '\x02')};
    for (const auto& plain : cases)
        EXPECT_EQ(decryptBytes(encryptBytes(plain, geheim()), geheim()), plain);
}

TEST(EncryptBytes, WrongKeyLengthGivesEmptyResult) {
    EXPECT_TRUE(encryptBytes("abc", QByteArray(16, 'k')).isEmpty());
    EXPECT_TRUE(decryptBytes(QByteArray(16, 'c'), QByteArray(31, 'k')).isEmpty());
}

TEST(DecryptBytes, EmptyAndDamagedInput) {
    EXPECT_TRUE(decryptBytes({}, geheim()).isEmpty());
    // A wrong key does not fail: the padding check keeps the full length.
    const QByteArray cipher = encryptBytes(pattern(40), geheim());
    const QByteArray other = decryptBytes(cipher, deriveKey(QStringLiteral("anders")));
    EXPECT_GE(other.size(), 33);
    EXPECT_NE(other.left(40), pattern(40));
}

TEST(DecryptBytes, TrailingPartialBlockIsXoredWithEncryptedChainingValue) {
    // 32 good bytes + 5 damaged bytes: the first two blocks decrypt normally
    // (their plain ends in 16 bytes of value 16 for a 16-byte plain); the tail
    // is XORed with AES(last whole ciphertext block).
    const QByteArray plain = pattern(16);
    const QByteArray cipher = encryptBytes(plain, geheim()); // 32 bytes
    const QByteArray tail("\x01\x02\x03\x04\x05", 5);
    const QByteArray out = decryptBytes(cipher + tail, geheim());
    ASSERT_EQ(out.size(), 37); // the last byte is not valid padding
    EXPECT_EQ(out.left(16), plain);
    EXPECT_EQ(out.mid(16, 16), QByteArray(16, '\x10'));
    // AES(C2) XOR tail == the tail of a CFB step; check via an encrypted zero
    // tail: decrypt(cipher + zeros) gives AES(C2) itself.
    const QByteArray keystream = decryptBytes(cipher + QByteArray(5, '\0'), geheim()).mid(32);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(char(keystream[i] ^ tail[i]), out[32 + i]);
    // Fewer than 16 bytes in all: the IV is the chaining value; no crash.
    EXPECT_EQ(decryptBytes(QByteArray(7, 'x'), geheim()).size(), 7);
}

TEST(Pkcs7, PadAndUnpadCases) {
    EXPECT_EQ(pkcs7Pad({}), QByteArray(16, '\x10'));
    EXPECT_EQ(pkcs7Pad(QByteArray(16, 'a')), QByteArray(16, 'a') + QByteArray(16, '\x10'));
    EXPECT_EQ(pkcs7Pad("abc"), QByteArray("abc") + QByteArray(13, '\x0d'));
    EXPECT_TRUE(pkcs7Unpad({}).isEmpty());
    const struct {
        QByteArray in, out;
    } unpad[] = {
        {QByteArray("abc") + QByteArray(13, '\x0d'), "abc"},
        {QByteArray(15, 'a') + '\0', QByteArray(15, 'a') + '\0'},           // 0
        {QByteArray(15, 'a') + char(200), QByteArray(15, 'a') + char(200)}, // too long
        {QByteArray("ab\x01\x03\x03", 5), QByteArray("ab\x01\x03\x03", 5)}, // disagrees
        {QByteArray(16, '\x10'), {}},                                       // whole block
        {QByteArray(2, '\x03'), QByteArray(2, '\x03')},                     // n > length
    };
    for (const auto& c : unpad)
        EXPECT_EQ(pkcs7Unpad(c.in), c.out) << c.in.toHex().constData();
}

TEST(SealText, LengthsAndDeterminism) {
    const struct {
        QString text;
        qsizetype sealedLength;
    } cases[] = {{QString(), 24},
                 {QStringLiteral("a"), 24},
                 {QString(15, QChar('x')), 24},
                 {QString(16, QChar('x')), 44},
                 {QString(31, QChar('x')), 44},
                 {QStringLiteral("äöüäöüä"), 24},   // 14 UTF-8 bytes
                 {QStringLiteral("äöüäöüäö"), 44}}; // 16 UTF-8 bytes
    for (const auto& c : cases) {
        const QString s = sealText(c.text, geheim());
        EXPECT_EQ(s.size(), c.sealedLength) << c.text.toStdString();
        EXPECT_EQ(sealText(c.text, geheim()), s);
    }
    EXPECT_TRUE(sealText(QString(), geheim()).endsWith(QLatin1String("==")));
    EXPECT_NE(sealText(QStringLiteral("Fotos"), geheim()),
              sealText(QStringLiteral("Fotos"), deriveKey(QStringLiteral("anders"))));
}

TEST(UnsealText, MalformedInputNeverFails) {
    const QString cases[] = {QString(),
                             QStringLiteral("!!!!"),
                             QStringLiteral("abc"),
                             QStringLiteral("ab=c"),
                             QStringLiteral("Zm9v"),
                             QStringLiteral("ÄÖÜ=")};
    for (const auto& c : cases)
        EXPECT_EQ(unsealText(c, geheim()), QString()) << c.toStdString();
}

TEST(Utf8, StrictValidation) {
    const struct {
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xc3\xa4", true},          // ä
        {"\xf0\x9f\x98\x80", true},  // emoji
        {"\xc3", false},             // cut off
        {"\xc0\xaf", false},         // overlong
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\x80", false},             // stray continuation
        {"\xe2\x82", false},         // cut off
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWellFormedUtf8(c.bytes), c.ok) << c.bytes.toHex().constData();
}

TEST(Base64, RoundTripAndDecodeRules) {
    for (int n = 0; n <= 4; ++n) {
        const QByteArray data = pattern(n);
        const QString text = base64Encode(data);
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
        EXPECT_EQ(base64Decode(text), data);
    }
    const struct {
        QString in;
        QByteArray out;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("Zm9vYmFy"), "foobar"},
        {QStringLiteral("Zm9vYg=="), "foob"},
        {QStringLiteral("Zm9vYmE="), "fooba"},
        {QStringLiteral("Zm9vYmFyZg"), "foobar"}, // trailing partial group ignored
        {QStringLiteral("Zm9v!!!!Zm9v"), "foo"},  // stops at an invalid group
        {QStringLiteral("Zg==Zm9v"), "f"},        // padding ends the data
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64Decode(c.in), c.out) << c.in.toStdString();
}

TEST(CipherStreams, ReplaceContentInPlaceAndRewind) {
    TMemoryStream s(pattern(100));
    s.setPosition(37);
    encryptStream(s, geheim());
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(s.bytes(), encryptBytes(pattern(100), geheim()));
    s.setPosition(5);
    decryptStream(s, geheim());
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(s.bytes(), pattern(100));
}
