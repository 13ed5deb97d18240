#include "vault/storeBatch.h"

#include "base/error.h"
#include "crypto/laneCipher.h"
#include "persist/atomicFile.h"
#include "platform/cpuCount.h"
#include "platform/openFileLimit.h"
#include "platform/paths.h"
#include "platform/rawFile.h"
#include "platform/taskQueue.h"
#include "platform/workerPool.h"
#include "vault/chunkEngine.h"
#include "vault/lookupTable.h"
#include "vault/vaultFile.h"
#include "vault/vaultLayout.h"

#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

using platform::TRawFile;

namespace {
constexpr qint64 kStartWriteOutBytes = 1024 * 1024;
// Small files handed to a writing thread at once: the threads are woken
// once per group rather than once per file.
constexpr std::size_t kGroupFiles = 16;
// The most files of a batch however many files may be open: the batch's
// bookkeeping stays small.
constexpr int kMostFiles = 4096;
// How often a new file is tried under another name when its name was taken.
constexpr int kPlaceAttempts = 16;
} // namespace

TStoreBatch::TStoreBatch(const QByteArray& key) : FKey(key) {}

TStoreBatch::~TStoreBatch() {
    // What is still queued is passed over; the threads end before the items go.
    {
        std::lock_guard lock(FWriteMutex);
        FFailedOrder = -1;
    }
    finishUnwritten(FUnposted, nullptr);
    FWriters.reset();
}

int TStoreBatch::maxFiles() {
    // A quarter of the limit for the two files each holds: the rest is left
    // to the tables, locks and whatever else the program holds meanwhile.
    static const int n = std::clamp(platform::openFileLimit() / 8, 64, kMostFiles);
    return n;
}

bool TStoreBatch::isFull() const {
    return qsizetype(FItems.size()) >= maxFiles() || FBytes >= kMaxBytes;
}

namespace {
// The folder (ending in "/") and the storage name of a vault path.
std::pair<QString, QString> splitVaultPath(const QString& vaultPath) {
    const qsizetype slash = vaultPath.lastIndexOf(QLatin1Char('/'));
    return {vaultPath.left(slash + 1), vaultPath.mid(slash + 1)};
}
} // namespace

TStoreBatch::FolderNames& TStoreBatch::namesIn(const QString& folder) {
    return FNames[folder];
}

const TStoreBatch::FolderNames* TStoreBatch::findNamesIn(const Names& names,
                                                         const QString& folder) {
    const auto it = names.find(folder);
    return it == names.end() ? nullptr : &it->second;
}

bool TStoreBatch::holdsNew(const QString& folder, const QString& sealed) const {
    if (sealed.isEmpty())
        return false;
    const FolderNames* names = findNamesIn(FNames, folder);
    const FolderNames* storing = FStoring ? findNamesIn(FStoring->names, folder) : nullptr;
    return (names && names->newSealed.contains(sealed)) ||
           (storing && storing->newSealed.contains(sealed));
}

bool TStoreBatch::holdsReplacement(const QString& vaultPath) const {
    const auto [folder, storage] = splitVaultPath(vaultPath);
    const FolderNames* names = findNamesIn(FNames, folder);
    const FolderNames* storing = FStoring ? findNamesIn(FStoring->names, folder) : nullptr;
    return (names && names->storages.contains(storage)) ||
           (storing && storing->storages.contains(storage));
}

void TStoreBatch::forgetItems() {
    FItems.clear();
    // The next batch reads its folders again.
    FNames.clear();
    FBytes = 0;
    FWritten = 0;
}

void TStoreBatch::addNew(std::unique_ptr<TRawFile> source, const QString& folder,
                         const QString& sealed, const TLookupTable& table,
                         const std::function<QString()>& randomName, const QString& sourcePath) {
    // The folder's table is made (and the folder swept) once per run: a
    // table the running store holds comes back when it is awaited.
    if (!(FStoring && FStoring->tables.contains(folder)))
        tableOf(folder);
    FolderNames& names = namesIn(folder);
    if (!names.onDiskRead) {
        const QStringList found = listEntryNames(folder);
        names.onDisk = QSet<QString>(found.begin(), found.end());
        names.onDiskRead = true;
    }
    // The files being stored have no names on disk yet.
    const FolderNames* storing = FStoring ? findNamesIn(FStoring->names, folder) : nullptr;
    QString storage;
    for (int draws = 0;; ++draws) {
        if (draws == 1000000)
            throw EAppError(apperror::cannotCreate(vaultlayout::tablePathOf(folder),
                                                   QStringLiteral("Kein freier Name.")));
        storage = randomName();
        if (isTenDigitStorageName(storage) && !table.storageNameExists(storage) &&
            !names.onDisk.contains(storage) && !names.storages.contains(storage) &&
            !(storing && storing->storages.contains(storage)))
            break;
    }
    Item item;
    item.size = source->size();
    item.source = std::move(source);
    item.folder = folder;
    item.storage = storage;
    item.sealed = sealed;
    item.sourcePath = sourcePath;
    FBytes += item.size;
    names.newSealed.insert(sealed);
    names.storages.insert(storage);
    FItems.push_back(std::move(item));
    queueWrite(FItems.back());
}

TLookupTable& TStoreBatch::tableIn(Tables& tables, const QString& folder) {
    auto& table = tables[folder];
    if (!table) {
        table = std::make_unique<TLookupTable>();
        // Its first transaction removes what crashed writers left in the
        // folder: taken now, before files of this batch lie there too (each
        // would be tried and found in use). A table that cannot be read
        // raises again when its lines are written.
        try {
            table->update(folder, [](TLookupTable&) {});
        } catch (const EAppError&) {
        }
    }
    return *table;
}

void TStoreBatch::addReplacement(std::unique_ptr<TRawFile> source, const QString& vaultPath,
                                 const QString& sourcePath) {
    Item item;
    item.size = source->size();
    item.source = std::move(source);
    std::tie(item.folder, item.storage) = splitVaultPath(vaultPath);
    item.sourcePath = sourcePath;
    FBytes += item.size;
    namesIn(item.folder).storages.insert(item.storage);
    FItems.push_back(std::move(item));
    queueWrite(FItems.back());
}

void TStoreBatch::writeOne(Item& item, const TProgress& progress, crypto::TLaneCipher* cipher) {
    // A new name was drawn as free: its entry is not looked at again (a name
    // taken meanwhile makes putting it in place fail, see putInPlace).
    item.output = std::make_unique<TAtomicOutput>(
        item.folder + item.storage, TRawFile::Permissions::Normal,
        item.sealed.isEmpty() ? TAtomicOutput::Target::AsFound : TAtomicOutput::Target::New);
    // A large file goes out to the device piece by piece while the rest of
    // it (and the next files) are encrypted; small ones all go with the
    // batch's flush.
    if (item.size >= kStartWriteOutBytes)
        item.output->startWriteOutAsWritten();
    // Sized when it was opened; where a system gives the size of now, one
    // that grew past a chunk since goes the way of large files.
    if (cipher && item.source->size() <= vaultfile::kChunkSize) {
        TAtomicOutput& out = *item.output;
        vaultfile::encryptOneChunk(
            *item.source,
            [&out](qint64 at, const void* data, qint64 count) { out.writeAt(at, data, count); },
            *cipher);
    } else {
        vaultfile::encryptInto(*item.source, *item.output, FKey, progress);
    }
    // Its last pieces too.
    if (item.size >= kStartWriteOutBytes)
        item.output->startWriteOut();
    item.source.reset(); // read whole: no longer held
    item.written = true;
}

void TStoreBatch::queueWrite(Item& item) {
    if (item.size > vaultfile::kChunkSize)
        return; // its chunks go side by side when the batch is written
    if (!FWriters) {
        FWriters = std::make_unique<platform::TTaskQueue>(platform::hardwareThreads());
        FCiphers.resize(std::size_t(FWriters->threadCount()));
    }
    {
        std::lock_guard lock(FWriteMutex);
        item.queued = true;
        item.order = FQueued++;
        ++FInFlight;
    }
    FUnposted.push_back(&item);
    if (FUnposted.size() >= kGroupFiles)
        postQueued();
}

void TStoreBatch::postQueued() {
    if (FUnposted.empty())
        return;
    std::vector<Item*> group = std::move(FUnposted);
    FUnposted.clear();
    try {
        FWriters->post([this, group](int thread) {
            for (Item* item : group)
                writeQueued(*item, thread);
        });
    } catch (...) {
        // No thread to write them: each fails with that error.
        finishUnwritten(group, std::current_exception());
    }
}

void TStoreBatch::finishUnwritten(const std::vector<Item*>& items, std::exception_ptr error) {
    std::lock_guard lock(FWriteMutex);
    for (Item* item : items) {
        item->error = error;
        item->finished = true;
        if (error && item->order < FFailedOrder)
            FFailedOrder = item->order;
        --FInFlight;
    }
    FWriteDone.notify_all();
}

void TStoreBatch::writeQueued(Item& item, int thread) {
    const bool passOver = item.order > FFailedOrder.load();
    std::exception_ptr error;
    if (!passOver) {
        try {
            std::unique_ptr<crypto::TLaneCipher>& cipher = FCiphers[std::size_t(thread)];
            if (!cipher)
                cipher = vaultfile::makeOneChunkCipher(FKey);
            writeOne(item, {}, cipher.get());
        } catch (...) {
            error = std::current_exception();
        }
    }
    bool awaited = false;
    {
        std::lock_guard lock(FWriteMutex);
        item.error = error;
        item.finished = true;
        if (error && item.order < FFailedOrder)
            FFailedOrder = item.order;
        --FInFlight;
        // Only the file waited for, or the last one, wakes the waiting thread.
        awaited = FAwaited == item.order || (FAwaited == kAwaitingAll && FInFlight == 0);
    }
    if (awaited)
        FWriteDone.notify_all();
}

void TStoreBatch::awaitWritten(const Item& item) {
    std::unique_lock lock(FWriteMutex);
    FAwaited = item.order;
    FWriteDone.wait(lock, [&item] { return item.finished; });
    FAwaited = kAwaitingNone;
    if (item.error)
        std::rethrow_exception(item.error);
    if (!item.written) // passed over: a file before it failed, and raised first
        throw std::logic_error("TStoreBatch: a file passed over was asked for");
}

void TStoreBatch::awaitQueued() {
    std::unique_lock lock(FWriteMutex);
    FAwaited = kAwaitingAll;
    FWriteDone.wait(lock, [this] { return FInFlight == 0; });
    FAwaited = kAwaitingNone;
}

void TStoreBatch::write(const TProgress& progress, const std::function<void(qsizetype)>& written) {
    postQueued();
    const std::size_t n = FItems.size();
    std::size_t done = FWritten; // items written and handed to `written`, in order
    try {
        while (done < n) {
            Item& item = FItems[done];
            if (item.queued) {
                // Written on the threads meanwhile, or soon.
                awaitWritten(item);
                progress.report(item.size, item.size);
            } else {
                // Its chunks go side by side; its progress is its own.
                writeOne(item, progress);
            }
            written(qsizetype(done));
            ++done;
        }
    } catch (...) {
        // The files after the failed one are not stored: theirs go, once no
        // thread writes any of them.
        awaitQueued();
        while (FItems.size() > done) {
            const Item& dropped = FItems.back();
            FBytes -= dropped.size;
            FolderNames& names = namesIn(dropped.folder);
            names.storages.remove(dropped.storage);
            if (!dropped.sealed.isEmpty())
                names.newSealed.remove(dropped.sealed);
            FItems.pop_back();
        }
        {
            std::lock_guard lock(FWriteMutex);
            FFailedOrder = kNoneFailed;
        }
        FWritten = done;
        throw;
    }
    FWritten = done;
}

void TStoreBatch::putInPlace(TLookupTable& table, Item& item,
                             const std::function<QString()>& randomName) {
    item.output->retarget(item.folder + item.storage);
    for (int attempt = 1;; ++attempt) {
        try {
            item.output->commitFlushed();
            return;
        } catch (const EAppError&) {
            // Only a name taken meanwhile is tried again.
            if (attempt == kPlaceAttempts || !entryExists(item.output->target()))
                throw;
        }
        // Not by a program of ours (those write the line of a name before
        // its file): the line moves to a name that is free, then the file.
        QString storage;
        table.update(item.folder, [&](TLookupTable& t) {
            storage = t.freeStorageName(item.folder, randomName);
            t.moveStorage(item.storage, storage);
        });
        item.storage = storage;
        item.output->retarget(item.folder + storage);
    }
}

void TStoreBatch::settleItems() {
    postQueued();
    awaitQueued(); // the items are this thread's alone
    // Those that write() did not hand over are not stored; a failure among
    // them is theirs alone, not the next batch's.
    for (std::size_t i = FWritten; i < FItems.size(); ++i)
        FItems[i].written = false;
    std::lock_guard lock(FWriteMutex);
    FFailedOrder = kNoneFailed;
}

void TStoreBatch::store(const std::function<QString()>& randomName, QStringList* storedSources) {
    settleItems();
    awaitStore(storedSources);
    Items items = std::move(FItems);
    forgetItems();
    storeItems(items, FTables, randomName, storedSources);
}

void TStoreBatch::startStore(std::function<QString()> randomName) {
    QStringList unreported;
    settleItems();
    awaitStore(&unreported); // callers have waited for it already
    auto storing = std::make_unique<Storing>();
    storing->items = std::move(FItems);
    storing->names = std::move(FNames);
    // The thread's own: a table object is used by one thread at a time.
    storing->tables = std::move(FTables);
    FTables.clear();
    forgetItems();
    Storing* job = storing.get();
    job->thread = std::jthread([job, randomName = std::move(randomName)] {
        try {
            storeItems(job->items, job->tables, randomName, &job->stored);
        } catch (...) {
            job->error = std::current_exception();
        }
    });
    FStoring = std::move(storing);
}

void TStoreBatch::awaitStore(QStringList* storedSources) {
    if (!FStoring)
        return;
    const std::unique_ptr<Storing> storing = std::move(FStoring);
    storing->thread.join();
    storedSources->append(storing->stored);
    // Its tables serve the next batches (folders swept once).
    FTables.merge(storing->tables);
    if (storing->error)
        std::rethrow_exception(storing->error);
}

void TStoreBatch::storeItems(Items& items, Tables& tables,
                             const std::function<QString()>& randomName,
                             QStringList* storedSources) {
    // One flush for all: their write-out was started as each was written,
    // so most of it is on the device by now. What is not put in place below
    // is removed with its output.
    std::vector<TAtomicOutput*> outputs;
    QStringList folders;
    // The new names of each folder, in the order added.
    std::map<QString, std::vector<Item*>> newInFolder;
    for (Item& item : items)
        if (item.written) {
            outputs.push_back(item.output.get());
            const auto [it, first] = newInFolder.try_emplace(item.folder);
            if (first)
                folders.append(item.folder);
            if (!item.sealed.isEmpty())
                it->second.push_back(&item);
        }
    TAtomicOutput::flushAll(outputs);

    const auto flushFolders = qScopeGuard([&folders] { platform::syncFolders(folders); });

    // Replaced files keep their names and lines.
    for (Item& item : items)
        if (item.written && item.sealed.isEmpty()) {
            item.output->commitFlushed();
            storedSources->append(item.sourcePath);
        }

    // New names, folder by folder: the lines in one table change, then the
    // flushed files under their names. A run killed in between leaves lines
    // whose files are not there (nothing lists them) and no file that a
    // list shows without its name.
    for (const QString& folder : folders) {
        const std::vector<Item*>& owners = newInFolder[folder];
        std::vector<std::pair<QString, QString>> entries;
        entries.reserve(owners.size());
        for (const Item* item : owners)
            entries.emplace_back(item->storage, item->sealed);
        if (entries.empty())
            continue;
        // Another program took a name for a line of its own meanwhile: the
        // file goes under another one that is free.
        const auto claimAgain = [&](const QString&) {
            for (;;) {
                const QString storage = randomName();
                if (isTenDigitStorageName(storage) && !entryExists(folder + storage))
                    return storage;
            }
        };
        TLookupTable& table = tableIn(tables, folder);
        table.appendEntries(folder, entries, claimAgain);
        for (std::size_t k = 0; k < owners.size(); ++k) {
            Item& item = *owners[k];
            item.storage = entries[k].first;
            try {
                putInPlace(table, item, randomName);
            } catch (...) {
                // No line without its file: the lines not served go again.
                try {
                    table.update(folder, [&](TLookupTable& t) {
                        for (std::size_t j = k; j < owners.size(); ++j)
                            t.removeStorage(owners[j]->storage);
                    });
                } catch (...) {
                }
                throw;
            }
            storedSources->append(item.sourcePath);
        }
    }
}
