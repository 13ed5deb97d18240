/*
 * Decrypts stored files into plain folders: either named files of the current folder, or whole
 * folders walked with walkVaultTree through exportFolder. Every display name passes checkedName
 * before it becomes part of a path, so a name that is not a single plain file name stops the
 * export with an error. The wholeTree flag decides whether the walk descends and whether empty
 * folders are made.
 */
#include "ops/exportFiles.h"

#include "base/error.h"
#include "platform/paths.h"
#include "platform/privateFolder.h"
#include "vault/folderChildren.h"
#include "vault/vault.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kDecryptCaption = QStringLiteral("Entschlüsseln ");

// A display name read from the vault, refused as a file name when it would
// leave the destination folder.
const QString& checkedName(const QString& name) {
    if (!platform::isSinglePlainName(name))
        throw EAppError(
            QStringLiteral("Der Name \"%1\" kann nicht als Dateiname verwendet werden.").arg(name));
    return name;
}

void makeFolder(const QString& folder) {
    // mkpath succeeds for a folder already there; the isDir check refuses a path that ends up
    // being no folder.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw EAppError(
            apperror::cannotCreate(QDir::toNativeSeparators(folder),
                                   QStringLiteral("Der Ordner kann nicht angelegt werden.")));
}

// The path (ending in "/") of the folder named displayName in the vault's
// current folder; "" when there is none (a link is none either).
QString childFolderPath(const TVault& vault, const QString& displayName) {
    // Without the empty-storage check the path would be the current folder itself.
    const QString storage = vault.folderStorageNameOf(displayName);
    const QString path = vault.currentFolderPath() + storage;
    if (storage.isEmpty() || childKindAt(path) != TChildKind::Folder)
        return {};
    return path + QLatin1Char('/');
}

// Decrypts the stored files of the vault folder folderPath into
// destination (ending in "/"), made before the first file, and with
// wholeTree those of its folders, depth first, into folders of their names,
// each made when the walk reaches it; returns how many files were written.
int exportFolder(TVault& vault, const QString& folderPath, const QString& destination,
                 bool wholeTree) {
    int count = 0;
    walkVaultTree(
        folderPath, vault.sessionKey(),
        [&](const TWalkStep& step) {
            // For destination "D/" and a step whose displayPath is ["a", "b"], files land in
            // "D/a/b/".
            QString here = destination;
            for (const QString& folder : step.displayPath)
                here += folder + QLatin1Char('/');
            if (step.child.kind == TChildKind::Folder) {
                // With wholeTree each folder is made when reached, so empty ones appear too, and
                // returning true lets the walk enter it; otherwise it is skipped.
                if (wholeTree)
                    makeFolder(here + checkedName(step.child.displayName) + QLatin1Char('/'));
                return wholeTree;
            }
            // Without wholeTree only the top folder is needed, made just before the first file, so
            // a folder with no files makes none.
            if (count == 0 && !wholeTree)
                makeFolder(here);
            vault.decryptVaultFile(step.folderPath + step.child.storage,
                                   here + checkedName(step.child.displayName), kDecryptCaption);
            ++count;
            return false;
        },
        filesBeforeFolders);
    return count;
}

} // namespace

int exportCurrentFolderTree(TVault& vault, const QString& destinationFolder) {
    const QString destination = withDelimiter(destinationFolder);
    // Made up front, so an empty current folder still leaves the destination folder.
    makeFolder(destination);
    return exportFolder(vault, vault.currentFolderPath(), destination, true);
}

int exportStoredFiles(TVault& vault, const QStringList& names, const QString& destinationFolder) {
    const QString destination = withDelimiter(destinationFolder);
    int count = 0;
    for (const QString& name : names) {
        const QString storage = vault.fileStorageNameOf(name);
        // Names that are no stored file are skipped, not refused, and not counted.
        if (storage.isEmpty())
            continue;
        vault.decryptVaultFile(vault.currentFolderPath() + storage, destination + checkedName(name),
                               kDecryptCaption);
        ++count;
    }
    return count;
}

int exportStoredFilesInto(TVault& vault, const QStringList& names,
                          platform::TPrivateFolder& folder) {
    int count = 0;
    for (const QString& name : names) {
        const QString storage = vault.fileStorageNameOf(name);
        if (storage.isEmpty())
            continue;
        QString reason;
        // A file that cannot be created raises, naming the folder path and the name.
        const auto plain = folder.createFile(checkedName(name), &reason);
        if (!plain)
            throw EAppError(apperror::cannotCreate(folder.path() + name, reason));
        vault.decryptVaultFile(vault.currentFolderPath() + storage, *plain, kDecryptCaption);
        ++count;
    }
    return count;
}

int exportFolderFiles(TVault& vault, const QString& folderDisplayName,
                      const QString& destinationParent) {
    const QString folderPath = childFolderPath(vault, folderDisplayName);
    if (folderPath.isEmpty())
        return 0;
    // Only the path is built here; exportFolder makes it with the first file.
    const QString destination =
        withDelimiter(destinationParent) + checkedName(folderDisplayName) + QLatin1Char('/');
    return exportFolder(vault, folderPath, destination, false);
}

int exportFolderTree(TVault& vault, const QString& folderDisplayName,
                     const QString& destinationParent) {
    const QString folderPath = childFolderPath(vault, folderDisplayName);
    if (folderPath.isEmpty())
        return 0;
    const QString destination =
        withDelimiter(withDelimiter(destinationParent) + checkedName(folderDisplayName));
    makeFolder(destination);
    return exportFolder(vault, folderPath, destination, true);
}
