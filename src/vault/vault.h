// The vault as the program sees it: the vault root, the current folder
// position (storage names and display names from the root down), the
// current folder's lookup table, the session password, and the operations
// that translate names, move between folders, create folders and move file
// content in and out of vault files.
#pragma once

#include "crypto/vaultFile.h"
#include "persist/stringList.h"
#include "vault/lookupTable.h"

#include <QRandomGenerator>
#include <QString>

#include <functional>

class TUserInterface;

class TVault {
public:
    explicit TVault(TUserInterface* ui = nullptr);

    // State (the names the rest of the program uses).
    QString sMainFolder;        // vault root, ending in "/"
    TStringList pathParts;      // storage names from the root to the current folder
    TStringList lookupRealPath; // display names of the same folders
    TStringList oldPathParts;
    TStringList oldRealPath;
    TLookupTable lookup; // table of the current folder

    // Called by createFolder(…, true) to rebuild the file list.
    std::function<void()> rebuildFileList;

    // The session password: the key of every name and file is derived from it.
    void setPassword(const QString& password) { FPassword = password; }
    const QString& password() const { return FPassword; }

    TUserInterface* ui() const { return FUi; }
    void setUi(TUserInterface* ui) { FUi = ui; }
    QByteArray sessionKey() const;

    // Paths.
    QString currentFolderPath() const;
    QString currentDisplayPath() const;

    // Table file of the current folder. loadLookup never raises; saveLookup
    // raises EAppError when the table could not be written or when it would
    // replace a table that could not be read. saveLookup writes the table as
    // this program holds it, over lines another program may have added since
    // it was loaded: a change goes through addEntry, removeEntry or
    // lookup.update, which read and write under the table lock.
    void loadLookup();
    void saveLookup();

    // Storage names.
    QString randomStorageName();
    QString newStorageName(const TLookupTable& table);
    void seedStorageNames(quint32 seed) { FRandom.seed(seed); }

    // Names in the current folder under the session key; first line wins.
    QString storageNameOf(const QString& displayName) const;
    QString storageNameForSealed(const QString& sealed) const;
    // Sets displayName to the unsealed name of the first line with this
    // storage name; leaves it alone when there is no such line or its sealed
    // name is empty.
    void displayNameOf(const QString& storageName, QString& displayName) const;
    QString sealName(const QString& displayName) const;
    // Storage name of the first line named displayName that is a folder on
    // disk ("" when none is). A file and a folder may share a display name;
    // walking into folders must not end up in the file.
    QString folderStorageNameOf(const QString& displayName) const;
    // The same for the first line named displayName that is a stored file.
    QString fileStorageNameOf(const QString& displayName) const;

    // Folder position.
    void enterFolder(const QString& storageName);
    void leaveFolder();
    void saveFolderPosition();
    void restoreFolderPosition();

    // Creates a vault folder named foldername in the current folder; returns
    // its sealed name, or "" when a folder of that name already exists (also
    // when another program made it a moment ago: the check is repeated under
    // the table lock). With showData the file list is rebuilt afterwards,
    // errors included.
    QString createFolder(const QString& foldername, bool showData);

    // Adds an entry for sealed to the current folder's table and file under
    // a new storage name (lookup.addEntry with this vault's storage names)
    // and returns the name. Raises EAppError when the table cannot be written.
    QString addEntry(const QString& sealed);
    // Removes the entry of storage from the current folder's table and file
    // under the table lock. Raises EAppError when the table cannot be written.
    void removeEntry(const QString& storage);

    // Vault file operations under the session password, progress on progressCopy.
    void encryptFileToVault(const QString& plainPath, const QString& vaultPath,
                            const QString& caption);
    void encryptFileToVault(platform::TRawFile& plain, const QString& vaultPath,
                            const QString& caption);
    void decryptVaultFile(const QString& vaultPath, const QString& plainPath,
                          const QString& caption);
    void decryptVaultFileWithPassword(const QString& vaultPath, const QString& plainPath,
                                      const QString& caption, const QString& password);
    void rekeyVaultFile(const QString& vaultPath, const QString& outputPath, const QString& caption,
                        const QString& newPassword);
    void exportVaultFile(const QString& vaultPath, const QString& plainPath);
    // Decrypts the stored file displayName of the current folder into
    // destinationFolder (ending in a delimiter) under its display name.
    void exportStoredFile(const QString& displayName, const QString& destinationFolder);

private:
    // Storage name of the first line named displayName whose entry on disk
    // is a folder (wantFolder) or a file; "" when there is none.
    QString storageNameOnDisk(const QString& displayName, bool wantFolder) const;
    TProgress progress(const QString& caption) const { return {FUi, caption}; }

    TUserInterface* FUi;
    QString FPassword;
    QRandomGenerator FRandom;
    // The key of the password it was derived from, derived again only when
    // the password changes.
    mutable QString FKeyPassword;
    mutable QByteArray FKey;
};
