// An open file for positional reads and writes, held without sharing for as
// long as the object lives: on POSIX an exclusive advisory lock (flock) that
// every copy of this program honours; on Windows a share mode of none.
// Closed (and unlocked) on every path out of its owner's scope.
//
// Only regular files are ever opened: a folder, a named pipe, a socket or a
// device under the path is refused with a German reason, and opening never
// waits for the other end of a pipe.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class TFolderHandle;

class TRawFile {
public:
    enum class Mode {
        ReadExisting,     // open an existing file for reading
        ReadAmongReaders, // open an existing file for reading while other readers may have it
                          // open (a file and its hard links); a writer keeps it out all the same
        ReadShared,       // open an existing file for reading while others may hold it: only for
                          // files that are replaced whole, never written in place (vault files);
                          // a link under the path is refused, never followed
        CreateTruncate,   // create or replace for reading and writing
        CreateNew,        // create a file that must not exist yet (a link there counts as existing)
        AppendExisting,   // open an existing file for reading and for writing at its end; a link
                          // under the path is refused, never followed
        CreateUnnamed,    // create a file without a name in the folder path, for reading and
                          // writing; renameTo gives it its first name, never over an existing
                          // entry. Gone without a trace when the program ends before that.
                          // Where the system or the file system has no such files (Windows,
                          // older file systems), open returns nullptr with a reason.
    };
    enum class Permissions {
        Normal,    // as the user's defaults allow
        OwnerOnly, // readable and writable by the owner only (plain content)
    };

    // Opens path; returns nullptr and sets reason on failure, and
    // alreadyExists when CreateNew failed because path exists.
    static std::unique_ptr<TRawFile> open(const QString& path, Mode mode, Permissions permissions,
                                          QString* reason, bool* alreadyExists = nullptr);
    // Opens the file name directly inside folder as open() does, without
    // looking up the folder's path again (Permissions::Normal).
    static std::unique_ptr<TRawFile> openIn(const TFolderHandle& folder, const QString& name,
                                            Mode mode, QString* reason);
    // Takes over a file the system has opened already (a POSIX descriptor,
    // a Windows HANDLE opened without sharing) and holds it as open() does;
    // it is closed with the object, also when nullptr is returned (with
    // reason) because it cannot be held without sharing.
    static std::unique_ptr<TRawFile> adopt(std::intptr_t handle, QString* reason);
    ~TRawFile();
    TRawFile(const TRawFile&) = delete;
    TRawFile& operator=(const TRawFile&) = delete;

    // Reads up to count bytes at offset; returns the number read (short only at the end).
    std::int64_t readAt(std::int64_t offset, void* data, std::int64_t count);
    // Writes all count bytes at offset or raises EAppError with the reason.
    void writeAt(std::int64_t offset, const void* data, std::int64_t count);
    std::int64_t size() const;
    // Size and last-write time (nanoseconds since the epoch) of the open file;
    // of a file opened for reading they may be those it had when opened, as
    // size() is.
    void stamp(std::int64_t* size, std::int64_t* modifiedNs) const;
    // Writes all count bytes at the end of a file opened with AppendExisting.
    void append(const void* data, std::int64_t count);
    // Cuts the file to length (used to drop a partial chunk after an error).
    void truncate(std::int64_t length);
    // Flushes the file's data to the device; raises EAppError with the reason.
    void sync();
    // Starts writing what was written so far out to the device without
    // waiting for it (nothing where the system has no such call), so that
    // a later sync() of many files finds most of their data written. Never
    // raises: the sync() that follows reports what went wrong.
    void startWriteOut();
    // From now on what writeAt writes starts going out to the device every
    // few MiB, while the writers go on:
    // a large file is on its way to the device while the rest is still
    // encrypted, and its flush waits only for the last part. Never raises.
    void startWriteOutAsWritten();

    // True when path still names this open file (another program may have
    // removed or replaced the entry since it was opened).
    bool isNamedBy(const QString& path) const;
    // True while the open file has a name: false when it was removed since
    // it was opened. Enough for a file whose name only its holder changes
    // (a file beside its target, which a remover of leftovers may remove
    // between its creation and its lock); cheaper than isNamedBy.
    bool stillNamed() const;
    // Gives the file the permission bits of the file at path (best effort;
    // nothing on Windows, where files take their rights from the folder).
    void adoptPermissionsOf(const QString& path);
    // Moves the open file to target while still holding it. With replace an
    // existing target is replaced in one step; without, an existing target
    // (file, folder or link) makes it fail and stays. False with reason on
    // failure; the file then keeps its old name. A file made with
    // CreateUnnamed gets its first name so and never replaces anything.
    bool renameTo(const QString& target, bool replace, QString* reason);
    // Removes the open file from its folder and closes it.
    void discard();

    // A second open of this file for reading, which keeps reading it
    // whatever happens to its name (renamed, replaced, removed) and holds no
    // lock; nullptr where the system has no such open (Windows).
    std::unique_ptr<TRawFile> reopenForReading() const;
    // Gives the space of count bytes at offset back to the file system; they
    // read as zeros afterwards and are never written out. False where the
    // system or the file system cannot (nothing changed then).
    bool dropRange(std::int64_t offset, std::int64_t count);

private:
    friend void syncFiles(const std::vector<TRawFile*>& files);
    TRawFile() = default;
    // open() of CreateUnnamed where the system has such files.
    static std::unique_ptr<TRawFile> openUnnamed(const QString& folder, Permissions permissions,
                                                 QString* reason);
    // open() of nativePath relative to the folder handle folder (or the
    // working folder); fullPath names the file for renameTo and discard.
    static std::unique_ptr<TRawFile> openAt(std::intptr_t folder, const QByteArray& nativePath,
                                            const QByteArray& fullPath, Mode mode,
                                            Permissions permissions, QString* reason,
                                            bool* alreadyExists);
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// An open folder whose files are opened by name (TRawFile::openIn), so
// that the path to it is looked up once, not again for every file: on POSIX
// a descriptor of the folder. A folder that cannot be opened so (or a system
// without such handles) leaves its files to be opened by their paths.
class TFolderHandle {
public:
    explicit TFolderHandle(const QString& folder);
    ~TFolderHandle();
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    // The folder's path, ending in "/".
    const QString& path() const { return FPath; }

private:
    friend class TRawFile;
    QString FPath;
    std::intptr_t FHandle = -1;
};

// Opens a plain file for reading, held so that no writer of this program
// changes it meanwhile (other readers, such as an import of its hard link,
// share it). nullptr when path
// names no file (nothing there, a folder, or something that is not a regular
// file such as a named pipe); raises "Datei %s kann nicht geöffnet werden. %s"
// when it names a file that cannot be opened.
std::unique_ptr<TRawFile> openPlainFile(const QString& path);

// The whole content of the regular file at path, read without holding it
// (others may read and write it meanwhile). False with reason when path
// names nothing, a folder, a pipe or a device, or cannot be read; never waits
// for the writer of a pipe.
bool readRegularFile(const QString& path, QByteArray* content, QString* reason);

// Removes the regular file at path unless a program holds it open through a
// TRawFile (POSIX: its lock; Windows: its share mode). A link is never
// followed and nothing but a regular file is removed. True when removed.
bool removeFileIfUnused(const QString& path);

// Flushes the data of every file of files to the device, as sync() of each
// would, in as few flushes as the system allows: on Linux one flush of each
// file system they lie on (syncfs), elsewhere sync() of each. Raises
// EAppError with the reason.
void syncFiles(const std::vector<TRawFile*>& files);

// Flushes the entries of folders and the files in them to the device: on
// Linux one flush of each file system they lie on (syncfs), elsewhere
// syncFolder of each. Best effort, as syncFolder.
void syncFolders(const QStringList& folders);

// Flushes a folder's entries (names just created, renamed or removed) to the
// device. Best effort: POSIX file systems that cannot sync a folder are left
// alone; on Windows the entries are written through when they change.
void syncFolder(const QString& folder);

// What a directory entry's file looked like: enough to tell whether the file
// was written or replaced since.
struct TFileStamp {
    bool exists = false;
    std::uint64_t device = 0, fileId = 0; // volume and file number
    std::int64_t size = 0, modifiedNs = 0;
    bool operator==(const TFileStamp&) const = default;
};
// The stamp of the file at path (exists false when there is none).
TFileStamp fileStamp(const QString& path);

// A write layer that fails on purpose, for tests only. While one is
// installed, every write, append and sync of every TRawFile asks it first;
// when it answers true the operation fails as on a full disk (a write first
// writes half of its bytes, as a disk that fills up part-way does).
class TWriteFaults {
public:
    enum class Operation { Write, Sync };
    virtual ~TWriteFaults() = default;
    virtual bool shouldFail(Operation operation) = 0;
};
// Installs faults for the whole process; nullptr removes them.
void setWriteFaultsForTesting(TWriteFaults* faults);

} // namespace platform
