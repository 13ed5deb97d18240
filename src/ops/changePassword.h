// A new password for the whole vault: every vault file and every sealed
// name re-encrypted, in a way that a run stopped at any moment can finish.
#pragma once

#include <QString>

class TUserInterface;

struct TPasswordChange {
    int files = 0;        // vault files re-encrypted by this run
    int names = 0;        // names sealed anew by this run
    bool resumed = false; // an earlier run was stopped and is finished now
};

// Re-encrypts the vault below root (ending in "/") from oldPassword to
// newPassword: the vault files and names of oldPassword; names and files of
// other passwords stay as they are. With acceptedPasswordsFile (the vault's
// "matching" when fixed passwords are on), the lines accepting oldPassword
// are replaced by one accepting newPassword. Progress of each file goes to
// ui's upper bar. While it runs, every other writer of the vault is
// refused (passwordChangeLock.h); it waits a few seconds for writers busy
// at its start and raises EAppError when they do not finish. Raises
// EAppError when a file is open at the start or when the run reaches it
// (its lock file exists), when an unfinished change to another password is
// found, or when a file or table cannot be written; once the run has begun
// the message ends with the advice that running again with the same two
// passwords finishes the change, which then goes on where it stopped.
TPasswordChange changePassword(const QString& root, const QString& oldPassword,
                               const QString& newPassword, const QString& acceptedPasswordsFile,
                               TUserInterface* ui);
