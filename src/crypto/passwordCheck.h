// The lines of "matching": each one accepts one password, and the lines
// written now do so without giving away the password's key.
//
// A password's key is the SHA-256 digest of its UTF-8 form (deriveKey), and
// hashPassword is that same digest in hex, so the old lines of "matching"
// (64 hex digits, either letter case) are the keys themselves. They are
// still accepted. A line written now is a salted, slow check instead:
//
//     pbkdf2-sha256$<iterations>$<salt>$<check>
//
//     iterations  decimal; kPasswordCheckIterations for lines written now
//     salt        16 random bytes as 32 hex digits
//     check       PBKDF2-HMAC-SHA256 (RFC 8018) of the password's UTF-8 form
//                 with that salt and iteration count, 32 bytes as 64 hex
//                 digits
//
// Hex digits are written in lower case and read in either case. Nothing
// about the key can be had from a check more cheaply than by trying
// passwords, and every password tried costs the whole count of HMAC rounds
// for one line; the salt makes each line's work its own. The marker cannot
// start an old line, so the two forms are never confused. A salted line whose
// count is outside 1 .. kMaxPasswordCheckIterations, and any other text,
// accepts no password (a line planted with a huge count cannot stall the
// login).
#pragma once

#include <QString>
#include <QStringList>

inline constexpr int kPasswordCheckIterations = 600000;
inline constexpr int kMaxPasswordCheckIterations = 10000000;

// A new salted line for password, with a fresh random salt. Raises EAppError
// when the system's random generator gives no bytes.
QString makePasswordCheck(const QString& password);

// True when line is an old line: exactly 64 hex digits.
bool isPlainPasswordHash(const QString& line);

// True when line accepts password: an old line equal to
// hashPassword(password) regardless of letter case, or a salted line whose
// check the password reproduces. The password is taken as it is (no
// trimming). Never raises.
bool passwordCheckAccepts(const QString& line, const QString& password);

// The index of a line that accepts password, -1 when none does. The old
// lines are tried first (one hash for all of them), then the salted lines
// in order, so the first accepting old line wins over any salted one.
qsizetype findAcceptingLine(const QStringList& lines, const QString& password);
