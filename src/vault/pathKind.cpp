#include "vault/pathKind.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

QString withDelimiter(const QString& path) {
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))
               ? path
               : path + QLatin1Char('/');
}

QString withoutDelimiter(const QString& path) {
    qsizetype n = path.size();
    while (n > 1 && path[n - 1] == QLatin1Char('/'))
        --n;
    return path.left(n);
}

bool isExistingFile(const QString& path) {
    if (path.isEmpty())
        return false;
    // isDir() reads the entry once; exists() then answers from what was read.
    const QFileInfo info(path);
    return !info.isDir() && info.exists();
}

QString buildFolderPath(const QString& base, const QStringList& parts, bool create) {
    QString path = withDelimiter(base);
    for (const QString& part : parts)
        path = withDelimiter(path + part);
    if (create)
        QDir().mkpath(path); // failures show as a path that names nothing
    return path;
}

int pathKind(const QString& path) {
    int kind = pathkind::Nothing;
    if (isExistingFile(path))
        kind = pathkind::File;
    if (!path.isEmpty() && QFileInfo(path).isDir())
        kind = pathkind::Folder;
    return kind;
}

void listSubfolders(const QString& folder, QStringList& out) {
    if (folder.isEmpty())
        return;
    const QString base = withDelimiter(folder);
    // Without QDir::Hidden and QDir::System those folders are not listed.
    QDirIterator it(base, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        out.append(base + it.fileName());
    }
}
