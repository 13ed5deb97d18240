// Password hash, key derivation, the fixed IV, AES-256-CBC with PKCS#7
// padding and sealed texts. Free functions without state; none of
// them raises: every internal failure yields an empty or unchanged result.
// Texts enter hashes and ciphers as UTF-8.
#pragma once

#include <QByteArray>
#include <QString>

class TMemoryStream;

// Lower-case hex SHA-256 of the UTF-8 form of text (64 characters).
QString hashPassword(const QString& text);
// The 32-byte SHA-256 digest of the UTF-8 form of text.
QByteArray deriveKey(const QString& text);
// The first 16 bytes of that digest; deriveIV("") is the fixed IV.
QByteArray deriveIV(const QString& text);
// The one IV of the system, deriveIV of the empty text.
const QByteArray& fixedIV();

QByteArray pkcs7Pad(const QByteArray& data);
// Strips n trailing bytes of value n when all n agree and 1 <= n <= length;
// otherwise returns data unchanged.
QByteArray pkcs7Unpad(const QByteArray& data);
// The length pkcs7Unpad would leave of n bytes at data, without copying them.
qsizetype pkcs7UnpaddedLength(const char* data, qsizetype n);

// AES-256-CBC from the fixed IV over pkcs7Pad(plain). Empty result if the key
// is not 32 bytes.
QByteArray encryptBytes(const QByteArray& plain, const QByteArray& key);
// Inverse of encryptBytes. A trailing partial block (damaged input) is
// XORed with the AES encryption of the last chaining value. The result is
// pkcs7Unpad of the plain bytes.
QByteArray decryptBytes(const QByteArray& cipher, const QByteArray& key);

// Replaces the stream's whole content by its encryption/decryption; position 0.
void encryptStream(TMemoryStream& stream, const QByteArray& key);
void decryptStream(TMemoryStream& stream, const QByteArray& key);

// base64 of encryptBytes of the UTF-8 form of text. Deterministic.
QString sealText(const QString& text, const QByteArray& key);
// Inverse of sealText; the empty text when the decrypted bytes are not
// well-formed UTF-8 (the usual result under another key).
QString unsealText(const QString& sealed, const QByteArray& key);
