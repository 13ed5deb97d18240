// The mounted vault's store of new files: a new file's first write-back on
// its own, and closed new files stored as a group, each vault file in place
// before its line, named in a journal until the lines are written.
#include "ops/mountedVault.h"
#include "ops/mountedVaultParts.h"

#include "base/error.h"
#include "ops/lockFile.h"
#include "ops/storeJournal.h"
#include "ops/waitingFolders.h"
#include "platform/paths.h"
#include "vault/passwordChangeLock.h"

#include <QFile>
#include <QScopeGuard>

#include <filesystem>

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
    one.push_back({self, newVaultOutput(writer)});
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

// Folder by folder: the flushed vault files go in place, the folder is
// flushed, then their lines are appended in one table change and the
// folder flushed again. A journal names them all before the first goes in
// place: a stop on the way leaves files without lines that the next mount
// gives their lines, never a line without its file; a failure removes the
// files of the folder whose lines were not written.
void TMountedVault::storeNewFiles(std::vector<Queued>& files) {
    FAttributesSeen.clear();
    std::erase_if(files, [](const Queued& q) { return q.writer->deleted || !q.writer->pending; });
    if (files.empty())
        return;
    const auto pass = TVaultWriterPass::take(FVault.root());
    std::vector<TAtomicOutput*> outputs;
    QStringList folders;
    std::vector<TJournalEntry> journalEntries;
    for (const Queued& q : files) {
        outputs.push_back(q.output.get());
        if (!folders.contains(q.writer->folderPath))
            folders.append(q.writer->folderPath);
        journalEntries.push_back(
            {q.writer->folderPath, storageOf(q.output->target()), sealedOf(q.writer->name)});
    }
    TAtomicOutput::flushAll(outputs);
    TStoreJournal journal(FRecordFolder, FVault.root(), journalEntries);
    const auto randomName = [this] { return FVault.randomStorageName(); };

    for (const QString& folder : folders) {
        TLookupTable& table = tableOf(folder);
        std::vector<Queued*> mine;
        for (Queued& q : files)
            if (q.writer->folderPath == folder)
                mine.push_back(&q);
        QStringList placed; // in place, without a line yet
        std::vector<std::pair<QString, QString>> entries;
        std::vector<QString> replacing(mine.size()); // the stored file a new file replaced
        std::vector<bool> refused(mine.size(), false);
        try {
            for (Queued* q : mine) {
                TAtomicOutput& output = *q->output;
                try {
                    output.commitFlushed();
                } catch (const EAppError&) {
                    if (!entryExists(output.target()))
                        throw;
                    // Another program took the name meanwhile.
                    const QString storage = table.freeStorageName(folder, randomName);
                    journal.moveEntry(folder, storageOf(output.target()), storage);
                    output.retarget(folder + storage);
                    output.commitFlushed();
                }
                placed.append(output.target());
                entries.emplace_back(storageOf(output.target()), sealedOf(q->writer->name));
            }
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
            throw;
        }
        platform::syncFolder(folder);
        for (std::size_t k = 0; k < mine.size(); ++k) {
            Writer& writer = *mine[k]->writer;
            if (refused[k])
                writer.queued = false;
            else
                finishStored(writer,
                             replacing[k].isEmpty() ? folder + entries[k].first : replacing[k]);
        }
    }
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
    FQueue.push_back({self, newVaultOutput(writer)});
    FQueuedTargets.insert(FQueue.back().output->target());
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
            FQueuedTargets.remove(it->output->target());
            FQueue.erase(it);
            break;
        }
    writer.queued = false;
}

void TMountedVault::storeClosedFiles() {
    std::vector<Queued> files = std::move(FQueue);
    FQueue.clear();
    FQueuedTargets.clear();
    FQueueBytes = 0;
    try {
        storeNewFiles(files);
    } catch (...) {
        // What was not stored stays a new file, written back alone later.
        for (Queued& q : files)
            q.writer->queued = false;
        throw;
    }
}
