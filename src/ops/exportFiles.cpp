#include "ops/exportFiles.h"

#include "base/error.h"
#include "platform/paths.h"
#include "platform/privateFolder.h"
#include "vault/vault.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kDecryptCaption = QStringLiteral("Entschlüsseln ");

struct TReturnTo {
    TVault& vault;
    TFolderPosition position;
    ~TReturnTo() { vault.moveTo(position); }
};

// The stored files directly inside the current folder: storage name and
// display name of each file with a line in the table.
QList<QPair<QString, QString>> storedFilesHere(const TVault& vault) {
    QList<QPair<QString, QString>> files;
    QStringList entries;
    listFolderFiles(vault.currentFolderPath(), entries);
    for (const QString& entry : entries) {
        if (!isExistingFile(vault.currentFolderPath() + entry) ||
            vault.lookup().indexOfStorage(entry) < 0)
            continue;
        QString name;
        vault.displayNameOf(entry, name);
        if (!name.isEmpty())
            files.append({entry, name});
    }
    return files;
}

// A display name read from the vault, refused as a file name when it would
// leave the destination folder.
const QString& checkedName(const QString& name) {
    if (!platform::isSinglePlainName(name))
        throw EAppError(
            QStringLiteral("Der Name \"%1\" kann nicht als Dateiname verwendet werden.").arg(name));
    return name;
}

void makeFolder(const QString& folder) {
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw EAppError(
            apperror::cannotCreate(QDir::toNativeSeparators(folder),
                                   QStringLiteral("Der Ordner kann nicht angelegt werden.")));
}

} // namespace

int exportCurrentFolderTree(TVault& vault, const QString& destinationFolder) {
    const QString destination = withDelimiter(destinationFolder);
    makeFolder(destination);
    int count = 0;
    for (const auto& [storage, name] : storedFilesHere(vault)) {
        vault.decryptVaultFile(vault.currentFolderPath() + storage, destination + checkedName(name),
                               kDecryptCaption);
        ++count;
    }
    const TFolderPosition here = vault.position();
    for (qsizetype i = 0; i < vault.lookup().count(); ++i) {
        const QString storage = vault.lookup().storageNameAt(i);
        QString name;
        vault.displayNameOf(storage, name);
        if (name.isEmpty() || !QFileInfo(vault.currentFolderPath() + storage).isDir())
            continue;
        vault.enterFolder(storage);
        vault.loadLookup();
        count += exportCurrentFolderTree(vault, destination + checkedName(name));
        vault.moveTo(here);
    }
    return count;
}

int exportStoredFiles(TVault& vault, const QStringList& names, const QString& destinationFolder) {
    const QString destination = withDelimiter(destinationFolder);
    int count = 0;
    for (const QString& name : names) {
        const QString storage = vault.fileStorageNameOf(name);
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
    const QString storage = vault.folderStorageNameOf(folderDisplayName);
    if (storage.isEmpty())
        return 0;
    const TReturnTo back{vault, vault.position()};
    vault.enterFolder(storage);
    vault.loadLookup();
    const QString destination =
        withDelimiter(destinationParent) + checkedName(folderDisplayName) + QLatin1Char('/');
    int count = 0;
    for (const auto& [entry, name] : storedFilesHere(vault)) {
        if (count == 0)
            makeFolder(destination);
        vault.decryptVaultFile(vault.currentFolderPath() + entry, destination + checkedName(name),
                               kDecryptCaption);
        ++count;
    }
    return count;
}

int exportFolderTree(TVault& vault, const QString& folderDisplayName,
                     const QString& destinationParent) {
    const QString storage = vault.folderStorageNameOf(folderDisplayName);
    if (storage.isEmpty())
        return 0;
    const TReturnTo back{vault, vault.position()};
    vault.enterFolder(storage);
    vault.loadLookup();
    return exportCurrentFolderTree(vault, withDelimiter(destinationParent) +
                                              checkedName(folderDisplayName));
}
