// The children of a vault folder as its table and the disk show them
// together: an iterator over the entries of a folder's table with their
// kind on disk, storage name and display name, and a walk through a folder
// tree on it.
#pragma once

#include "vault/lookupTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

enum class TChildKind {
    File,    // a regular file under the storage name
    Folder,  // a folder under the storage name
    Missing, // nothing there, or something that is neither (a link is never followed)
};

struct TFolderChild {
    TChildKind kind = TChildKind::Missing;
    QString storage;     // ten digits: only such lines are entries
    QString displayName; // "" when the sealed name does not unseal under the key
};

// What is on disk under path, without following a link.
TChildKind childKindAt(const QString& path);

// Walks the entries of table (the table of the vault folder folderPath,
// ending in "/") in table order. The table must outlive the iterator and
// stay unchanged meanwhile.
class TFolderChildren {
public:
    TFolderChildren(const TLookupTable& table, const QString& folderPath, const QByteArray& key);
    // The next child; false after the last one.
    bool next(TFolderChild* child);

private:
    const TLookupTable& FTable;
    QString FFolderPath;
    QByteArray FKey;
    qsizetype FIndex = 0;
};

// Visits the children of the vault folder folderPath and, depth first, of
// every child folder for which visit returns true. visit gets the display
// names of the folders from folderPath down to the child's folder, the
// child's folder path (ending in "/") and the child. Each folder's table is
// read once, when the walk reaches it; a table that cannot be read has no
// children.
void walkVaultTree(
    const QString& folderPath, const QByteArray& key,
    const std::function<bool(const QStringList& displayPath, const QString& childFolderPath,
                             const TFolderChild& child)>& visit);
