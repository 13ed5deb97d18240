// The private folder of one open stored file (or of one drag out of the
// window) inside a working folder, and what is left of such folders after
// their run ended.
//
// Layout of a folder "offen-XXXXXX" (or "ziehen-XXXXXX" for a drag):
//   in-use     a lock file its run holds for as long as the folder is in use;
//   herkunft   the origin record of the working copy (opens only);
//   kopie/     the working copy itself, named with its display name.
// The working copy has a folder of its own so that no display name can meet
// the two files beside it, and so that the temporary files a program writes
// when it saves by rename stay apart from them.
//
// The origin record holds no display name: only the vault root, the storage
// names of the folder of origin and of the stored file, the copy's own file
// name, and the stamp the copy had when it was last in step with its stored
// file. It is UTF-8 text, one "key=value" a line.
#pragma once

#include "platform/privateFolder.h"
#include "platform/rawFile.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Where a working copy came from and when it was last written back.
struct TWorkOrigin {
    QString vaultRoot;              // ends with "/"
    QStringList folderStorageNames; // the folder of origin from the root down
    QString storageName;            // ten digits
    QString copyName;               // the working copy's file name (its display name)
    platform::TFileStamp inStep;    // the copy's stamp when its content was the stored file's
    bool operator==(const TWorkOrigin&) const = default;
};

// The record's text and back; nullopt for a text that is no record (a storage
// name that is not ten digits, a copy name that is no single file name).
QByteArray originRecordText(const TWorkOrigin& origin);
std::optional<TWorkOrigin> parseOriginRecord(const QByteArray& text);

class TEditFolder {
public:
    enum class Kind { Open, Drag };
    // Creates a new folder of kind inside workFolder, owner-only, and takes
    // its "in-use" lock. Raises EAppError "Datei "%s" kann nicht erstellt
    // werden. %s" when it cannot.
    TEditFolder(platform::TPrivateFolder& workFolder, Kind kind);
    // Releases the lock; the folder stays unless remove() was called.
    ~TEditFolder();
    TEditFolder(const TEditFolder&) = delete;
    TEditFolder& operator=(const TEditFolder&) = delete;

    // The folder ("…/offen-XXXXXX/") and the folder of the copy ("…/kopie/").
    const QString& path() const { return FPath; }
    QString copyFolderPath() const { return FPath + QStringLiteral("kopie/"); }
    // The checked folder of the copy, for creating files in it.
    platform::TPrivateFolder& copyFolder() { return *FCopyFolder; }

    // Writes the origin record atomically. Raises EAppError when it cannot.
    void writeOrigin(const TWorkOrigin& origin);
    // Removes the folder with everything in it; the lock goes last.
    void remove();

private:
    QString FPath;
    std::unique_ptr<platform::TRawFile> FLock;
    std::unique_ptr<platform::TPrivateFolder> FCopyFolder;
    bool FRemoved = false;
};

// A folder of an open whose run has ended without removing it.
struct TLeftoverCopy {
    QString folder;   // the edit folder, ending in "/"
    QString copyPath; // the working copy
    TWorkOrigin origin;
};

// Goes through the edit and drag folders directly inside workFolder that no
// running process holds. Removes those that hold nothing to recover (no
// record, no working copy, or a copy whose stamp is still the one recorded
// as in step with its stored file, and every drag folder); returns the
// others, whose copy may hold changes that were never written back. A folder
// that is not a private folder of this user is left alone. Never raises.
QList<TLeftoverCopy> sweepEditFolders(const QString& workFolder);
