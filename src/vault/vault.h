// The vault as the program sees it: the vault root, the current folder
// position (storage names and display names from the root down), the
// current folder's lookup table, the session password, and the operations
// that translate names, move between folders, create folders and move file
// content in and out of vault files.
//
// One TVault belongs to one window or command; it is not shared between
// threads. Operations that walk through folders save the position they
// start from (position()) and return to it (moveTo()).
#pragma once

#include "crypto/vaultFile.h"
#include "persist/stringList.h"
#include "vault/lookupTable.h"

#include <QRandomGenerator>
#include <QString>

#include <memory>

class TUserInterface;

// A place in the vault: the storage names and the display names of the
// folders from the root down (both empty at the root).
struct TFolderPosition {
    QStringList storageNames;
    QStringList displayNames;
    bool operator==(const TFolderPosition&) const = default;
};

class TVault {
public:
    explicit TVault(TUserInterface* ui = nullptr);

    // The vault root, ending in "/".
    QString sMainFolder;

    // The session password: the key of every name and file is derived from it.
    void setPassword(const QString& password) { FPassword = password; }
    const QString& password() const { return FPassword; }

    TUserInterface* ui() const { return FUi; }
    void setUi(TUserInterface* ui) { FUi = ui; }
    QByteArray sessionKey() const;

    // Paths.
    QString currentFolderPath() const;
    QString currentDisplayPath() const;

    // The table of the current folder, as last loaded and changed.
    const TLookupTable& lookup() const { return FLookup; }
    // Table file of the current folder. loadLookup never raises; saveLookup
    // raises EAppError when the table could not be written or when it would
    // replace a table that could not be read. saveLookup writes the table as
    // this program holds it, over lines another program may have added since
    // it was loaded: a change goes through addEntry, removeEntry or
    // lookup.update, which read and write under the table lock.
    void loadLookup();
    void saveLookup();
    // A new line for sealed in the current folder's table under a fresh
    // storage name, written under the table lock (the table read again
    // first when another program changed it) before it returns; returns the
    // storage name. Raises EAppError when the table cannot be written.
    QString addEntry(const QString& sealed);
    // Removes the line of storage from the current folder's table and file
    // under the table lock. Raises EAppError when it cannot be written.
    void removeEntry(const QString& storage);
    // Gives the first line of storage in the current folder's table the
    // sealed name sealed, in its place, and stores the table; false (nothing
    // stored) when there is no such line. Raises EAppError when the table
    // cannot be written.
    bool replaceSealedName(const QString& storage, const QString& sealed);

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

    // A vault of its own on the same root under the same password, at
    // position with its table loaded and without a user interface: for an
    // operation that walks the vault while this one stays where it is.
    std::unique_ptr<TVault> copyAt(const TFolderPosition& position) const;

    // Folder position.
    TFolderPosition position() const { return FPosition; }
    bool atRoot() const { return FPosition.storageNames.isEmpty(); }
    // Goes to position and loads the table there.
    void moveTo(const TFolderPosition& position);
    // One level down into the child folder storageName of the current folder
    // (its display name taken from the current table); the table is not
    // loaded: callers load it when they need it.
    void enterFolder(const QString& storageName);
    // One level up (nothing at the root), then loads the table there.
    void leaveFolder();

    // Creates a vault folder named foldername in the current folder; returns
    // its sealed name, or "" when a folder of that name already exists (also
    // when another program made it a moment ago: the check is repeated under
    // the table lock). The line is written before the folder is made; when
    // the folder cannot be made the line is removed again and EAppError
    // raised.
    QString createFolder(const QString& foldername);

    // Vault file operations under the session password, progress on progressCopy.
    void encryptFileToVault(const QString& plainPath, const QString& vaultPath,
                            const QString& caption);
    void encryptFileToVault(platform::TRawFile& plain, const QString& vaultPath,
                            const QString& caption);
    void decryptVaultFile(const QString& vaultPath, const QString& plainPath,
                          const QString& caption);
    // The same into a file the caller has created (a working copy).
    void decryptVaultFile(const QString& vaultPath, platform::TRawFile& plain,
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
    TFolderPosition FPosition;
    TLookupTable FLookup;
    QString FPassword;
    QRandomGenerator FRandom;
    // The key of the password it was derived from, derived again only when
    // the password changes.
    mutable QString FKeyPassword;
    mutable QByteArray FKey;
};
