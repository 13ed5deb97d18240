#include "ops/deleteEntries.h"

#include "ops/vaultEntry.h"
#include "vault/vault.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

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

int deleteStoredEntries(TVault& vault, const QStringList& storageNames) {
    vault.loadLookup();
    int removed = 0;
    for (const QString& storage : storageNames) {
        if (storage.isEmpty() || vault.lookup().sealedNameOf(storage).isEmpty())
            continue;
        const QString path = entryPathOf(vault, storage);
        if (!path.isEmpty()) {
            if (isLinkEntry(path) || QFileInfo(path).isDir())
                deleteFolderTree(path);
            else if (QFileInfo::exists(path))
                QFile::remove(path);
        }
        vault.removeEntry(storage);
        ++removed;
    }
    return removed;
}
