/*
 * Implements the Windows side of the path helpers with Qt directory iterators and the user's
 * environment variables. Listings read the folder once each. The system-folder test compares a
 * folder's resolved path with the program-files and Windows folders named in the environment.
 */
#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

// Names on Windows are UTF-16 and always read back as they are.
QStringList listUndecodableNames(const QString&) {
    return {};
}

QString perUserWorkFolderPath() {
    // TEMP lies in the user's own profile.
    return withDelimiter(qEnvironmentVariable("TEMP")) + QStringLiteral("tresorix/");
}

QString perUserStateFolderPath() {
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (local.isEmpty())
        return perUserWorkFolderPath();
    // Converting LOCALAPPDATA's backslashes keeps "/" as the delimiter in the result.
    return withDelimiter(QDir::fromNativeSeparators(local)) + QStringLiteral("tresorix/");
}

bool isSystemFolder(const QString& folder) {
    // The canonical path is empty for a folder that does not exist, so such a folder counts as a
    // system folder.
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return true;
    // Variables that are not set are skipped.
    for (const char* variable :
         {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"}) {
        const QString system = QDir::fromNativeSeparators(qEnvironmentVariable(variable));
        // The comparison ignores case, as Windows paths do. The delimiter keeps "C:/Program Files
        // Extra" from matching "C:/Program Files".
        if (!system.isEmpty() && (real.compare(system, Qt::CaseInsensitive) == 0 ||
                                  real.startsWith(withDelimiter(system), Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

void listSubfolders(const QString& folder, QStringList& out) {
    if (folder.isEmpty())
        return;
    // Built once so that each result is base + name.
    const QString base = withDelimiter(folder);
    // Without QDir::Hidden and QDir::System those folders are not listed;
    // links to folders are not plain folders either (a link back up the tree
    // would make a walk over sub-folders endless).
    QDirIterator it(base, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        out.append(base + it.fileName());
    }
}

void listFilesAndFolders(const QString& folder, QStringList& files, QStringList& folders) {
    if (folder.isEmpty())
        return;
    QDirIterator it(withDelimiter(folder),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        // Taken from the iterator, so no second look at the entry is needed.
        const QFileInfo info = it.fileInfo();
        // isDir follows links, so a link to a folder lands in folders. Folders marked hidden are
        // left out, while hidden files are kept.
        if (!info.isDir())
            files.append(info.fileName());
        else if (!info.isHidden())
            folders.append(info.fileName());
    }
}

void listFolderFiles(const QString& folder, QStringList& names) {
    // QDir::Files without NoSymLinks also lists links to files.
    QDirIterator it(withDelimiter(folder), QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
}

void listFolderFilesContaining(const QString& folder, QLatin1StringView part, QStringList& names) {
    QDirIterator it(withDelimiter(folder), QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        // The match is case-sensitive and is made on the name after the iterator has read it.
        if (it.fileName().contains(part))
            names.append(it.fileName());
    }
}
