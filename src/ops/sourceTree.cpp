/*
 * Walks an import source. sourceFolderTree lists the root and every folder below it through the
 * recursive collectSubfolders, and turns each path below the root into vault folder components
 * with splitText. listSourceFiles lists one folder's files and its unreadable names.
 */
#include "ops/sourceTree.h"

#include "platform/paths.h"

#include <QFileInfo>

QList<TSourceFolder> sourceFolderTree(const QString& root) {
    // Without the trailing delimiter, mid(top.size()) cuts off exactly the root: with root
    // "/u/Fotos/", "/u/Fotos/2024/Mai" leaves "/2024/Mai".
    const QString top = withoutDelimiter(root);
    QStringList folders{top};
    collectSubfolders(top, folders);
    const QString rootName = QFileInfo(top).fileName();
    QList<TSourceFolder> tree;
    tree.reserve(folders.size());
    for (const QString& folder : folders) {
        QStringList below;
        splitText(QLatin1Char('/'), folder.mid(top.size()), below);
        // "/2024/Mai" splits into "", "2024", "Mai"; dropping the empty piece gives components
        // "Fotos", "2024", "Mai". The root itself leaves "" and so gets no piece.
        below.removeAll(QString());
        TSourceFolder entry{folder, {}};
        if (!rootName.isEmpty())
            entry.components << rootName;
        entry.components << below;
        tree << entry;
    }
    return tree;
}

TSourceFiles listSourceFiles(const QString& folder) {
    TSourceFiles files;
    QStringList names;
    listFolderFiles(folder, names);
    for (const QString& name : names)
        files.paths << withDelimiter(folder) + name;
    for (const QString& name : listUndecodableNames(folder))
        files.unreadable << withDelimiter(folder) + name;
    return files;
}

void collectSubfolders(const QString& folder, QStringList& out) {
    QStringList found;
    listSubfolders(folder, found); // plain folders only: no hidden ones, no links
    out.append(found);
    // All children are appended before any is descended into, so siblings stay together.
    for (const QString& sub : found)
        collectSubfolders(sub, out);
}

void splitText(QChar delimiter, const QString& text, QStringList& out) {
    out.clear();
    if (text.isEmpty())
        return;
    out = text.split(delimiter, Qt::KeepEmptyParts);
}
