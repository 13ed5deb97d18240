// Lock files of open stored files: "<vault file>.lock" beside the vault
// file, holding the login name of the user who opened it (one line, CR LF,
// in the code page). While it exists, no one else opens that stored file.
//
// A lock file of this program's outlives the run that made it only when the
// run was killed. To tell such a leftover apart, this program holds every
// lock file it made (platform/fileHold.h) for as long as it owns it, and
// notes it in a record of the user's own: a file in the folder "sperren/"
// of the per-user working folder that names the lock file and its file
// (device, number, size, last-write time). A lock file is left over when such a
// record names exactly that file and no process holds it; it is removed
// then, and the stored file can be opened again. A lock file without a
// record (written by another user, another installation, or by hand) is
// never removed: it holds until it is deleted by hand.
#pragma once

#include <QString>

struct TLockAttempt {
    bool acquired = false;
    QString userName; // ours when acquired, else the first line of the existing lock file
};

// Creates the lock file of vaultPath unless one exists; creation is atomic
// (only if absent), so of two programs at once only one acquires it. A
// lock file left over by a killed run of this user is removed first.
// Raises EAppError when the user name cannot be found (no lock is written
// then) or the lock file cannot be written.
TLockAttempt acquireLockFile(const QString& vaultPath);

// Deletes the lock file of vaultPath if it exists; errors are ignored.
void releaseLockFile(const QString& vaultPath);

// True when the lock file of vaultPath exists and is not a leftover of a
// killed run of this user (which is removed here).
bool isLockFilePresent(const QString& vaultPath);

// Removes the lock files that killed runs of this user left behind, and the
// records that name no lock file any more. Never raises.
void removeLeftoverLockFiles();
