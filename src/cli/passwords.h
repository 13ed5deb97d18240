// The passwords tresorix-cli takes: the login password and the new password
// of accept-password and passwd, from the environment, a file or the
// terminal.
#pragma once

#include <QString>

#include <optional>

namespace cli {

// Passwords from outside the terminal must be well-formed text, as they are
// hashed as UTF-8: a password that could only be read with replacement
// characters would open what other passwords sealed. The environment's and a
// password file's (UTF-8 with or without a mark, or UTF-16 after its mark)
// are refused with EAppError "Das Kennwort aus %s ist kein gültiger
// UTF-8-Text und wird nicht verwendet." otherwise.

// The password in the environment variable name (POSIX: its bytes must be
// UTF-8; Windows: UTF-16 whose surrogates pair up); nothing when it is not
// set. Raises as above.
std::optional<QString> passwordFromEnvironment(const char* name);

// The login password as typed: TRESORIX_PASSWORD, else the first line of
// passwordFile when one is named (UTF-8 or Windows-1252, see
// loadTextLinesUtf8OrCodePage), else asked on the terminal without echo.
// Raises as above; prints the reason and returns nothing when there is no
// terminal to ask.
std::optional<QString> typedLoginPassword(const QString& passwordFile);

// The new password of accept-password and passwd: TRESORIX_NEW_PASSWORD,
// else asked twice on the terminal without echo (untrimmed). Raises EAppError
// when there is none, the two typed differ, or the environment's is not text.
QString readNewPassword();

} // namespace cli
