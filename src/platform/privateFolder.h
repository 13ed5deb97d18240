// A folder for plain content that only its owner can reach, checked once and
// then held open: files are created and removed inside the folder that was
// checked, through the held folder, never through a path looked up again, and
// no link inside it is ever followed.
//
// A folder passes the check when it is a real folder (not a link, junction or
// other reparse point), is owned by the user running the program and gives
// no rights to anyone else (POSIX: no group or other permission bits;
// Windows: no access entry for anyone but the user, SYSTEM and the
// Administrators).
#pragma once

#include "platform/rawFile.h"

#include <QString>

#include <memory>

namespace platform {

// Why a folder was not taken.
enum class FolderRefusal {
    None,
    Missing,      // nothing there and it was not to be created
    NotCreated,   // missing and it could not be created (the reason tells why)
    NotAFolder,   // a link, a file or anything else that is not a plain folder
    ForeignOwner, // owned by another user
    OpenToOthers, // others than its owner have rights to it
};

class TPrivateFolder {
public:
    // Opens the folder at path (with or without a delimiter at its end).
    // With create, a missing folder is created for the owner only (missing
    // parents as the user's defaults allow). Returns nullptr with refusal
    // (and reason, the system's text where it has one) when the folder does
    // not pass the check; the folder is left as it is then.
    static std::unique_ptr<TPrivateFolder> open(const QString& path, bool create,
                                                FolderRefusal* refusal, QString* reason);
    ~TPrivateFolder();
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    // The path it was opened with, ending in "/".
    const QString& path() const { return FPath; }

    // Creates the file name directly inside this folder, readable and
    // writable by the owner only, held without sharing (as TRawFile::open).
    // An entry of that name that is not a folder (a file, a link) is removed
    // first, so the new file replaces it; no link is followed. Returns
    // nullptr with reason when name is not a single plain name (empty, "."
    // or "..", or holding a path delimiter), names a folder, or the file
    // cannot be created.
    std::unique_ptr<TRawFile> createFile(const QString& name, QString* reason);

    // Removes the entry name directly inside this folder unless it is a
    // folder (a link goes as a link). Files a TRawFile holds are closed
    // first by their owner. False when name is no single plain name or
    // nothing was removed.
    bool removeFile(const QString& name);

    // Removes every entry directly inside this folder that is not a folder:
    // files, hidden ones included, and links (a link to a folder goes as a
    // link; what it points at is never touched). Folders and what they hold
    // stay. A removal that fails is skipped.
    void removeFiles();

private:
    TPrivateFolder() = default;
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    QString FPath;
};

// True when name can be an entry directly inside a folder: not empty, not
// "." or "..", and without a path delimiter (or, on Windows, another
// character that a file name cannot hold).
bool isSinglePlainName(const QString& name);

} // namespace platform
