// Stored files written in batches with one flush for the batch instead of
// one per file: every vault file is written beside its final name (its
// write-out started when it is large); once all are written they are
// flushed together, the replaced ones renamed into place, and per folder
// the lines of the new names appended in one table change under its lock
// before their files are renamed into place; the folders are flushed last.
// A name never stands for a file that is not on the device, and a failure
// before the lines are written leaves every table as it was.
//
// Files of one chunk are encrypted on worker threads kept for the batch's
// life as soon as they are added (while the next ones are opened), each
// thread with one cipher set up once; larger ones one after another when
// the batch is written, each with its chunks side by side and its progress
// on progressCopy.
//
// A batch can also be put in place on a thread of its own (startStore)
// while the next one is gathered and written: its flush waits for the
// device, not for the processor.
#pragma once

#include "base/progress.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TAtomicOutput;
class TLookupTable;
namespace crypto {
class TLaneCipher;
}
namespace platform {
class TRawFile;
class TTaskQueue;
} // namespace platform

class TStoreBatch {
public:
    // Batches end at maxFiles() files or kMaxBytes plain bytes, whichever
    // comes first. Every file of a batch holds up to two open files (its
    // source until written, its vault file until in place), so the count
    // stays well within what the process may hold open: fewer batches, fewer
    // flushes.
    static int maxFiles();
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;

    // key: the key every file of the batch is encrypted under.
    explicit TStoreBatch(const QByteArray& key);
    // Files not put in place are removed; nothing is put in place here. A
    // store started waits to its end first.
    ~TStoreBatch();
    TStoreBatch(const TStoreBatch&) = delete;
    TStoreBatch& operator=(const TStoreBatch&) = delete;

    // A file for a new name: sealed gets a line in the table of folder
    // (ending in "/") under a storage name drawn with randomName that is
    // neither in table nor on disk (as one reading of the folder per batch
    // found it) nor taken by another file of the batch.
    // source stays open (held) until the file is written.
    void addNew(std::unique_ptr<platform::TRawFile> source, const QString& folder,
                const QString& sealed, const TLookupTable& table,
                const std::function<QString()>& randomName, const QString& sourcePath);
    // A file that replaces the stored file vaultPath, which keeps its name
    // and its line.
    void addReplacement(std::unique_ptr<platform::TRawFile> source, const QString& vaultPath,
                        const QString& sourcePath);

    // Of the files gathered and not handed to a store (see startStore).
    bool isEmpty() const { return FItems.empty(); }
    bool isFull() const;
    // True when a file of the batch, or of the store started, is for the
    // new name sealed in folder.
    bool holdsNew(const QString& folder, const QString& sealed) const;
    // True when a file of the batch, or of the store started, is written to
    // the stored file vaultPath.
    bool holdsReplacement(const QString& vaultPath) const;

    bool hasUnwritten() const { return FWritten < FItems.size(); }
    // Encrypts every file of the batch not written yet, in order; written(i) is called on
    // this thread for the i-th file (in the order added) as soon as it and
    // all before it are written. On an error the files before the failed
    // one stay in the batch (to be stored by store()), the others are
    // dropped, and the error is raised.
    void write(const TProgress& progress, const std::function<void(qsizetype)>& written);
    // Flushes the written files, writes the lines of the new names, puts
    // the files in place and flushes their folders; empties the batch. Adds
    // the source path of every file stored to storedSources, also when it
    // raises. Raises EAppError when the files cannot be flushed, named or
    // put in place: what is not stored is then removed, its lines too.
    // randomName draws another storage name when another program took one
    // meanwhile.
    // Waits first for a store started.
    void store(const std::function<QString()>& randomName, QStringList* storedSources);

    // store() of the files written so far on a thread of its own; the batch
    // is empty when it returns and gathers and writes the next files
    // meanwhile. randomName is called on that thread. One store at a time:
    // callers wait for the one started before (awaitStore) first.
    void startStore(std::function<QString()> randomName);
    bool isStoring() const { return bool(FStoring); }
    // Waits for the store started; adds the source path of every file it
    // stored to storedSources and raises its error as store() does.
    // Nothing when none was started.
    void awaitStore(QStringList* storedSources);

private:
    struct Item {
        std::unique_ptr<platform::TRawFile> source;
        std::unique_ptr<TAtomicOutput> output;
        QString folder, storage, sealed; // sealed is empty for a replacement
        QString sourcePath;
        qint64 size = 0;
        bool written = false;
        // Handed to the writing threads (a file of one chunk): finished and
        // error are theirs until finished is set (under FWriteMutex).
        bool queued = false;
        bool finished = false;
        std::exception_ptr error;
        std::int64_t order = 0; // among the files queued
    };
    // Stable places: the writing threads hold on to the items.
    using Items = std::deque<Item>;
    using Tables = std::map<QString, std::unique_ptr<TLookupTable>>;
    // With cipher (from makeOneChunkCipher) for a file of one chunk.
    void writeOne(Item& item, const TProgress& progress, crypto::TLaneCipher* cipher = nullptr);
    // Hands item to the writing threads when it is a file of one chunk.
    void queueWrite(Item& item);
    // Hands the files queued since the last call to a writing thread.
    void postQueued();
    // Marks queued items that no thread will write as finished with error
    // (none: passed over).
    void finishUnwritten(const std::vector<Item*>& items, std::exception_ptr error);
    // On a writing thread: writes item unless a file queued before it failed.
    void writeQueued(Item& item, int thread);
    // Waits for the queued item and raises its error.
    void awaitWritten(const Item& item);
    // Waits until no writing thread holds an item.
    // Waits for every file handed to the threads; those write() did not
    // hand over are marked unwritten.
    void settleItems();
    void awaitQueued();
    // Renames the flushed file of a new name to its storage name, whose line
    // table holds; when another program took the name since the folder was
    // read, its line and then the file move to a free name drawn with
    // randomName.
    static void putInPlace(TLookupTable& table, Item& item,
                           const std::function<QString()>& randomName);
    // What store() does with items, the tables taken from tables.
    static void storeItems(Items& items, Tables& tables, const std::function<QString()>& randomName,
                           QStringList* storedSources);
    void forgetItems();
    // The table object of folder in tables, kept for the batch's life, so
    // that its folder is swept of leftovers once and its file read again
    // only when another program changed it.
    static TLookupTable& tableIn(Tables& tables, const QString& folder);
    TLookupTable& tableOf(const QString& folder) { return tableIn(FTables, folder); }

    QByteArray FKey;
    Items FItems;
    // What the batch holds in one folder: what holdsNew and
    // holdsReplacement look for, without a scan of the batch, and the names
    // new storage names are drawn against.
    struct FolderNames {
        QSet<QString> newSealed; // sealed names of the new files
        QSet<QString> storages;  // storage names of every file
        // The entries on disk when the batch first put a new file there:
        // new storage names are drawn from those not taken, without a look
        // at each.
        QSet<QString> onDisk;
        bool onDiskRead = false;
    };
    using Names = std::map<QString, FolderNames>;
    FolderNames& namesIn(const QString& folder);
    static const FolderNames* findNamesIn(const Names& names, const QString& folder);
    Names FNames;
    Tables FTables;
    // The files handed to a store on a thread of its own: its items and
    // tables are that thread's until it ends; names stays with this one.
    struct Storing {
        Items items;
        Tables tables;
        Names names;
        QStringList stored;
        std::exception_ptr error;
        std::jthread thread; // last: ends before the rest goes
    };
    std::unique_ptr<Storing> FStoring;
    std::size_t FWritten = 0; // the first items, written already
    qint64 FBytes = 0;

    // What the writing threads share with this one.
    static constexpr std::int64_t kNoneFailed = std::numeric_limits<std::int64_t>::max();
    std::mutex FWriteMutex;
    std::condition_variable FWriteDone;
    std::int64_t FQueued = 0;   // files queued so far (their order)
    std::int64_t FInFlight = 0; // queued and not finished
    // The order of the first queued file that failed: those after it are
    // passed over (dropped when the batch is written). Changed under
    // FWriteMutex, read without it.
    std::atomic<std::int64_t> FFailedOrder{kNoneFailed};
    // What this thread waits for: the order of one file, or all of them.
    static constexpr std::int64_t kAwaitingNone = -1;
    static constexpr std::int64_t kAwaitingAll = -2;
    std::int64_t FAwaited = kAwaitingNone;
    std::vector<Item*> FUnposted; // queued, not yet handed to a thread
    std::vector<std::unique_ptr<crypto::TLaneCipher>> FCiphers; // one per thread
    std::unique_ptr<platform::TTaskQueue> FWriters;             // last: ends first
};
