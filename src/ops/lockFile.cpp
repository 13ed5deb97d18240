#include "ops/lockFile.h"

#include "base/error.h"
#include "persist/textFile.h"
#include "platform/fileHold.h"
#include "platform/paths.h"
#include "platform/privateFolder.h"
#include "platform/rawFile.h"
#include "platform/userName.h"
#include "vault/vaultLayout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

using vaultlayout::lockPathOf;

namespace {

const QByteArray kRecordHeader = "tresorix-sperre 1";

// What a record says: the lock file and the file it was when it was made.
struct TLockRecord {
    QString lockPath;
    platform::TFileStamp stamp;
};

QByteArray recordText(const TLockRecord& record) {
    const platform::TFileStamp& s = record.stamp;
    return kRecordHeader + "\nsperre=" + record.lockPath.toUtf8() +
           "\nstand=" + QByteArray::number(s.device) + ' ' + QByteArray::number(s.fileId) + ' ' +
           QByteArray::number(qint64(s.size)) + ' ' + QByteArray::number(qint64(s.modifiedNs)) +
           '\n';
}

std::optional<TLockRecord> parseRecord(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines[0] != kRecordHeader || !lines[1].startsWith("sperre=") ||
        !lines[2].startsWith("stand="))
        return std::nullopt;
    const QList<QByteArray> parts = lines[2].mid(6).split(' ');
    if (parts.size() != 4)
        return std::nullopt;
    TLockRecord record;
    record.lockPath = QString::fromUtf8(lines[1].mid(7));
    record.stamp.exists = true;
    record.stamp.device = parts[0].toULongLong();
    record.stamp.fileId = parts[1].toULongLong();
    record.stamp.size = parts[2].toLongLong();
    record.stamp.modifiedNs = parts[3].toLongLong();
    if (!record.lockPath.endsWith(vaultlayout::kLockSuffix))
        return std::nullopt;
    return record;
}

bool sameFile(const platform::TFileStamp& a, const platform::TFileStamp& b) {
    return a.exists && b.exists && a.device == b.device && a.fileId == b.fileId &&
           a.size == b.size && a.modifiedNs == b.modifiedNs;
}

// The lock files this process holds, and the folder of the user's records.
class THeldLocks {
public:
    static THeldLocks& instance() {
        static THeldLocks locks;
        return locks;
    }

    std::mutex mutex;
    std::map<QString, std::unique_ptr<platform::TFileHold>> held; // by lock path

    // The records' folder, checked as private; nullptr when it cannot be
    // used (lock files then are made without records, as before) or, unless
    // create, when it does not exist yet. It outlives a restart of the
    // machine, so that lock files left by a crash are found after it.
    platform::TPrivateFolder* folder(bool create = false) {
        const QString state = perUserStateFolderPath();
        if (state != FStatePath || (!FFolder && create)) {
            FStatePath = state;
            FFolder.reset();
            platform::FolderRefusal refusal = platform::FolderRefusal::None;
            QString reason;
            // The user's folder first, so that it is made owner-only too.
            if (platform::TPrivateFolder::open(state, create, &refusal, &reason))
                FFolder = platform::TPrivateFolder::open(state + QStringLiteral("sperren/"), create,
                                                         &refusal, &reason);
        }
        return FFolder.get();
    }

private:
    QString FStatePath;
    std::unique_ptr<platform::TPrivateFolder> FFolder;
};

QString absoluteLockPath(const QString& vaultPath) {
    return QDir::cleanPath(QFileInfo(lockPathOf(vaultPath)).absoluteFilePath());
}

QString recordNameOf(const QString& lockPath) {
    return QString::fromLatin1(
        QCryptographicHash::hash(lockPath.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

std::optional<TLockRecord> readRecord(platform::TPrivateFolder& folder, const QString& name) {
    QByteArray text;
    QString reason;
    if (!platform::readRegularFile(folder.path() + name, &text, &reason))
        return std::nullopt;
    return parseRecord(text);
}

// Holds the lock file just made at lockPath and notes it in a record.
void holdAndNote(const QString& lockPath) {
    THeldLocks& locks = THeldLocks::instance();
    const std::lock_guard<std::mutex> guard(locks.mutex);
    auto hold = platform::TFileHold::take(lockPath);
    platform::TPrivateFolder* folder = locks.folder(true);
    if (!hold || !folder)
        return;
    const TLockRecord record{lockPath, platform::fileStamp(lockPath)};
    QString reason;
    if (const auto file = folder->createFile(recordNameOf(lockPath), &reason)) {
        const QByteArray text = recordText(record);
        try {
            file->writeAt(0, text.constData(), text.size());
        } catch (const EAppError&) {
            // Without its record the lock file is simply never taken for a
            // leftover.
        }
    }
    locks.held[lockPath] = std::move(hold);
}

// Removes the lock file at lockPath when a killed run of this user left it:
// a record names exactly that file and no process holds it. True when it
// was removed.
bool removeIfLeftover(const QString& lockPath) {
    THeldLocks& locks = THeldLocks::instance();
    const std::lock_guard<std::mutex> guard(locks.mutex);
    if (locks.held.contains(lockPath))
        return false;
    platform::TPrivateFolder* folder = locks.folder();
    if (!folder)
        return false;
    const QString name = recordNameOf(lockPath);
    const auto record = readRecord(*folder, name);
    if (!record || record->lockPath != lockPath)
        return false;
    if (!sameFile(record->stamp, platform::fileStamp(lockPath)))
        return false; // another lock file since: not ours
    if (!platform::removeFileIfUnused(lockPath))
        return false; // its holder still runs
    folder->removeFile(name);
    return true;
}

} // namespace

TLockAttempt acquireLockFile(const QString& vaultPath) {
    const QString path = absoluteLockPath(vaultPath);
    const QString userName = platform::currentUserName();
    for (int attempt = 0;; ++attempt) {
        QString reason;
        bool exists = false;
        auto file =
            platform::TRawFile::open(path, platform::TRawFile::Mode::CreateNew,
                                     platform::TRawFile::Permissions::Normal, &reason, &exists);
        if (!file && exists) {
            if (attempt == 0 && removeIfLeftover(path))
                continue;
            TLockAttempt held;
            try {
                const TStringList lines = loadTextLines(path);
                held.userName = lines.isEmpty() ? QString() : lines.front();
            } catch (const EAppError&) {
                // A lock that cannot be read still holds; its name stays unknown.
            }
            return held;
        }
        if (!file)
            throw EAppError(apperror::cannotCreate(path, reason));
        try {
            const QByteArray line = linesToText({userName});
            file->writeAt(0, line.constData(), line.size());
        } catch (...) {
            file.reset();
            QFile::remove(path);
            throw;
        }
        file.reset();
        holdAndNote(path);
        return {true, userName};
    }
}

void releaseLockFile(const QString& vaultPath) {
    const QString path = absoluteLockPath(vaultPath);
    THeldLocks& locks = THeldLocks::instance();
    const std::lock_guard<std::mutex> guard(locks.mutex);
    // Removed while still held where the system allows it (no one takes it
    // for a leftover meanwhile), else right after the hold ends.
    const bool removed = QFile::remove(path);
    const auto it = locks.held.find(path);
    if (it != locks.held.end()) {
        auto hold = std::move(it->second);
        locks.held.erase(it);
        if (platform::TPrivateFolder* folder = locks.folder())
            folder->removeFile(recordNameOf(path));
        hold.reset();
        if (!removed)
            QFile::remove(path);
    }
}

bool isLockFilePresent(const QString& vaultPath) {
    // Asked for every file of a listing: the record is looked at only when
    // there is a lock file.
    return QFileInfo::exists(lockPathOf(vaultPath)) &&
           !removeIfLeftover(absoluteLockPath(vaultPath));
}

void removeLeftoverLockFiles() {
    platform::TPrivateFolder* folder = nullptr;
    QStringList names;
    {
        THeldLocks& locks = THeldLocks::instance();
        const std::lock_guard<std::mutex> guard(locks.mutex);
        folder = locks.folder();
        if (!folder)
            return;
        listFolderFiles(folder->path(), names);
    }
    for (const QString& name : std::as_const(names)) {
        const auto record = readRecord(*folder, name);
        if (!record || recordNameOf(record->lockPath) != name)
            continue; // being written, or not a record of this program
        if (removeIfLeftover(record->lockPath))
            continue;
        THeldLocks& locks = THeldLocks::instance();
        const std::lock_guard<std::mutex> guard(locks.mutex);
        // A record whose lock file is gone or was made anew names nothing.
        if (!locks.held.contains(record->lockPath) &&
            !sameFile(record->stamp, platform::fileStamp(record->lockPath)))
            folder->removeFile(name);
    }
}
