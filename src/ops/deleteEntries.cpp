#include "ops/deleteEntries.h"

#include "ops/lockFile.h"
#include "ops/vaultEntry.h"
#include "vault/vault.h"
#include "vault/vaultLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

const QString kOpenedByMessage = QStringLiteral("Datei bereits geöffnet von: ");

namespace {

using vaultlayout::kLockSuffix;
using vaultlayout::kTableName;

// A link to a folder is a folder entry on Windows and a file entry on POSIX;
// either way only the link goes.
void removeLink(const QString& path) {
    if (!QFile::remove(path))
        QDir().rmdir(path);
}

} // namespace

void deleteFolderTree(const QString& path) {
    if (isLinkEntry(path)) {
        removeLink(path);
        return;
    }
    if (!QFileInfo(path).isDir())
        return;
    QStringList entries;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext())
        entries << it.next();
    for (const QString& entry : entries) {
        if (isLinkEntry(entry))
            removeLink(entry);
        else if (QFileInfo(entry).isDir())
            deleteFolderTree(entry);
        else
            QFile::remove(entry);
    }
    QDir().rmdir(path);
}

namespace {

// Deletes one stored file under its own lock file, so that no open starts
// on it meanwhile. False (nothing deleted) when it is open; holder then
// names who opened it.
bool deleteUnlessOpen(const QString& path, QString* holder) {
    const TLockAttempt lock = acquireLockFile(path);
    if (!lock.acquired) {
        *holder = lock.userName;
        return false;
    }
    QFile::remove(path);
    releaseLockFile(path);
    return true;
}

class TTreeDeletion {
public:
    TTreeDeletion(const TVault& vault, TDeleteReport& report)
        : FRoot(vault.root()), FKey(vault.sessionKey()), FReport(report) {}

    // Deletes the vault folder at folder (ending in "/") with everything
    // below it but open stored files; true when it went whole.
    bool folder(const QString& folder, const QString& shown) {
        TLookupTable table;
        table.load(folder + kTableName);
        QSet<QString> kept;
        QStringList lockFiles;
        QStringList entries;
        QDirIterator it(folder,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            entries << it.fileName();
        }
        for (const QString& entry : entries) {
            const QString full = folder + entry;
            if (entry == kTableName)
                continue; // last, with what stays
            if (isLinkEntry(full)) {
                removeLink(full);
            } else if (QFileInfo(full).isDir()) {
                if (isTenDigitStorageName(entry)) {
                    if (!this->folder(full + QLatin1Char('/'),
                                      shown + nameOf(table, entry) + QLatin1Char('/')))
                        kept.insert(entry);
                } else {
                    deleteFolderTree(full);
                }
            } else if (vaultlayout::isStoredFileLockName(entry)) {
                lockFiles << entry; // after the files: an open file keeps its lock
            } else if (isTenDigitStorageName(entry)) {
                QString holder;
                if (!deleteUnlessOpen(full, &holder)) {
                    kept.insert(entry);
                    FReport.leftOpen << shown + nameOf(table, entry) + QStringLiteral(": ") +
                                            kOpenedByMessage + holder;
                }
            } else {
                QFile::remove(full);
            }
        }
        for (const QString& lock : lockFiles)
            if (!kept.contains(lock.chopped(kLockSuffix.size())))
                QFile::remove(folder + lock);
        if (kept.isEmpty()) {
            QFile::remove(folder + kTableName);
            QDir().rmdir(folder); // what cannot be deleted stays, unlisted
            return true;
        }
        // The lines of what stays, so that it can still be reached.
        table.update(
            folder,
            [&](TLookupTable& t) {
                for (qsizetype i = t.count() - 1; i >= 0; --i)
                    if (!kept.contains(t.storageNameAt(i)))
                        t.removeStorage(t.storageNameAt(i));
            },
            FRoot, TLookupTable::Leftovers::Kept);
        return false;
    }

private:
    QString nameOf(const TLookupTable& table, const QString& storage) const {
        const qsizetype i = table.indexOfStorage(storage);
        const QString name = i < 0 ? QString() : table.displayNameAt(i, FKey);
        return name.isEmpty() ? storage : name;
    }

    QString FRoot;
    QByteArray FKey;
    TDeleteReport& FReport;
};

} // namespace

TDeleteReport deleteStoredEntries(TVault& vault, const QStringList& storageNames) {
    const auto writing = vault.beginWriting();
    vault.loadLookup();
    TDeleteReport report;
    for (const QString& storage : storageNames) {
        if (storage.isEmpty() || vault.lookup().sealedNameOf(storage).isEmpty())
            continue;
        QString name;
        vault.displayNameOf(storage, name);
        const QString path = entryPathOf(vault, storage);
        if (!path.isEmpty()) {
            if (isLinkEntry(path)) {
                deleteFolderTree(path);
            } else if (QFileInfo(path).isDir()) {
                if (!TTreeDeletion(vault, report)
                         .folder(path + QLatin1Char('/'), name + QLatin1Char('/')))
                    continue; // an open file stays below it: so does its line
            } else if (QFileInfo::exists(path)) {
                QString holder;
                if (!deleteUnlessOpen(path, &holder)) {
                    report.leftOpen << name + QStringLiteral(": ") + kOpenedByMessage + holder;
                    continue;
                }
            }
        }
        vault.removeEntry(storage);
        ++report.removed;
    }
    return report;
}
