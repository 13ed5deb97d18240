#include "app/workFolders.h"

#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Deletes every entry directly in folder that is not a folder (a link to a
// folder counts as a file here and goes as a link). folderOf is asked again
// for every file, as the per-user folder is re-created on demand.
template <class FolderOf> void deleteFolderFiles(FolderOf folderOf) {
    const QString folder = folderOf();
    QStringList victims;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isDir() || info.isSymLink())
            victims << info.fileName();
    }
    for (const QString& name : victims)
        QFile::remove(withDelimiter(folderOf()) + name); // failures are skipped
}

} // namespace

bool createPrivateFolder(const QString& path) {
    QDir dir;
    if (!QFileInfo(path).isDir()) {
        dir.mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
    }
    return QFileInfo(path).isDir();
}

QString tempWorkFolder() {
    QString t = qEnvironmentVariable("TEMP");
#ifndef Q_OS_WIN
    if (t.isEmpty())
        t = qEnvironmentVariable("TMPDIR");
    if (t.isEmpty())
        t = QStringLiteral("/tmp");
#endif
    const QString path = withDelimiter(t) + QStringLiteral("tresorix/");
    createPrivateFolder(path);
    return path;
}

void clearWorkCopies(bool useTempFolder, const QString& mainFolder) {
    if (useTempFolder)
        deleteFolderFiles([] { return tempWorkFolder(); });
    else
        deleteFolderFiles([&] { return withDelimiter(mainFolder) + QStringLiteral("temp/"); });
}

void clearImportFolder(const QString& mainFolder) {
    deleteFolderFiles([&] { return withDelimiter(mainFolder) + QStringLiteral("import/"); });
}
