/*
 * Pairs each line of a folder's table with what the disk holds under its storage name, and walks a
 * folder tree depth-first on that pairing. The iterator reads one table entry per call and checks
 * the disk only then. The walk loads each folder's table once, keeps the children worth showing,
 * orders them, and enters a folder child as soon as visit accepts it, pushing and popping its
 * names on the shared path lists.
 */
#include "vault/folderChildren.h"

#include "vault/vaultLayout.h"

#include <QFileInfo>

#include <algorithm>

TChildKind childKindAt(const QString& path) {
    // QFileInfo's exists and isDir follow a link, so the symlink test comes first; a link to a
    // folder would otherwise count as Folder.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.exists())
        return TChildKind::Missing;
    if (info.isDir())
        return TChildKind::Folder;
    return info.isFile() ? TChildKind::File : TChildKind::Missing;
}

TFolderChildren::TFolderChildren(const TLookupTable& table, const QString& folderPath,
                                 const QByteArray& key)
    : FTable(table), FFolderPath(folderPath), FKey(key) {}

bool TFolderChildren::next(TFolderChild* child) {
    if (FIndex >= FTable.count())
        return false;
    const qsizetype i = FIndex++;
    child->storage = FTable.storageNameAt(i);
    child->sealed = FTable.sealedNameAt(i);
    child->displayName = FTable.displayNameAt(i, FKey);
    child->kind = childKindAt(FFolderPath + child->storage);
    // Only the first entry of a storage name is its own index; every later line with that name is
    // marked repeated.
    child->repeated = FTable.indexOfStorage(child->storage) != i;
    return true;
}

void filesBeforeFolders(std::vector<TFolderChild>& children) {
    // stable_partition keeps table order among the files and among the folders.
    std::stable_partition(children.begin(), children.end(),
                          [](const TFolderChild& c) { return c.kind == TChildKind::File; });
}

namespace {

void walkFolder(const QString& folderPath, const QByteArray& key, QStringList& displayPath,
                QStringList& storagePath, const std::function<bool(const TWalkStep&)>& visit,
                const TChildOrder& order) {
    TLookupTable table;
    table.load(vaultlayout::tablePathOf(folderPath));
    std::vector<TFolderChild> children;
    TFolderChildren it(table, folderPath, key);
    for (TFolderChild child; it.next(&child);)
        if (!child.repeated && !child.displayName.isEmpty() && child.kind != TChildKind::Missing)
            children.push_back(child);
    if (order)
        order(children);
    for (const TFolderChild& child : children) {
        // A false from visit, or a child that is no folder, skips the descent and goes on to the
        // next child.
        if (!visit({displayPath, storagePath, folderPath, child}) ||
            child.kind != TChildKind::Folder)
            continue;
        displayPath.append(child.displayName);
        storagePath.append(child.storage);
        walkFolder(folderPath + child.storage + QLatin1Char('/'), key, displayPath, storagePath,
                   visit, order);
        // Popped after the recursion so the lists name this folder again for the siblings that
        // follow.
        displayPath.removeLast();
        storagePath.removeLast();
    }
}

} // namespace

void walkVaultTree(const QString& folderPath, const QByteArray& key,
                   const std::function<bool(const TWalkStep& step)>& visit,
                   const TChildOrder& order) {
    QStringList displayPath;
    QStringList storagePath;
    walkFolder(folderPath, key, displayPath, storagePath, visit, order);
}
