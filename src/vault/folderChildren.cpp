#include "vault/folderChildren.h"

#include "vault/vaultLayout.h"

#include <QFileInfo>

TChildKind childKindAt(const QString& path) {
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
    while (FIndex < FTable.count()) {
        const qsizetype i = FIndex++;
        const QString storage = FTable.storageNameAt(i);
        if (!isTenDigitStorageName(storage))
            continue;
        child->storage = storage;
        child->displayName = FTable.displayNameAt(i, FKey);
        child->kind = childKindAt(FFolderPath + storage);
        return true;
    }
    return false;
}

namespace {

void walkFolder(
    const QString& folderPath, const QByteArray& key, QStringList& displayPath,
    const std::function<bool(const QStringList&, const QString&, const TFolderChild&)>& visit) {
    TLookupTable table;
    table.load(vaultlayout::tablePathOf(folderPath));
    TFolderChildren children(table, folderPath, key);
    TFolderChild child;
    while (children.next(&child)) {
        if (!visit(displayPath, folderPath, child) || child.kind != TChildKind::Folder)
            continue;
        displayPath.append(child.displayName);
        walkFolder(folderPath + child.storage + QLatin1Char('/'), key, displayPath, visit);
        displayPath.removeLast();
    }
}

} // namespace

void walkVaultTree(
    const QString& folderPath, const QByteArray& key,
    const std::function<bool(const QStringList& displayPath, const QString& childFolderPath,
                             const TFolderChild& child)>& visit) {
    QStringList displayPath;
    walkFolder(folderPath, key, displayPath, visit);
}
