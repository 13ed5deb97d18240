// The line of an encrypted archive's marker entry "enc", which tells whether
// a typed archive password is the one the entries were encrypted under.
//
// The entries are encrypted under deriveKey(password), the SHA-256 digest of
// the password. The old marker line, hashPassword(password), is that same
// digest in hex: it is the key itself, so anyone holding an archive could
// read it without the password. Such lines are still accepted when they
// equal hashPassword of the typed password exactly. A line written now for a
// non-empty password checks the password without revealing the key:
//
//     trx-hmac-sha256$<salt>$<check>
//
//     salt   16 random bytes as 32 lower-case hex digits
//     check  HMAC-SHA256 (RFC 2104) keyed with deriveKey(password) over the
//            UTF-8 text "Tresorix archive password check" followed by the 16
//            salt bytes, as 64 lower-case hex digits
//
// Learning the key from the check would take the HMAC key out of its output.
// A guessed password is tested at the cost of one SHA-256 and one HMAC; the
// entries themselves allow a test as cheap (the last block of each chunk
// must unpad), so a deliberately slow check here would cost the user time
// without slowing anyone who guesses. The salt keeps one table of checks
// computed in advance from serving every archive. The marker text cannot
// start an old line (which is 64 hex digits), so the forms are never confused.
//
// The empty archive password keeps the old line, hashPassword(""): its
// entries hold the plain content, and importers of every age read it.
#pragma once

#include <QByteArray>
#include <QString>

// The marker line for password: the salted check with a fresh random salt
// for a non-empty password, hashPassword("") for the empty one. Raises
// EAppError when the system's random generator gives no bytes.
QString makeArchiveMarker(const QString& password);

// True when line (the marker entry's first line) accepts password: an old
// line equal to hashPassword(password), or a salted check the password
// reproduces. The password is taken as it is. Never raises.
bool archiveMarkerAccepts(const QString& line, const QString& password);

// True when line is the marker of the empty password, whose entries hold
// plain content instead of vault files.
bool archiveMarkerMeansPlainEntries(const QString& line);
