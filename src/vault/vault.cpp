/*
 * Implements TVault: it keeps the root, the folder position and the current folder's lookup table,
 * derives and caches the session key from the password, and sends name translation, folder
 * creation and file work through them. Every table change and every encryption first calls
 * beginWriting, which takes the writer's pass on the root. Below the root, beginWriting also
 * checks that the current folder's line in the parent table still unseals under the session key.
 * The lookup table is swapped between FLookup and FLeftLookup as the position changes, and file
 * content is handled by vaultfile with a TProgress built from the UI.
 */
#include "vault/vault.h"

#include "base/error.h"
#include "crypto/securityUnit.h"
#include "vault/entryName.h"
#include "vault/passwordChangeLock.h"
#include "vault/vaultFile.h"
#include "vault/vaultLayout.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
// Progress caption shared by exportVaultFile and exportStoredFile.
const QString kDecryptCaption = QStringLiteral("Entschlüsseln ");
} // namespace

TVault::TVault(TUserInterface* ui) : FUi(ui) {
    // A seed that differs between runs: the clock mixed with the system's entropy.
    FRandom.seed(quint32(QDateTime::currentMSecsSinceEpoch()) ^
                 QRandomGenerator::system()->generate());
}

// The key lives in mutable members so that const callers can derive it lazily. It is derived again
// when nothing is cached or when FPassword differs from the password it came from. The comparison
// is by value, so setting the same password again keeps the cached key.
QByteArray TVault::sessionKey() const {
    if (FKey.isEmpty() || FKeyPassword != FPassword) {
        FKey = deriveKey(FPassword);
        FKeyPassword = FPassword;
    }
    return FKey;
}

// Each storage name is appended with a trailing slash, so the result ends in '/': root '/v/' with
// storage names [A, B] gives '/v/A/B/', and an empty position gives the root itself.
QString TVault::folderPathAt(const TFolderPosition& position) const {
    QString path = FRoot;
    for (const QString& part : position.storageNames)
        path += part + QLatin1Char('/');
    return path;
}

// Built only from display names and relative to the root: at the root it is empty, and ['Docs',
// 'Old'] gives 'Docs/Old/'.
QString TVault::currentDisplayPath() const {
    QString path;
    for (const QString& part : FPosition.displayNames)
        path += part + QLatin1Char('/');
    return path;
}

void TVault::loadLookup() {
    const QString path = vaultlayout::tablePathOf(currentFolderPath());
    // The table of another folder is kept as the one left; the one left
    // before, when it is of this folder, comes back (load reads it again
    // when it changed).
    if (FLookup.diskPath() != path)
        FLookup.swapContent(FLeftLookup);
    FLookup.load(path);
}

// The writer's pass is held across the whole table transaction. The lambda supplies candidate
// storage names on demand, and the line is marked as a file entry.
QString TVault::addEntry(const QString& sealed) {
    const auto writing = beginWriting();
    return FLookup.addEntry(
        currentFolderPath(), sealed, [this] { return randomStorageName(); },
        TLookupTable::EntryKind::File, FRoot);
}

void TVault::removeEntry(const QString& storage) {
    const auto writing = beginWriting();
    FLookup.removeEntry(currentFolderPath(), storage, FRoot);
}

// outcome starts at Gone and keeps that value unless the callback finds the line. If the sealed
// name is held by a different storage name, the result is NameInUse and nothing is renamed. If it
// is already held by storage itself, the rename still runs. Leftovers are kept for this change.
TVault::Renamed TVault::replaceSealedName(const QString& storage, const QString& sealed) {
    const auto writing = beginWriting();
    Renamed outcome = Renamed::Gone;
    FLookup.update(
        currentFolderPath(),
        [&](TLookupTable& table) {
            const QString holder = table.storageNameForSealed(sealed);
            if (!holder.isEmpty() && holder != storage)
                outcome = Renamed::NameInUse;
            else if (table.renameStorage(storage, sealed))
                outcome = Renamed::Done;
        },
        FRoot, TLookupTable::Leftovers::Kept);
    return outcome;
}

std::unique_ptr<TLookupTable::TTransaction>
TVault::beginTableChange(TLookupTable* other, const QString& otherFolder,
                         TLookupTable::Leftovers leftovers) {
    // beginWriting runs first, so its password-change errors are raised before any transaction is
    // built; the current folder's table is always the first part, and the other table joins only
    // when it is given.
    const auto writing = beginWriting();
    std::vector<TLookupTable::TTransaction::TPart> parts{{&FLookup, currentFolderPath()}};
    if (other)
        parts.push_back({other, otherFolder});
    return std::make_unique<TLookupTable::TTransaction>(std::move(parts), FRoot, leftovers);
}

std::shared_ptr<void> TVault::beginWriting() const {
    std::shared_ptr<void> pass = TVaultWriterPass::take(FRoot);
    // At the root there is no parent line to check, so the pass is returned right away.
    if (FPosition.storageNames.isEmpty())
        return pass;
    // Checked under the share: no change can run until it is given back.
    // A password change seals a folder's line last, after everything in it.
    TFolderPosition parent = FPosition;
    parent.storageNames.removeLast();
    // The parent position is the current one minus its last storage name; FParentTable reads that
    // parent's table file.
    FParentTable.load(vaultlayout::tablePathOf(folderPathAt(parent)));
    const QString sealed = FParentTable.sealedNameOf(FPosition.storageNames.last());
    // An empty sealed text means there is no line, and nothing is checked. An unsealing that
    // yields empty text is taken as a sign that the line was sealed under another key.
    if (!sealed.isEmpty() && unsealText(sealed, sessionKey()).isEmpty())
        throw EAppError(kPasswordChangedMeanwhile);
    return pass;
}

QString TVault::randomStorageName() {
    return randomStorageName(FRandom);
}

QString TVault::randomStorageName(QRandomGenerator& random) {
    static const char kDigits[] = "1234567890";
    // Ten characters, each drawn uniformly from the ten digits with bounded(10), giving 10^10
    // possible names; this overload does not check for uniqueness.
    QString name(10, Qt::Uninitialized);
    for (QChar& c : name)
        c = QLatin1Char(kDigits[random.bounded(10)]);
    return name;
}

QString TVault::newStorageName(const TLookupTable& table) {
    QString name;
    // Draws again until the name is absent from table, so the result never clashes with an
    // existing storage name there.
    do
        name = randomStorageName();
    while (table.storageNameExists(name));
    return name;
}

QString TVault::storageNameOf(const QString& displayName) const {
    return FLookup.storageNameOf(displayName, sessionKey());
}

QString TVault::storageNameForSealed(const QString& sealed) const {
    return FLookup.storageNameForSealed(sealed);
}

TVault::TNamedOnDisk TVault::storageNamesOnDisk(const QString& displayName) const {
    return namedOnDisk(displayName, true, true);
}

TVault::TNamedOnDisk TVault::namedOnDisk(const QString& displayName, bool wantFile,
                                         bool wantFolder) const {
    // Lines are compared by their sealed text: nothing is unsealed.
    const QString sealed = sealName(displayName);
    const QString base = currentFolderPath();
    TNamedOnDisk found;
    // Only the lines whose sealed text matches are visited, starting at index 0. The loop stops
    // when none is left or when every wanted kind has been found. A storage name that is neither a
    // folder nor a file on disk is passed over, and a later line of a kind already found is
    // ignored, so the first one wins.
    for (qsizetype i = FLookup.nextWithSealed(sealed, 0);
         i >= 0 && ((wantFile && found.file.isEmpty()) || (wantFolder && found.folder.isEmpty()));
         i = FLookup.nextWithSealed(sealed, i + 1)) {
        const QString storage = FLookup.storageNameAt(i);
        const QFileInfo info(base + storage);
        if (info.isDir() && found.folder.isEmpty())
            found.folder = storage;
        else if (info.isFile() && found.file.isEmpty())
            found.file = storage;
    }
    return found;
}

QString TVault::folderStorageNameOf(const QString& displayName) const {
    return namedOnDisk(displayName, false, true).folder;
}

QString TVault::fileStorageNameOf(const QString& displayName) const {
    return namedOnDisk(displayName, true, false).file;
}

void TVault::displayNameOf(const QString& storageName, QString& displayName) const {
    const qsizetype i = FLookup.indexOfStorage(storageName);
    if (i >= 0 && !FLookup.sealedNameAt(i).isEmpty())
        displayName = FLookup.displayNameAt(i, sessionKey());
}

QString TVault::sealName(const QString& displayName) const {
    return sealText(displayName, sessionKey());
}

std::unique_ptr<TVault> TVault::openAt(const QString& root, const QString& password,
                                       const TFolderPosition& position, TUserInterface* ui) {
    auto vault = std::make_unique<TVault>(ui);
    vault->FRoot = root;
    vault->FPassword = password;
    // moveTo loads the table, so the returned vault is ready for name lookups.
    vault->moveTo(position);
    return vault;
}

void TVault::moveTo(const TFolderPosition& position) {
    FPosition = position;
    loadLookup();
}

void TVault::enterFolder(const QString& storageName) {
    QString display;
    // The display name is looked up before the position changes, while FLookup still holds the
    // parent folder's table.
    displayNameOf(storageName, display);
    FPosition.storageNames.append(storageName);
    FPosition.displayNames.append(display);
}

void TVault::leaveFolder() {
    if (!FPosition.storageNames.isEmpty()) {
        FPosition.storageNames.removeLast();
        FPosition.displayNames.removeLast();
    }
    // The table is reloaded even at the root, where the position stays unchanged.
    loadLookup();
}

QString TVault::createFolder(const QString& foldername) {
    if (isDotsAndBlanksOnly(foldername))
        throw EAppError(kForbiddenNameMessage);
    // The name check and this first lookup run without the pass, as a cheap early exit.
    loadLookup();
    // A stored file of the same name does not count: a folder is made beside it
    // once, and found again afterwards.
    if (!folderStorageNameOf(foldername).isEmpty())
        return {};
    const QString sealed = sealName(foldername);
    const auto writing = beginWriting();
    // The check and the line under the table lock: two programs never make
    // the same folder twice.
    const QString storage = FLookup.addEntry(
        currentFolderPath(), sealed, [this] { return randomStorageName(); },
        TLookupTable::EntryKind::Folder, FRoot);
    if (storage.isEmpty())
        return {};
    const QString path = currentFolderPath() + storage;
    // Whether the folder exists is checked on disk after the line is written. When the path is not
    // a directory, the fresh line is removed before the error is raised.
    if (!QFileInfo(path).isDir()) {
        try {
            removeEntry(storage);
        } catch (const EAppError&) {
            // The failure to make the folder is the one to report.
        }
        throw EAppError(
            apperror::cannotCreate(path, QStringLiteral("Der Ordner kann nicht angelegt werden.")));
    }
    return sealed;
}

void TVault::encryptFileToVault(const QString& plainPath, const QString& vaultPath,
                                const QString& caption) {
    const auto writing = beginWriting();
    vaultfile::encryptFile(plainPath, vaultPath, sessionKey(), progress(caption));
}

void TVault::encryptFileToVault(platform::TRawFile& plain, const QString& vaultPath,
                                const QString& caption) {
    const auto writing = beginWriting();
    vaultfile::encryptFile(plain, vaultPath, sessionKey(), progress(caption));
}

void TVault::decryptVaultFile(const QString& vaultPath, const QString& plainPath,
                              const QString& caption) {
    // Decryption only reads the vault file and takes no writer's pass.
    vaultfile::decryptFile(vaultPath, plainPath, sessionKey(), progress(caption));
}

void TVault::decryptVaultFile(const QString& vaultPath, platform::TRawFile& plain,
                              const QString& caption) {
    vaultfile::decryptFile(vaultPath, plain, sessionKey(), progress(caption));
}

void TVault::decryptVaultFileWithPassword(const QString& vaultPath, const QString& plainPath,
                                          const QString& caption, const QString& password) {
    // Uses a key derived from password instead of the session key, and leaves the cached key
    // untouched.
    vaultfile::decryptFile(vaultPath, plainPath, deriveKey(password), progress(caption));
}

void TVault::rekeyVaultFile(const QString& vaultPath, const QString& outputPath,
                            const QString& caption, const QString& newPassword) {
    // An empty new password passes an empty key, and rekeyFile then writes the plain content
    // without encrypting it again.
    vaultfile::rekeyFile(vaultPath, outputPath, sessionKey(),
                         newPassword.isEmpty() ? QByteArray() : deriveKey(newPassword),
                         progress(caption));
}

void TVault::exportVaultFile(const QString& vaultPath, const QString& plainPath) {
    decryptVaultFile(vaultPath, plainPath, kDecryptCaption);
}

void TVault::exportStoredFile(const QString& displayName, const QString& destinationFolder) {
    // The vault path is the current folder path plus the storage name found for displayName; the
    // plain copy keeps the display name.
    decryptVaultFile(currentFolderPath() + storageNameOf(displayName),
                     destinationFolder + displayName, kDecryptCaption);
}
