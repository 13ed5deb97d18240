// The mounted vault's store of new files: a new file's first write-back on
// its own, and closed new files stored as a group, each vault file in place
// before its line, named in a journal until the lines are written.
#include "ops/mountedVault.h"
#include "ops/mountedVaultParts.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "ops/lockFile.h"
#include "ops/storeJournal.h"
#include "ops/waitingFolders.h"
#include "platform/paths.h"
#include "vault/passwordChangeLock.h"

#include <QFile>
#include <QScopeGuard>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace {

// The storage name at the end of a vault path.
QString storageOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// A new file's first write-back on its own (fsync, a quiet spell, a move):
// its vault file first, then its line.
void TMountedVault::storeNewFile(Writer& writer) {
    const TFolderChild existing = childNamed(writer.folderPath, writer.name);
    if (existing.kind == TChildKind::Folder)
        throw EAppError(QStringLiteral("Ordner gleichen Namens vorhanden: %1").arg(writer.name));
    if (existing.kind == TChildKind::File) {
        // Another program made the name meanwhile: this file replaces its
        // file, which keeps its line, unless it is open there.
        // Its lock file is held while it is replaced, so that no open
        // starts on it meanwhile.
        const QString existingPath = writer.folderPath + existing.storage;
        {
            const TLockAttempt lock = acquireLockFile(existingPath);
            if (!lock.acquired)
                throw EAppError(QStringLiteral("Datei bereits geöffnet von: ") + lock.userName);
            const auto release = qScopeGuard([&] { releaseLockFile(existingPath); });
            forgetFile(existingPath);
            noteWritingBeside(writer.folderPath);
            // The file it was sealed into beside another name goes.
            writer.buffer->storeAsVaultFile(existingPath, FKey);
        }
        finishStored(writer, existingPath);
        return;
    }
    const auto self = FPending.value(writer.folderPath + writer.name);
    if (!self || self.get() != &writer)
        return; // removed meanwhile
    std::vector<Queued> one;
    auto output = newVaultOutput(writer);
    const QString target = output->target();
    one.push_back({self, std::move(output), target, QByteArray()});
    storeNewFiles(one);
}

void TMountedVault::noteWritingBeside(const QString& folderPath) {
    if (!FWaitingFolders)
        FWaitingFolders = std::make_unique<TWaitingFolders>(FRecordFolder, FVault.root());
    FWaitingFolders->note(folderPath);
}

bool TMountedVault::isWaitingTarget(const QString& target) const {
    return FQueuedTargets.contains(target);
}

QString TMountedVault::newVaultTarget(Writer& writer) {
    const TLookupTable& table = tableOf(writer.folderPath);
    QString target;
    do {
        target = writer.folderPath + table.freeStorageName(writer.folderPath, [this] {
            return FVault.randomStorageName();
        });
    } while (isWaitingTarget(target));
    return target;
}

std::unique_ptr<TAtomicOutput> TMountedVault::newVaultOutput(Writer& writer) {
    noteWritingBeside(writer.folderPath);
    // The output sealed while the file was written, when it still lies in
    // the file's folder.
    if (const TAtomicOutput* sealed = writer.buffer->sealedOutput()) {
        const QString& target = sealed->target();
        if (target.left(target.lastIndexOf(QLatin1Char('/')) + 1) == writer.folderPath &&
            !isWaitingTarget(target))
            return writer.buffer->finishSealedOutput();
        writer.buffer->dropSealedOutput();
    }
    auto output = std::make_unique<TAtomicOutput>(newVaultTarget(writer),
                                                  platform::TRawFile::Permissions::Normal);
    writer.buffer->writeVaultFile(*output, FKey);
    return output;
}

// A group of closed new files is stored in three steps. Prepared under
// the caller's serialisation: what the journal is to name. Placed beside
// the caller's work, touching nothing but the group's own files: the vault
// files are flushed, the journal names them all, they go in place and their
// folders are flushed. Finished under the caller's serialisation again,
// folder by folder: their lines are appended in one table change and the
// folder flushed. A stop on the way leaves files without lines that the
// next mount gives their lines, never a line without its file; a failure
// removes the files whose lines were not written.
std::unique_ptr<TMountedVault::Batch> TMountedVault::prepareBatch(std::vector<Queued> files) {
    FAttributesSeen.clear();
    std::erase_if(files, [this](const Queued& q) {
        const bool gone = q.writer->deleted || !q.writer->pending;
        if (gone)
            FQueuedTargets.remove(q.target);
        return gone;
    });
    if (files.empty())
        return nullptr;
    auto batch = std::make_unique<Batch>();
    batch->root = FVault.root();
    batch->key = FKey;
    try {
        batch->pass = TVaultWriterPass::take(FVault.root());
        for (const Queued& q : files) {
            if (!batch->folders.contains(q.writer->folderPath))
                batch->folders.append(q.writer->folderPath);
            batch->journalEntries.push_back(
                {q.writer->folderPath, storageOf(q.target), sealedOf(q.writer->name)});
        }
        // The content of each file whose vault file is still to be written,
        // for the placing to encrypt: the buffers stay with the files, which
        // show from them meanwhile.
        for (Queued& q : files)
            if (!q.output) {
                q.plain.resize(qsizetype(q.writer->buffer->size()));
                q.writer->buffer->read(0, q.plain.data(), q.plain.size());
            }
    } catch (...) {
        // Written back alone later, each under a name drawn then.
        for (const Queued& q : files) {
            q.writer->queued = false;
            FQueuedTargets.remove(q.target);
        }
        throw;
    }
    for (const Queued& q : files)
        q.writer->inBatch = true;
    batch->files = std::move(files);
    batch->placed.assign(batch->files.size(), false);
    return batch;
}

void TMountedVault::placeBatch(Batch& batch, platform::TPrivateFolder& recordFolder) {
    std::vector<TAtomicOutput*> outputs;
    for (Queued& q : batch.files) {
        if (!q.output) {
            // Drawn as a free name: written without a name where the file
            // system allows, so that nothing is left should the mount stop.
            q.output = std::make_unique<TAtomicOutput>(
                q.target, platform::TRawFile::Permissions::Normal, TAtomicOutput::Target::New);
            const QByteArray bytes = vaultBytesOf(q.plain, batch.key);
            q.output->writeAt(0, bytes.constData(), bytes.size());
            q.plain = QByteArray();
        }
        outputs.push_back(q.output.get());
    }
    TAtomicOutput::flushAll(outputs);
    batch.journal = std::make_unique<TStoreJournal>(recordFolder, batch.root, batch.journalEntries);
    try {
        for (std::size_t k = 0; k < batch.files.size(); ++k) {
            TAtomicOutput& output = *batch.files[k].output;
            try {
                output.commitFlushed();
                batch.placed[k] = true;
            } catch (const EAppError&) {
                // Another program took the name meanwhile: the file gets
                // another one when the group is finished.
                if (!entryExists(output.target()))
                    throw;
            }
        }
        platform::syncFolders(batch.folders);
    } catch (...) {
        for (std::size_t k = 0; k < batch.files.size(); ++k)
            if (batch.placed[k])
                QFile::remove(batch.files[k].output->target());
        throw;
    }
}

void TMountedVault::startBatch() {
    std::vector<Queued> files = std::move(FQueue);
    FQueue.clear();
    FQueueBytes = 0;
    sendOff(files, std::launch::async);
}

void TMountedVault::sendOff(std::vector<Queued>& files, std::launch placing) {
    finishEarlierBatch(true);
    std::unique_ptr<Batch> batch = prepareBatch(std::move(files));
    files.clear();
    if (!batch)
        return;
    Batch* const placed = batch.get();
    platform::TPrivateFolder* const recordFolder = &FRecordFolder;
    const auto place = [placed, recordFolder] { placeBatch(*placed, *recordFolder); };
    try {
        batch->placing = std::async(placing, place);
    } catch (const std::system_error&) {
        batch->placing =
            std::async(std::launch::deferred, place); // no thread: placed by its finish
    }
    FInFlight = std::move(batch);
}

void TMountedVault::finishBatch(bool wait) {
    if (!FInFlight)
        return;
    if (!wait && FInFlight->placing.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    const std::unique_ptr<Batch> batch = std::move(FInFlight);
    const auto targetsFree = qScopeGuard([&] {
        for (const Queued& q : batch->files) {
            FQueuedTargets.remove(q.target);
            q.writer->inBatch = false;
        }
    });
    try {
        batch->placing.get();
        finishPlaced(*batch);
    } catch (...) {
        // What was not stored stays a new file, written back alone later.
        for (Queued& q : batch->files)
            if (q.writer->pending)
                q.writer->queued = false;
        throw;
    }
}

void TMountedVault::finishEarlierBatch(bool wait) {
    try {
        finishBatch(wait);
    } catch (const EAppError& e) {
        FUi.showMessage(e.text());
    }
}

void TMountedVault::finishPlaced(Batch& batch) {
    FAttributesSeen.clear();
    TStoreJournal& journal = *batch.journal;
    const auto randomName = [this] { return FVault.randomStorageName(); };
    // Files in place whose lines are not written: removed should a folder
    // fail (the journal names them until then).
    const auto removeUnlined = [&](const std::vector<bool>& lined) {
        for (std::size_t k = 0; k < batch.files.size(); ++k)
            if (batch.placed[k] && !lined[k] && batch.files[k].writer->pending)
                QFile::remove(batch.files[k].output->target());
    };
    std::vector<bool> lined(batch.files.size(), false);
    for (const QString& folder : std::as_const(batch.folders)) {
        TLookupTable& table = tableOf(folder);
        std::vector<std::size_t> mine;
        for (std::size_t k = 0; k < batch.files.size(); ++k)
            if (batch.files[k].writer->folderPath == folder)
                mine.push_back(k);
        QStringList placed; // in place, without a line yet
        std::vector<std::pair<QString, QString>> entries;
        std::vector<QString> replacing(mine.size()); // the stored file a new file replaced
        std::vector<bool> refused(mine.size(), false);
        std::size_t listed = 0; // of mine: those in placed (the rest by placeBatch alone)
        try {
            bool placedNow = false;
            for (const std::size_t k : mine) {
                TAtomicOutput& output = *batch.files[k].output;
                const Writer& writer = *batch.files[k].writer;
                if (!batch.placed[k]) {
                    // Another program took the name meanwhile.
                    const QString storage = table.freeStorageName(folder, randomName);
                    journal.moveEntry(folder, storageOf(output.target()), storage);
                    output.retarget(folder + storage);
                    output.commitFlushed();
                    batch.placed[k] = placedNow = true;
                }
                placed.append(output.target());
                ++listed;
                entries.emplace_back(storageOf(output.target()), sealedOf(writer.name));
            }
            if (placedNow)
                platform::syncFolder(folder);
            // A line of another program took a name while its file was on
            // the way: the file moves to a name that is free.
            const auto claimAgain = [&](const QString& taken) {
                for (;;) {
                    const QString storage = table.freeStorageName(folder, randomName);
                    journal.moveEntry(folder, taken, storage);
                    if (QFile::rename(folder + taken, folder + storage)) {
                        placed.replace(placed.indexOf(folder + taken), folder + storage);
                        platform::syncFolder(folder);
                        return storage;
                    }
                }
            };
            // Another program made one of the names meanwhile (an import, a
            // second mount): the new file replaces its file, as a second
            // create of a name does, unless that file is open elsewhere or
            // the name is a folder's; then the new file stays unstored and
            // is tried again alone, which reports why.
            const auto nameTaken = [&](std::size_t k) {
                const QString placedPath = folder + entries[k].first;
                const TFolderChild holder =
                    mountedvault::firstExisting(table, folder, entries[k].second);
                if (holder.kind == TChildKind::Missing)
                    return false; // its lines name nothing: this one is the entry
                placed.removeOne(placedPath);
                const QString holderPath = folder + holder.storage;
                if (holder.kind == TChildKind::File && acquireLockFile(holderPath).acquired) {
                    const auto release = qScopeGuard([&] { releaseLockFile(holderPath); });
                    forgetFile(holderPath);
                    std::error_code error;
                    std::filesystem::rename(std::filesystem::path(placedPath.toStdU16String()),
                                            std::filesystem::path(holderPath.toStdU16String()),
                                            error);
                    if (!error) {
                        replacing[k] = holderPath;
                        return true;
                    }
                }
                QFile::remove(placedPath);
                refused[k] = true;
                return true;
            };
            table.appendEntries(folder, entries, claimAgain, FVault.root(), nameTaken);
        } catch (...) {
            for (const QString& path : std::as_const(placed))
                QFile::remove(path);
            // Put in place by placeBatch after the one that failed.
            for (std::size_t i = listed; i < mine.size(); ++i)
                if (batch.placed[mine[i]])
                    QFile::remove(batch.files[mine[i]].output->target());
            for (const std::size_t k : mine)
                batch.placed[k] = false;
            removeUnlined(lined);
            throw;
        }
        for (const std::size_t k : mine)
            lined[k] = true;
        platform::syncFolder(folder);
        for (std::size_t i = 0; i < mine.size(); ++i) {
            Writer& writer = *batch.files[mine[i]].writer;
            if (refused[i])
                writer.queued = false;
            else
                finishStored(writer,
                             replacing[i].isEmpty() ? folder + entries[i].first : replacing[i]);
        }
    }
}

void TMountedVault::storeNewFiles(std::vector<Queued>& files) {
    sendOff(files, std::launch::deferred); // placed by the finish, on this thread
    finishBatch(true);
}

void TMountedVault::finishStored(Writer& writer, const QString& vaultPath) {
    std::shared_ptr<Writer> self;
    const auto it = FPending.find(writer.folderPath + writer.name);
    if (it != FPending.end() && it->get() == &writer) {
        self = *it;
        FPending.erase(it);
    }
    writer.pending = false;
    writer.queued = false;
    writer.dirty = false;
    writer.vaultPath = vaultPath;
    // Its plain size is known: a listing need not read it again.
    FSizes[vaultPath] = {platform::fileStamp(vaultPath), writer.buffer->size()};
    readStoredFileFromNowOn(vaultPath); // it may have replaced a file open for reading
    if (writer.handles == 0 || !self)
        return; // closed: nothing holds it any more
    FWriters.insert(vaultPath, self);
    for (const auto& h : std::as_const(FHandles))
        if (h->writer.get() == &writer)
            h->vaultPath = vaultPath;
    // Still open: from now on it holds its lock file like every open file.
    writer.locked = acquireLockFile(vaultPath).acquired;
}

void TMountedVault::enqueue(Writer& writer) {
    const auto self = FPending.value(writer.folderPath + writer.name);
    if (!self || self.get() != &writer)
        return;
    // A vault file sealed while the file was written is kept; any other is
    // written when its group goes in.
    Queued queued{self, nullptr, QString(), QByteArray()};
    if (writer.buffer->sealedOutput()) {
        queued.output = newVaultOutput(writer);
        queued.target = queued.output->target();
    } else {
        noteWritingBeside(writer.folderPath);
        queued.target = newVaultTarget(writer);
    }
    FQueuedTargets.insert(queued.target);
    FQueue.push_back(std::move(queued));
    writer.queued = true;
    FQueueBytes += writer.buffer->size();
    FLastQueuedMs = nowMs();
}

// A waiting file that is opened for writing again leaves its group: its
// vault file is dropped and written anew at its next close.
void TMountedVault::unqueue(Writer& writer) {
    if (!writer.queued)
        return;
    for (auto it = FQueue.begin(); it != FQueue.end(); ++it)
        if (it->writer.get() == &writer) {
            FQueueBytes -= writer.buffer->size();
            FQueuedTargets.remove(it->target);
            FQueue.erase(it);
            break;
        }
    writer.queued = false;
}

void TMountedVault::storeClosedFiles() {
    finishEarlierBatch(true);
    std::vector<Queued> files = std::move(FQueue);
    FQueue.clear();
    FQueueBytes = 0;
    storeNewFiles(files);
}
