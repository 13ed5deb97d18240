/*
 * Guards a vault against writes during a password change through one lock file in the vault root:
 * writers take it shared through TVaultWriterPass::take, and the change takes it exclusively
 * through lockVaultForPasswordChange. Each side turns a lock held by the other side into an
 * EAppError with its own message. Any other failure to acquire becomes a cannot-create error that
 * names the lock path.
 */
#include "vault/passwordChangeLock.h"

#include "base/error.h"
#include "platform/paths.h"
#include "vault/vaultLayout.h"

#include <QFileInfo>

const QString kPasswordChangeRunning =
    QStringLiteral("Für diesen Sicherungscontainer läuft gerade ein Kennwortwechsel (passwd). "
                   "Es wird nichts geändert; versuchen Sie es nach seinem Ende erneut.");
const QString kPasswordChangeUnfinished =
    QStringLiteral("Ein Kennwortwechsel (passwd) dieses Sicherungscontainers wurde unterbrochen. "
                   "Es wird nichts geändert: wiederholen Sie passwd mit denselben Kennwörtern, "
                   "um den Wechsel abzuschließen.");
const QString kPasswordChangedMeanwhile =
    QStringLiteral("Der Ordner wurde inzwischen von einem Kennwortwechsel (passwd) unter einem "
                   "anderen Kennwort neu verschlüsselt. Es wird nichts geändert; melden Sie sich "
                   "mit dem neuen Kennwort an.");

namespace {

using vaultlayout::kPasswordJournalName;
const QString& kLockName = vaultlayout::kPasswordLockName;
// A writer waits this long for its share: enough to ride over the moment in
// which the last of other writers removes the lock file, far shorter than
// any password change.
constexpr int kWriterWaitMs = 1000;

} // namespace

std::unique_ptr<TVaultWriterPass> TVaultWriterPass::take(const QString& vaultRoot) {
    std::unique_ptr<TVaultWriterPass> pass(new TVaultWriterPass);
    // An empty root returns a pass that holds no lock, so the caller writes without this guard.
    if (vaultRoot.isEmpty())
        return pass;
    const QString root = withDelimiter(vaultRoot);
    QString reason;
    pass->FLock = platform::TFileLock::acquire(root + kLockName, kWriterWaitMs, &reason,
                                               platform::TFileLock::Kind::Shared);
    if (!pass->FLock) {
        // Only the held-lock reason means a change is running; any other reason, such as an
        // unwritable root, is reported as the lock file not being creatable.
        if (reason == platform::lockHeldReason())
            throw EAppError(kPasswordChangeRunning);
        throw EAppError(apperror::cannotCreate(root + kLockName, reason));
    }
    // Checked while the share is held: a change cannot start meanwhile.
    if (QFileInfo::exists(root + kPasswordJournalName))
        throw EAppError(kPasswordChangeUnfinished);
    // The returned pass keeps the shared lock until it is destroyed.
    return pass;
}

std::unique_ptr<platform::TFileLock> lockVaultForPasswordChange(const QString& vaultRoot,
                                                                int waitMs) {
    const QString path = withDelimiter(vaultRoot) + kLockName;
    QString reason;
    // Exclusive: acquire waits up to waitMs for every shared pass to be released, so writers
    // already running finish first.
    auto lock =
        platform::TFileLock::acquire(path, waitMs, &reason, platform::TFileLock::Kind::Exclusive);
    if (lock)
        return lock;
    if (reason == platform::lockHeldReason())
        throw EAppError(QStringLiteral("Andere Programme ändern gerade diesen "
                                       "Sicherungscontainer. Der Kennwortwechsel wurde nicht "
                                       "begonnen; versuchen Sie es erneut, wenn sie fertig sind."));
    throw EAppError(apperror::cannotCreate(path, reason));
}
