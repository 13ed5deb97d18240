// The folder trees that imports read from the ordinary file system: one
// walk shared by dropped folders, the folder dialog and the command line.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A folder of a source tree and the vault folders it is imported into.
struct TSourceFolder {
    QString path;           // the folder on disk, without a delimiter at the end
    QStringList components; // vault folders below the target: the tree's root name, then the rest
};

// The folder root and every folder below it, parents before children and
// the children of one folder together (root, root/A, root/B, root/A/C).
// Each folder's components are the root's own name followed by the path
// below root: only the leading root path is taken off. A root without a
// name of its own (a drive or the file system's root) adds no component.
// Hidden and system folders and links to folders are left out with
// everything below them.
QList<TSourceFolder> sourceFolderTree(const QString& root);

// The files directly inside folder (full paths, hidden ones included) and
// the full paths of entries whose names cannot be read back, which an
// import must name instead of passing over.
struct TSourceFiles {
    QStringList paths;
    QStringList unreadable;
};
TSourceFiles listSourceFiles(const QString& folder);

// Appends every sub-folder below folder to out: each folder's own children
// together, parents before children; hidden and system folders are skipped
// with everything below them.
void collectSubfolders(const QString& folder, QStringList& out);

// Clears out and fills it with the pieces of text between delimiters; a
// delimiter at the end gives a last empty piece, an empty text no piece.
void splitText(QChar delimiter, const QString& text, QStringList& out);
