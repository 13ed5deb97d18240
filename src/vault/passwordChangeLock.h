// The vault-wide lock between a password change and every other writer of
// the vault. The password change holds it exclusively for its whole run;
// every other writer (a table change, a vault file put in place, a run that
// stores files) holds it shared while it writes, and is refused after a
// second at most, never kept waiting for the change, while a change runs or
// while an interrupted one has left its journal: what it would write is
// sealed under the old password.
//
// The lock is held on the file "passwd.lock" in the vault root, which
// exists only while someone holds the lock; it holds nothing. The journal
// "passwd-journal" in the vault root is there from a change's start until
// every file and table is done (vaultLayout.h names both).
#pragma once

#include "platform/fileLock.h"

#include <QString>

#include <memory>

// A writer's share of the vault: held while the object lives. take() raises
// EAppError kPasswordChangeRunning while a change holds the lock, and
// kPasswordChangeUnfinished while the journal of an interrupted change is
// there. An empty root (a table outside any vault) takes nothing.
class TVaultWriterPass {
public:
    static std::unique_ptr<TVaultWriterPass> take(const QString& vaultRoot);

private:
    TVaultWriterPass() = default;
    std::unique_ptr<platform::TFileLock> FLock;
};

// The password change's own hold: waits up to waitMs for the writers that
// hold a share to finish, then raises EAppError naming them as still busy.
std::unique_ptr<platform::TFileLock> lockVaultForPasswordChange(const QString& vaultRoot,
                                                                int waitMs);

extern const QString kPasswordChangeRunning;
extern const QString kPasswordChangeUnfinished;
// A writer whose folder a finished change has sealed anew meanwhile.
extern const QString kPasswordChangedMeanwhile;
