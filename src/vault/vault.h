// The vault as the program sees it: the vault root, the current folder
// position (storage names and display names from the root down), the
// current folder's lookup table, the session password, and the operations
// that translate names, move between folders, create folders and move file
// content in and out of vault files.
//
// One TVault belongs to one window or command; it is not shared between
// threads. Its root and position change only through its own calls
// (setRoot, moveTo, enterFolder, leaveFolder); an operation that walks
// through folders reads their tables itself (folderChildren.h) and leaves
// the position alone, and one that needs a vault elsewhere makes one with
// openAt.
#pragma once

#include "base/progress.h"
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

    // A vault on root (ending in "/") under password, at position with its
    // table loaded, reporting to ui.
    static std::unique_ptr<TVault> openAt(const QString& root, const QString& password,
                                          const TFolderPosition& position = {},
                                          TUserInterface* ui = nullptr);

    // The vault root, ending in "/".
    const QString& root() const { return FRoot; }
    // Puts the vault on another root; the position and the table stay until
    // the next move.
    void setRoot(const QString& root) { FRoot = root; }

    // The session password: the key of every name and file is derived from it.
    void setPassword(const QString& password) { FPassword = password; }
    const QString& password() const { return FPassword; }

    TUserInterface* ui() const { return FUi; }
    void setUi(TUserInterface* ui) { FUi = ui; }
    QByteArray sessionKey() const;

    // Paths.
    QString currentFolderPath() const { return folderPathAt(FPosition); }
    // The folder path of position in this vault, ending in "/".
    QString folderPathAt(const TFolderPosition& position) const;
    QString currentDisplayPath() const;

    // The table of the current folder, as last loaded and changed.
    const TLookupTable& lookup() const { return FLookup; }
    // Reads the table file of the current folder (again when it changed).
    // Never raises. The table is changed only by the transactions below
    // (TLookupTable::TTransaction), each holding the writer's share of the
    // vault: while a password change runs or is unfinished they raise
    // EAppError with kPasswordChangeRunning or kPasswordChangeUnfinished.
    void loadLookup();
    // A new line for sealed in the current folder's table under a fresh
    // storage name, written in a transaction before it returns; returns the
    // storage name. Raises EAppError when the table cannot be written.
    QString addEntry(const QString& sealed);
    // Removes the line of storage from the current folder's table and file
    // in a transaction. Raises EAppError when it cannot be written.
    void removeEntry(const QString& storage);
    enum class Renamed { Done, Gone, NameInUse };
    // Gives the first line of storage in the current folder's table the
    // sealed name sealed, in its place, in a transaction: Gone when there
    // is no such line, NameInUse (nothing changed) when another line has
    // sealed already. Raises EAppError when the table cannot be written.
    Renamed replaceSealedName(const QString& storage, const QString& sealed);
    // A transaction over the current folder's table and, for a move, the
    // table other of the folder otherFolder ("" for none): see
    // TLookupTable::TTransaction; other may be nullptr.
    std::unique_ptr<TLookupTable::TTransaction>
    beginTableChange(TLookupTable* other = nullptr, const QString& otherFolder = {},
                     TLookupTable::Leftovers leftovers = TLookupTable::Leftovers::Swept);
    // Changes FLookup inside a transaction of beginTableChange.
    TLookupTable& lookupForChange() { return FLookup; }

    // The writer's share of the vault (TVaultWriterPass), which every
    // change of the vault through this object holds, and which a writer
    // that stores vault files outside a table change (an import run, a
    // write-back, a paste) holds for its whole run. Raises as the
    // transactions do, and kPasswordChangedMeanwhile when a password change
    // that ran since the current folder was entered has sealed the folder's
    // line anew: what is written there now would be under the old password.
    std::shared_ptr<void> beginWriting() const;

    // Storage names.
    QString randomStorageName();
    static QString randomStorageName(QRandomGenerator& random);
    QString newStorageName(const TLookupTable& table);
    void seedStorageNames(quint32 seed) { FRandom.seed(seed); }
    // A generator of storage names for another thread, seeded from this
    // vault's (a seeded vault still decides every name).
    QRandomGenerator storageNameSource() { return QRandomGenerator(FRandom.generate()); }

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
    // Both at once, from one pass over the lines.
    struct TNamedOnDisk {
        QString file, folder;
    };
    TNamedOnDisk storageNamesOnDisk(const QString& displayName) const;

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
    // the table lock). A name of dots and blanks only (isDotsAndBlanksOnly) raises
    // EAppError kForbiddenNameMessage. The line is written before the
    // folder is made; when the folder cannot be made the line is removed
    // again and EAppError raised.
    QString createFolder(const QString& foldername);

    // Vault file operations under the session password, progress on
    // progressCopy. The encryptions hold the writer's share of the vault.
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
    // Storage names of the first line named displayName whose entry on disk
    // is a file (wantFile) and of the first that is a folder (wantFolder);
    // "" where there is none. The scan ends once each wanted one is found.
    TNamedOnDisk namedOnDisk(const QString& displayName, bool wantFile, bool wantFolder) const;
    TProgress progress(const QString& caption) const { return {FUi, caption}; }

    TUserInterface* FUi;
    QString FRoot;
    TFolderPosition FPosition;
    TLookupTable FLookup;
    // The table of the folder left last, taken up again without reading
    // when the vault goes back there (its file unchanged): a path walked
    // from the root again passes the same two tables.
    TLookupTable FLeftLookup;
    // The parent's table, read again only when it changed: the current
    // folder's line in it tells whether a password change sealed it anew.
    mutable TLookupTable FParentTable;
    QString FPassword;
    QRandomGenerator FRandom;
    // The key of the password it was derived from, derived again only when
    // the password changes.
    mutable QString FKeyPassword;
    mutable QByteArray FKey;
};
