#include "platform/paths.h"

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

PathKind pathKind(const QString& path) {
    if (path.isEmpty())
        return PathKind::Nothing;
    // One look at the entry answers both tests; the folder test wins.
    const QFileInfo info(path);
    if (info.isDir())
        return PathKind::Folder;
    return info.exists() ? PathKind::File : PathKind::Nothing;
}

bool entryExists(const QString& path) {
    const QFileInfo info(path);
    return info.isSymLink() || info.exists();
}

qint64 fileSize(const QString& path) {
    // A folder's own entry counts as 0 bytes, on every platform.
    const QFileInfo info(path);
    return info.exists() && !info.isDir() ? info.size() : 0;
}

QStringList listEntryNames(const QString& folder) {
    QStringList names;
    QDirIterator it(withDelimiter(folder),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    return names;
}
