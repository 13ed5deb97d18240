#include "vault/vault.h"

#include "base/error.h"
#include "crypto/securityUnit.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
const QString kLookupName = QStringLiteral("lookup");
const QString kDecryptCaption = QStringLiteral("Entschlüsseln ");
} // namespace

TVault::TVault(TUserInterface* ui) : FUi(ui) {
    // A seed that differs between runs: the clock mixed with the system's entropy.
    FRandom.seed(quint32(QDateTime::currentMSecsSinceEpoch()) ^
                 QRandomGenerator::system()->generate());
}

QByteArray TVault::sessionKey() const {
    if (FKey.isEmpty() || FKeyPassword != FPassword) {
        FKey = deriveKey(FPassword);
        FKeyPassword = FPassword;
    }
    return FKey;
}

QString TVault::currentFolderPath() const {
    QString path = sMainFolder;
    for (const QString& part : pathParts)
        path += part + QLatin1Char('/');
    return path;
}

QString TVault::currentDisplayPath() const {
    QString path;
    for (const QString& part : lookupRealPath)
        path += part + QLatin1Char('/');
    return path;
}

void TVault::loadLookup() {
    lookup.load(currentFolderPath() + kLookupName);
}

void TVault::saveLookup() {
    lookup.save(currentFolderPath() + kLookupName);
}

QString TVault::randomStorageName() {
    static const char kDigits[] = "1234567890";
    QString name(10, Qt::Uninitialized);
    for (QChar& c : name)
        c = QLatin1Char(kDigits[FRandom.bounded(10)]);
    return name;
}

QString TVault::newStorageName(const TLookupTable& table) {
    QString name;
    do
        name = randomStorageName();
    while (table.storageNameExists(name));
    return name;
}

QString TVault::storageNameOf(const QString& displayName) const {
    return lookup.storageNameOf(displayName, sessionKey());
}

QString TVault::storageNameForSealed(const QString& sealed) const {
    return lookup.storageNameForSealed(sealed);
}

QString TVault::storageNameOnDisk(const QString& displayName, bool wantFolder) const {
    const QByteArray key = sessionKey();
    const QString base = currentFolderPath();
    for (qsizetype i = 0; i < lookup.count(); ++i) {
        if (lookup.displayNameAt(i, key) != displayName)
            continue;
        const QFileInfo info(base + lookup.storageNameAt(i));
        if (wantFolder ? info.isDir() : info.isFile())
            return lookup.storageNameAt(i);
    }
    return {};
}

QString TVault::folderStorageNameOf(const QString& displayName) const {
    return storageNameOnDisk(displayName, true);
}

QString TVault::fileStorageNameOf(const QString& displayName) const {
    return storageNameOnDisk(displayName, false);
}

void TVault::displayNameOf(const QString& storageName, QString& displayName) const {
    const qsizetype i = lookup.indexOfStorage(storageName);
    if (i >= 0 && !lookup.sealedNameAt(i).isEmpty())
        displayName = lookup.displayNameAt(i, sessionKey());
}

QString TVault::sealName(const QString& displayName) const {
    return sealText(displayName, sessionKey());
}

void TVault::enterFolder(const QString& storageName) {
    QString display;
    displayNameOf(storageName, display);
    pathParts.append(storageName);
    lookupRealPath.append(display);
}

void TVault::leaveFolder() {
    if (!pathParts.isEmpty()) {
        pathParts.removeLast();
        lookupRealPath.removeLast();
    }
    loadLookup();
}

void TVault::saveFolderPosition() {
    oldPathParts = pathParts;
    oldRealPath = lookupRealPath;
}

void TVault::restoreFolderPosition() {
    pathParts = oldPathParts;
    lookupRealPath = oldRealPath;
    loadLookup();
}

QString TVault::createFolder(const QString& foldername, bool showData) {
    struct RebuildOnExit {
        const TVault& vault;
        bool active;
        ~RebuildOnExit() {
            if (active && vault.rebuildFileList)
                vault.rebuildFileList();
        }
    } rebuild{*this, showData};

    loadLookup();
    const QString base = currentFolderPath();
    // A stored file of the same name does not count: a folder is made beside it
    // once, and found again afterwards.
    if (!folderStorageNameOf(foldername).isEmpty())
        return {};
    const QString sealed = sealName(foldername);
    const QString n = lookup.addEntry(
        base, sealed, [this] { return randomStorageName(); }, TLookupTable::EntryKind::Folder);
    return n.isEmpty() ? QString() : sealed;
}

QString TVault::addEntry(const QString& sealed) {
    return lookup.addEntry(currentFolderPath(), sealed, [this] { return randomStorageName(); });
}

void TVault::removeEntry(const QString& storage) {
    lookup.removeEntry(currentFolderPath(), storage);
}

void TVault::encryptFileToVault(const QString& plainPath, const QString& vaultPath,
                                const QString& caption) {
    vaultfile::encryptFile(plainPath, vaultPath, sessionKey(), progress(caption));
}

void TVault::encryptFileToVault(platform::TRawFile& plain, const QString& vaultPath,
                                const QString& caption) {
    vaultfile::encryptFile(plain, vaultPath, sessionKey(), progress(caption));
}

void TVault::decryptVaultFile(const QString& vaultPath, const QString& plainPath,
                              const QString& caption) {
    vaultfile::decryptFile(vaultPath, plainPath, sessionKey(), progress(caption));
}

void TVault::decryptVaultFileWithPassword(const QString& vaultPath, const QString& plainPath,
                                          const QString& caption, const QString& password) {
    vaultfile::decryptFile(vaultPath, plainPath, deriveKey(password), progress(caption));
}

void TVault::rekeyVaultFile(const QString& vaultPath, const QString& outputPath,
                            const QString& caption, const QString& newPassword) {
    vaultfile::rekeyFile(vaultPath, outputPath, sessionKey(),
                         newPassword.isEmpty() ? QByteArray() : deriveKey(newPassword),
                         progress(caption));
}

void TVault::exportVaultFile(const QString& vaultPath, const QString& plainPath) {
    decryptVaultFile(vaultPath, plainPath, kDecryptCaption);
}

void TVault::exportStoredFile(const QString& displayName, const QString& destinationFolder) {
    decryptVaultFile(currentFolderPath() + storageNameOf(displayName),
                     destinationFolder + displayName, kDecryptCaption);
}
