/*
 * Creates a scratch folder with a unique name under a parent and keeps its lock file open while
 * the object lives; the destructor closes the lock and deletes the folder. abandoned and
 * removeAbandoned treat a folder whose lock file opens as one whose run has ended.
 */
#include "ops/scratchFolder.h"

#include "base/error.h"
#include "platform/paths.h"
#include "platform/rawFile.h"
#include "platform/systemReason.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kLockName = QStringLiteral("in-use");

} // namespace

TScratchFolder::TScratchFolder(const QString& parent) {
    // The result of mkpath is not checked: a missing parent shows up as an invalid QTemporaryDir
    // below.
    QDir().mkpath(parent);
    QTemporaryDir folder(withDelimiter(parent) + QStringLiteral("archiv-XXXXXX"));
    if (!folder.isValid())
        throw EAppError(apperror::cannotCreate(
            QDir::toNativeSeparators(withDelimiter(parent) + QStringLiteral("archiv-XXXXXX")),
            platform::lastSystemReason()));
    FPath = withDelimiter(folder.path());
    QString reason;
    // Keeping FLock open is what stops abandoned() from listing this folder while the object
    // lives.
    FLock = platform::TRawFile::open(FPath + kLockName, platform::TRawFile::Mode::CreateNew,
                                     platform::TRawFile::Permissions::OwnerOnly, &reason);
    if (!FLock)
        throw EAppError(
            apperror::cannotCreate(QDir::toNativeSeparators(FPath + kLockName), reason));
    // Up to here a throw lets QTemporaryDir delete the half-made folder itself.
    folder.setAutoRemove(false); // from here on this object removes it
}

TScratchFolder::~TScratchFolder() {
    // The lock is closed first so that the folder holds no open file of ours when it is removed.
    FLock.reset();
    QDir(FPath).removeRecursively();
}

QStringList TScratchFolder::abandoned(const QString& parent) {
    const QDir dir(parent);
    QStringList found;
    // A link is never followed: what it points at is not ours.
    for (const QString& name :
         dir.entryList({QStringLiteral("archiv-*")},
                       QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        const QString folder = withDelimiter(dir.filePath(name));
        const auto lock =
            platform::TRawFile::open(folder + kLockName, platform::TRawFile::Mode::ReadExisting,
                                     platform::TRawFile::Permissions::Normal, nullptr);
        // A folder without a lock file, or whose lock cannot be opened, is left out.
        if (lock)
            found << folder;
    }
    return found;
}

void TScratchFolder::removeAbandoned(const QString& parent) {
    for (const QString& folder : abandoned(parent))
        QDir(folder).removeRecursively();
}
