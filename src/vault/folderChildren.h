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
#include <vector>

enum class TChildKind {
    File,    // a regular file under the storage name
    Folder,  // a folder under the storage name
    Missing, // nothing there, or something that is neither (a link is never followed)
};

struct TFolderChild {
    TChildKind kind = TChildKind::Missing;
    QString storage;     // ten digits: only such lines are entries
    QString sealed;      // the line's sealed name
    QString displayName; // "" when the sealed name does not unseal under the key
    // An earlier entry has the same storage name: that one names the file.
    bool repeated = false;
};

// What is on disk under path, without following a link.
TChildKind childKindAt(const QString& path);

// Walks the entries of table (the table of the vault folder folderPath,
// ending in "/") in table order. The table must outlive the iterator; its
// lines may get other sealed names meanwhile (renameStorage), nothing else.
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

// One child met by walkVaultTree.
struct TWalkStep {
    // The display names of the folders from the walk's start down to the
    // child's folder (empty in the start folder).
    const QStringList& displayPath;
    // The storage names of the same folders.
    const QStringList& storagePath;
    // The vault folder that holds the child, ending in "/".
    const QString& folderPath;
    const TFolderChild& child;
};

// Puts the children of one folder in the order in which the walk visits
// them (table order when none is given).
using TChildOrder = std::function<void(std::vector<TFolderChild>&)>;

// Walks the vault folder folderPath: visits the children that are ours to
// show (the first entry of a storage name, unsealing under key, a file or a
// folder on disk) in the order order gives, and for a folder child for
// which visit returns true, walks that folder at once before the next
// child. Each folder's table is read once, when the walk reaches it; a
// table that cannot be read has no children. What visit raises ends the
// walk.
void walkVaultTree(const QString& folderPath, const QByteArray& key,
                   const std::function<bool(const TWalkStep& step)>& visit,
                   const TChildOrder& order = {});

// A child order for walkVaultTree: the files of a folder before its
// folders, each in table order.
void filesBeforeFolders(std::vector<TFolderChild>& children);
