// Lock files of open stored files: "<vault file>.lock" beside the vault
// file, holding the login name of the user who opened it (one line, CR LF,
// in the code page). While it exists, no one else opens that stored file.
#pragma once

#include <QString>

struct TLockAttempt {
    bool acquired = false;
    QString userName; // ours when acquired, else the first line of the existing lock file
};

// Creates the lock file of vaultPath unless one exists; creation is atomic
// (only if absent), so of two programs at once only one acquires it.
// Raises EAppError when the user name cannot be found (no lock is written
// then) or the lock file cannot be written.
TLockAttempt acquireLockFile(const QString& vaultPath);

// Deletes the lock file of vaultPath if it exists; errors are ignored.
void releaseLockFile(const QString& vaultPath);
