// The vault as a file system: the operations behind a mounted vault folder,
// by display path (the names of the folders from the root down and the
// entry's own name). Each one works through the same operations and table
// transactions as the window and the command line; a front end (FUSE) only
// turns its calls into these and the statuses into its error codes.
//
// What it shows: every stored file and folder whose name unseals under the
// session password and that exists on disk, one entry per display name
// (the first line of a name wins); sizes are plain sizes, times the vault
// files' times. Tables are read again whenever their file changed.
//
// Writing: a file open for writing holds its lock file and a write buffer;
// it is written back as a whole vault file, atomically, at writeBack (fsync),
// flush and close, and by writeBackIdle after a quiet spell. A new file gets
// its vault file first, flushed and in place under a free storage name, and
// only then its table line, so a killed mount never leaves a name without
// its file. New files closed one after another (a copy of many small files)
// are stored as a group: each vault file is written at its close, and after
// a short quiet spell (or at fsync, a full group, the end of the mount) all
// are flushed at once and their lines appended in one table change per
// folder. Until then they show from their buffers like open new files. A
// full group is flushed and put in place on a thread of its own while the
// next one gathers; its lines follow under the caller's serialisation.
//
// Not thread-safe: the caller serialises every call.
#pragma once

#include "platform/privateFolder.h"
#include "platform/rawFile.h"
#include "vault/folderChildren.h"
#include "vault/vault.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <future>
#include <memory>
#include <vector>

class TAtomicOutput;
class TUserInterface;
class TVaultFileReader;
class TWaitingFolders;
class TWriteBuffer;
namespace crypto {
class TNameSealer;
}

// What an operation found, besides failures of the disk (EAppError).
enum class TMountStatus {
    Ok,
    NotFound,    // no entry of that name, or a folder on the way is missing
    Exists,      // the name is taken
    NotEmpty,    // a folder that still holds entries (of any password)
    IsFolder,    // a file was wanted
    NotFolder,   // a folder was wanted
    Busy,        // the file is open (locked) elsewhere
    InvalidName, // a name the vault refuses
    CrossFolder, // a move the vault cannot make in one step (a folder into another folder)
    ReadOnly,    // mounted read-only
};

struct TMountAttributes {
    bool isFolder = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool writable = false; // not read-only and not locked by someone else
};

struct TMountListing {
    QString name;
    TMountAttributes attributes; // isFolder always; the rest when asked for
};

class TMountedVault {
public:
    struct Options {
        bool readOnly = false;
        // A write buffer beyond this many bytes moves into the spill folder.
        qint64 memoryBound = 8 * 1024 * 1024;
        // A file written to and then left alone this long is written back.
        qint64 idleWriteBackMs = 3000;
        // Closed new files are stored as a group once no other one was
        // closed for this long.
        qint64 groupQuietMs = 300;
        // Attributes found by a listing or a look-up are given again for
        // this long without looking at the disk (as long as the kernel
        // keeps them itself).
        qint64 attributesTrustMs = 1000;
        // The private folder for the records that let the next mount finish
        // what a killed one left (journals of stores under way, notes of
        // folders with files on their way in); one that outlives a restart
        // of the machine. Without it they go to the spill folder.
        platform::TPrivateFolder* recordFolder = nullptr;
    };

    // vault: logged in, its position is moved freely. spillFolder: the
    // private folder for write buffers beyond the bound; leftovers of an
    // earlier run are removed from it here.
    TMountedVault(TVault& vault, TUserInterface& ui, platform::TPrivateFolder& spillFolder,
                  const Options& options);
    // Writes back what is open and releases its lock files.
    ~TMountedVault();
    TMountedVault(const TMountedVault&) = delete;
    TMountedVault& operator=(const TMountedVault&) = delete;

    // True when name can become an entry: what the window accepts, not "."
    // or "..".
    static bool isAcceptableName(const QString& name);

    // The vault root, where the file system's free space is found.
    const QString& rootFolder() const { return FVault.root(); }

    TMountStatus attributes(const QStringList& path, TMountAttributes* attributes);
    // The entries of a folder; withAttributes: each with its attributes, as
    // attributes() gives them (a listing that tells sizes and times).
    TMountStatus listFolder(const QStringList& path, std::vector<TMountListing>* entries,
                            bool withAttributes = false);

    // Opens a stored file and returns a handle for read/write/close. For
    // writing the lock file is taken (Busy when someone else holds it);
    // truncate empties the content.
    TMountStatus openFile(const QStringList& path, bool forWriting, bool truncate, quint64* handle);
    // A new, empty stored file, opened for writing.
    TMountStatus createFile(const QStringList& path, quint64* handle);
    // Reads up to count plain bytes at offset; returns the number read.
    qint64 read(quint64 handle, qint64 offset, char* data, qint64 count);
    void write(quint64 handle, qint64 offset, const char* data, qint64 count);
    void resize(quint64 handle, qint64 length);
    TMountStatus resizeFile(const QStringList& path, qint64 length);
    // Writes the file of handle back now when it changed, and stores the
    // closed new files that wait for their group (fsync).
    void writeBack(quint64 handle);
    // A descriptor of handle is closed: its file is written back when it
    // changed, unless it is a new file that goes with its group at close.
    void flush(quint64 handle);
    // Stores the closed new files that wait for their group.
    void storeClosedFiles();
    // Closes a handle; the last handle of a changed file writes it back and
    // releases its lock file.
    void close(quint64 handle);
    // Writes back the files that changed and were left alone long enough,
    // and the group of closed new files after its quiet spell.
    void writeBackIdle(qint64 nowMs);

    TMountStatus makeFolder(const QStringList& path);
    TMountStatus removeFolder(const QStringList& path);
    TMountStatus removeFile(const QStringList& path);
    // Moves or renames from to to, replacing a file at to (or an empty folder
    // when a folder moves).
    TMountStatus rename(const QStringList& from, const QStringList& to);
    TMountStatus setModifiedTime(const QStringList& path, qint64 modifiedNs);

private:
    struct Folder;
    struct Writer;
    struct Handle;
    struct Queued;
    struct Batch;
    struct Resolved {
        TFolderPosition position; // of the folder that holds the entry
        QString folderPath;       // its path, ending in "/"
        TFolderChild child;       // kind Folder for the root itself
        // A new file that has no line yet (it gets one at its first
        // write-back); its child has no storage name.
        std::shared_ptr<Writer> pending;
    };

    TLookupTable& tableOf(const QString& folderPath);
    // The sealed text of a display name under this mount's key (sealing is
    // deterministic), kept for the names asked for last.
    QString sealedOf(const QString& name);
    TFolderChild childNamed(const QString& folderPath, const QString& name);
    TMountStatus resolve(const QStringList& path, Resolved* resolved);
    TMountStatus resolveParent(const QStringList& path, Resolved* parent);
    QString vaultPathOf(const Resolved& r) const { return r.folderPath + r.child.storage; }
    bool lockedByOther(const QString& vaultPath) const;
    qint64 plainSizeOf(const QString& vaultPath, const platform::TFileStamp& stamp);
    // mayBeLocked false: the caller saw that the file has no lock file.
    void fileAttributes(const QString& vaultPath, TMountAttributes* attributes,
                        bool mayBeLocked = true);
    Writer& writerFor(const QString& vaultPath);
    void ensureLoaded(Writer& writer);
    // A handle of a new file that has no line yet.
    quint64 openPending(const std::shared_ptr<Writer>& writer, bool forWriting, bool truncate);
    void writeBack(Writer& writer);
    void storeNewFile(Writer& writer);
    // Notes the folder of a vault file about to be written beside its name
    // (TWaitingFolders), for the next mount should this one be killed.
    void noteWritingBeside(const QString& folderPath);
    // The vault file of a new file, written beside a storage name of its
    // folder that neither its table, the disk nor a waiting file has.
    std::unique_ptr<TAtomicOutput> newVaultOutput(Writer& writer);
    // A storage name for that vault file: free in its folder's table, on
    // disk and among the vault files waiting for their group.
    QString newVaultTarget(Writer& writer);
    bool isWaitingTarget(const QString& target) const;
    void startSealing(Writer& writer);
    // Flushes the vault files of new files, puts them in place and then
    // appends their lines, one table change per folder.
    void storeNewFiles(std::vector<Queued>& files);
    // The steps of that (mountedVaultStore.cpp). A group of closed new
    // files is placed on a thread of its own while the caller goes on; it
    // is finished when it is placed, or at the latest before anything else
    // is done with one of its files.
    std::unique_ptr<Batch> prepareBatch(std::vector<Queued> files);
    static void placeBatch(Batch& batch, platform::TPrivateFolder& recordFolder);
    void finishPlaced(Batch& batch);
    // Starts storing the closed new files that wait for their group.
    void startBatch();
    // Makes files the group on its way (after finishing the one before);
    // placing: on a thread of its own (async) or by its finish (deferred).
    void sendOff(std::vector<Queued>& files, std::launch placing);
    // Finishes the group on its way; wait false: only when it is placed.
    void finishBatch(bool wait);
    // The same before something else is done: a failure of that group is
    // reported, not raised (its files are written back alone later), so
    // that it is not taken for a failure of what is done next.
    void finishEarlierBatch(bool wait);
    // A new file that got its line: an entry like any stored file.
    void finishStored(Writer& writer, const QString& vaultPath);
    void enqueue(Writer& writer);
    void unqueue(Writer& writer);
    // Raises EAppError kPasswordChangedMeanwhile when the line of vaultPath
    // no longer unseals under this mount's key.
    void readStoredFileFromNowOn(const QString& vaultPath);
    void refuseWhenSealedAnew(const QString& vaultPath);
    void dropWriter(Writer& writer);
    void forgetFile(const QString& vaultPath);
    void markDeleted(Writer& writer);
    void moveTo(const Resolved& folder);
    bool folderIsEmpty(const QString& folderPath);
    TMountStatus moveFileAcross(const Resolved& source, const Resolved& targetFolder,
                                const QString& newName);
    TMountStatus moveFolderAcross(const Resolved& source, const Resolved& targetFolder,
                                  const QString& newName, const Resolved* replaced);
    // Open writers and handles of files under oldPrefix follow their folder.
    void followMovedFolder(const QString& oldPrefix, const QString& newPrefix);
    qint64 nowMs() const;

    TVault& FVault;
    TUserInterface& FUi;
    platform::TPrivateFolder& FSpillFolder;
    platform::TPrivateFolder& FRecordFolder;
    Options FOptions;
    QByteArray FKey;
    QHash<QString, std::shared_ptr<Folder>> FFolders;
    QHash<QString, std::shared_ptr<Writer>> FWriters; // by vault path
    QHash<QString, std::shared_ptr<Writer>> FPending; // new files, by folder path + name
    QHash<quint64, std::shared_ptr<Handle>> FHandles;
    struct SizeSeen {
        platform::TFileStamp stamp;
        qint64 size = -1;
    };
    QHash<QString, SizeSeen> FSizes;
    // Attributes by display path, as a listing or a look-up found them a
    // moment ago; trusted as long as the kernel trusts what it was told,
    // and forgotten at every change made through the mount.
    struct AttributesSeen {
        TMountAttributes attributes;
        qint64 atMs = 0;
    };
    QHash<QString, AttributesSeen> FAttributesSeen;
    QHash<QString, QString> FSealed; // display name -> sealed text
    qsizetype FSealedRoom = 0;       // twice the most names a listing asked for, up to a bound
    std::unique_ptr<crypto::TNameSealer> FSealer;
    quint64 FNextHandle = 1;
    // Where vault files of new files are written beside their names, for
    // the next mount should this one be killed; made at the first of them.
    std::unique_ptr<TWaitingFolders> FWaitingFolders;
    // Closed new files whose vault files are written and wait for their
    // group's flush and lines.
    std::vector<Queued> FQueue;
    QSet<QString> FQueuedTargets; // the vault paths their files are to get (also on the way)
    qint64 FQueueBytes = 0;
    qint64 FLastQueuedMs = 0;
    // The group on its way in.
    std::unique_ptr<Batch> FInFlight;
};
