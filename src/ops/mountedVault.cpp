#include "ops/mountedVault.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "crypto/securityUnit.h"
#include "ops/deleteEntries.h"
#include "ops/lockFile.h"
#include "ops/pasteFiles.h"
#include "ops/renameEntry.h"
#include "ops/storeJournal.h"
#include "ops/writeBuffer.h"
#include "persist/atomicFile.h"
#include "platform/paths.h"
#include "vault/passwordChangeLock.h"
#include "vault/vaultFileReader.h"
#include "vault/vaultLayout.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>

#include <chrono>
#include <filesystem>

using platform::TFileStamp;

// The table of a vault folder other than the vault's current one, as last
// read (read again when its file changed).
struct TMountedVault::Folder {
    TLookupTable table;
};

// A stored file open for writing through one or more handles.
struct TMountedVault::Writer {
    QString vaultPath;
    std::unique_ptr<TWriteBuffer> buffer;
    bool loaded = false;  // the buffer holds the content
    bool dirty = false;   // changed since the last write-back
    bool deleted = false; // removed or replaced meanwhile: never written back
    bool locked = false;  // we hold its lock file
    qint64 lastWriteMs = 0;
    int handles = 0;
    // A new file without a line yet: where it is to go.
    bool pending = false;
    bool queued = false; // closed, its vault file written: waits for its group
    TFolderPosition position;
    QString folderPath, name;
};

// A closed new file whose vault file is written beside its storage name.
struct TMountedVault::Queued {
    std::shared_ptr<Writer> writer;
    std::unique_ptr<TAtomicOutput> output;
};

struct TMountedVault::Handle {
    QString vaultPath;
    std::shared_ptr<Writer> writer; // set for handles open for writing
    std::unique_ptr<TVaultFileReader> reader;
};

namespace {

constexpr qint64 kNsPerMs = 1000000;
// A group of closed new files is stored at the latest at this many files or
// plain bytes (each holds an open file until then).
constexpr std::size_t kGroupFiles = 256;
constexpr qint64 kGroupBytes = 64LL * 1024 * 1024;

// The storage name at the end of a vault path.
QString storageOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isHidden(const QString& name) {
    // Names a folder listing cannot show.
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
           name.contains(QLatin1Char('/')) || name.contains(QChar(0));
}

// The first line of table with sealed whose file or folder exists; kind
// Missing when there is none.
TFolderChild firstExisting(const TLookupTable& table, const QString& folderPath,
                           const QString& sealed) {
    TFolderChild child;
    for (qsizetype i = 0; i < table.count(); ++i)
        if (table.sealedNameAt(i) == sealed) {
            child.storage = table.storageNameAt(i);
            child.kind = childKindAt(folderPath + child.storage);
            if (child.kind != TChildKind::Missing)
                return child;
        }
    return {};
}

qint64 modifiedNsOf(const QString& path) {
    const TFileStamp stamp = platform::fileStamp(path);
    if (stamp.exists)
        return stamp.modifiedNs;
    return QFileInfo(path).lastModified().toMSecsSinceEpoch() * kNsPerMs;
}

} // namespace

TMountedVault::TMountedVault(TVault& vault, TUserInterface& ui,
                             platform::TPrivateFolder& spillFolder, const Options& options)
    : FVault(vault), FUi(ui), FSpillFolder(spillFolder), FOptions(options),
      FKey(vault.sessionKey()) {
    removeLeftoverSpillFiles(spillFolder.path());
    if (options.readOnly)
        return;
    // What a mount that was killed left: lines of new files that were in
    // place, and lock files of files that were open.
    try {
        finishStoreJournals(spillFolder, FVault.root());
    } catch (const EAppError& e) {
        FUi.showMessage(e.text());
    }
    removeLeftoverLockFiles();
}

TMountedVault::~TMountedVault() {
    try {
        storeClosedFiles();
    } catch (const EAppError& e) {
        FUi.showMessage(e.text()); // each is tried once more alone
    }
    for (const auto& writer : FPending.values() + FWriters.values()) {
        try {
            writeBack(*writer);
        } catch (const EAppError& e) {
            FUi.showMessage(e.text());
        }
        if (writer->locked)
            releaseLockFile(writer->vaultPath);
    }
}

bool TMountedVault::isAcceptableName(const QString& name) {
    return isValidEntryName(name) && name != QLatin1String(".") && name != QLatin1String("..");
}

qint64 TMountedVault::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

TLookupTable& TMountedVault::tableOf(const QString& folderPath) {
    // The vault's current folder is where the last change was made: its
    // table is in step with what this program wrote, names unsealed once.
    if (folderPath == FVault.currentFolderPath()) {
        FVault.loadLookup();
        return FVault.lookupForChange();
    }
    // Tables of folders walked through once (a find over a large tree) are
    // not all kept.
    constexpr qsizetype kKeptTables = 256;
    if (FFolders.size() >= kKeptTables && !FFolders.contains(folderPath))
        FFolders.clear();
    auto& slot = FFolders[folderPath];
    if (!slot)
        slot = std::make_shared<Folder>();
    slot->table.load(vaultlayout::tablePathOf(folderPath));
    return slot->table;
}

TFolderChild TMountedVault::childNamed(const QString& folderPath, const QString& name) {
    TFolderChild child;
    if (isHidden(name))
        return child;
    // The first line of a name is the entry; a line whose file or folder is
    // gone (or not yet there) names nothing, and a later line of the name
    // that names something is the entry then, as in the window.
    const TLookupTable& table = tableOf(folderPath);
    child.storage = table.storageNameOf(name, FKey);
    child.displayName = name;
    if (isTenDigitStorageName(child.storage))
        child.kind = childKindAt(folderPath + child.storage);
    if (child.kind == TChildKind::Missing && !child.storage.isEmpty()) {
        const TFolderChild later = firstExisting(table, folderPath, sealText(name, FKey));
        if (later.kind != TChildKind::Missing) {
            child.storage = later.storage;
            child.kind = later.kind;
        }
    }
    return child;
}

TMountStatus TMountedVault::resolve(const QStringList& path, Resolved* resolved) {
    Resolved r;
    r.folderPath = FVault.root();
    r.child.kind = TChildKind::Folder;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (i > 0) {
            if (r.child.kind != TChildKind::Folder)
                return TMountStatus::NotFolder;
            r.position.storageNames.append(r.child.storage);
            r.position.displayNames.append(r.child.displayName);
            r.folderPath += r.child.storage + QLatin1Char('/');
        }
        r.child = childNamed(r.folderPath, path[i]);
        if (r.child.kind == TChildKind::Missing && i + 1 == path.size()) {
            r.pending = FPending.value(r.folderPath + path[i]);
            if (r.pending) {
                r.child.kind = TChildKind::File;
                r.child.storage.clear();
            }
        }
        if (r.child.kind == TChildKind::Missing)
            return TMountStatus::NotFound;
    }
    *resolved = r;
    return TMountStatus::Ok;
}

// The folder that is to hold the last name of path, as a Resolved of the
// folder itself (its folderPath is the folder's own path).
TMountStatus TMountedVault::resolveParent(const QStringList& path, Resolved* parent) {
    Resolved r;
    const TMountStatus status = resolve(path.mid(0, path.size() - 1), &r);
    if (status != TMountStatus::Ok)
        return status;
    if (r.child.kind != TChildKind::Folder)
        return TMountStatus::NotFolder;
    if (!path.mid(0, path.size() - 1).isEmpty()) {
        r.position.storageNames.append(r.child.storage);
        r.position.displayNames.append(r.child.displayName);
        r.folderPath += r.child.storage + QLatin1Char('/');
    }
    *parent = r;
    return TMountStatus::Ok;
}

void TMountedVault::moveTo(const Resolved& folder) {
    FVault.moveTo(folder.position);
}

bool TMountedVault::lockedByOther(const QString& vaultPath) const {
    const auto it = FWriters.constFind(vaultPath);
    if (it != FWriters.constEnd() && (*it)->locked)
        return false;
    return isLockFilePresent(vaultPath);
}

qint64 TMountedVault::plainSizeOf(const QString& vaultPath, const TFileStamp& stamp) {
    SizeSeen& seen = FSizes[vaultPath];
    if (seen.size >= 0 && seen.stamp == stamp)
        return seen.size;
    seen.stamp = stamp;
    seen.size = TVaultFileReader(vaultPath, FKey).size();
    return seen.size;
}

TMountStatus TMountedVault::attributes(const QStringList& path, TMountAttributes* attributes) {
    const QString key = path.join(QLatin1Char('/'));
    const qint64 now = nowMs();
    if (const auto seen = FAttributesSeen.constFind(key);
        seen != FAttributesSeen.constEnd() && now - seen->atMs < FOptions.attributesTrustMs) {
        *attributes = seen->attributes;
        return TMountStatus::Ok;
    }
    Resolved r;
    const TMountStatus status = resolve(path, &r);
    if (status != TMountStatus::Ok)
        return status;
    TMountAttributes a;
    if (r.child.kind == TChildKind::Folder) {
        a.isFolder = true;
        a.modifiedNs = modifiedNsOf(path.isEmpty() ? r.folderPath : vaultPathOf(r));
        a.writable = !FOptions.readOnly;
    } else if (r.pending) {
        a.size = r.pending->buffer->size();
        a.modifiedNs = r.pending->lastWriteMs * kNsPerMs;
        a.writable = true;
    } else {
        fileAttributes(vaultPathOf(r), &a);
    }
    *attributes = a;
    FAttributesSeen.insert(key, {a, now});
    return TMountStatus::Ok;
}

// A stored file's attributes from one look at its vault file: the plain
// size is read again only when the file changed since.
void TMountedVault::fileAttributes(const QString& vaultPath, TMountAttributes* a) {
    const TFileStamp stamp = platform::fileStamp(vaultPath);
    const auto it = FWriters.constFind(vaultPath);
    if (it != FWriters.constEnd() && (*it)->loaded)
        a->size = (*it)->buffer->size();
    else
        a->size = plainSizeOf(vaultPath, stamp);
    a->modifiedNs = stamp.exists ? stamp.modifiedNs : modifiedNsOf(vaultPath);
    a->writable = !FOptions.readOnly && !lockedByOther(vaultPath);
}

TMountStatus TMountedVault::listFolder(const QStringList& path, std::vector<TMountListing>* entries,
                                       bool withAttributes) {
    Resolved r;
    if (const TMountStatus status = resolveParent(path + QStringList{QString()}, &r);
        status != TMountStatus::Ok)
        return status;
    const TLookupTable& table = tableOf(r.folderPath);
    entries->clear();
    entries->reserve(std::size_t(table.count()));
    TFolderChildren children(table, r.folderPath, FKey);
    TFolderChild child;
    while (children.next(&child)) {
        // Each name once: its first line, when that names something on disk.
        if (child.kind == TChildKind::Missing || isHidden(child.displayName) ||
            (table.storageNameOf(child.displayName, FKey) != child.storage &&
             childNamed(r.folderPath, child.displayName).storage != child.storage))
            continue;
        TMountListing entry;
        entry.name = child.displayName;
        entry.attributes.isFolder = child.kind == TChildKind::Folder;
        if (withAttributes) {
            const QString childPath = r.folderPath + child.storage;
            if (entry.attributes.isFolder) {
                entry.attributes.modifiedNs = modifiedNsOf(childPath);
                entry.attributes.writable = !FOptions.readOnly;
            } else {
                fileAttributes(childPath, &entry.attributes);
            }
        }
        entries->push_back(entry);
    }
    if (withAttributes) {
        // The look-ups that follow a listing (`ls -l`) find them here.
        const QString prefix = path.isEmpty() ? QString() : path.join(QLatin1Char('/')) + u'/';
        const qint64 now = nowMs();
        for (const TMountListing& entry : *entries)
            FAttributesSeen.insert(prefix + entry.name, {entry.attributes, now});
    }
    for (const auto& writer : std::as_const(FPending))
        if (writer->folderPath == r.folderPath &&
            childNamed(r.folderPath, writer->name).kind == TChildKind::Missing) {
            TMountListing entry;
            entry.name = writer->name;
            entry.attributes.size = writer->buffer->size();
            entry.attributes.modifiedNs = writer->lastWriteMs * kNsPerMs;
            entry.attributes.writable = true;
            entries->push_back(entry);
        }
    return TMountStatus::Ok;
}

TMountedVault::Writer& TMountedVault::writerFor(const QString& vaultPath) {
    auto& slot = FWriters[vaultPath];
    if (!slot) {
        slot = std::make_shared<Writer>();
        slot->vaultPath = vaultPath;
        slot->buffer = std::make_unique<TWriteBuffer>(FSpillFolder, FOptions.memoryBound);
    }
    return *slot;
}

void TMountedVault::ensureLoaded(Writer& writer) {
    if (writer.loaded)
        return;
    TVaultFileReader reader(writer.vaultPath, FKey);
    writer.buffer->loadFrom(reader);
    writer.loaded = true;
}

void TMountedVault::writeBack(Writer& writer) {
    FAttributesSeen.clear();
    if (!writer.dirty || writer.deleted)
        return;
    if (writer.queued) {
        storeClosedFiles();
        return;
    }
    // The writer's share of the vault for the whole write-back: no password
    // change runs meanwhile.
    const auto pass = TVaultWriterPass::take(FVault.root());
    if (writer.pending) {
        storeNewFile(writer);
    } else {
        refuseWhenSealedAnew(writer.vaultPath);
        writer.buffer->saveAsVaultFile(writer.vaultPath, FKey);
        writer.dirty = false;
    }
}

void TMountedVault::refuseWhenSealedAnew(const QString& vaultPath) {
    const QFileInfo info(vaultPath);
    const QString folderPath = info.path() + QLatin1Char('/');
    const QString sealed = tableOf(folderPath).sealedNameOf(info.fileName());
    // A password change since the mount began has sealed the line under the
    // new password and re-encrypted the file: content under this mount's key
    // would no longer open.
    if (!sealed.isEmpty() && unsealText(sealed, FKey).isEmpty())
        throw EAppError(kPasswordChangedMeanwhile);
}

// A new file's first write-back on its own (fsync, a quiet spell, a move):
// its vault file first, then its line.
void TMountedVault::storeNewFile(Writer& writer) {
    const TFolderChild existing = childNamed(writer.folderPath, writer.name);
    if (existing.kind == TChildKind::Folder)
        throw EAppError(QStringLiteral("Ordner gleichen Namens vorhanden: %1").arg(writer.name));
    if (existing.kind == TChildKind::File) {
        // Another program made the name meanwhile: this file replaces its
        // file, which keeps its line, unless it is open there.
        const QString existingPath = writer.folderPath + existing.storage;
        if (lockedByOther(existingPath))
            throw EAppError(QStringLiteral("Datei bereits geöffnet von: ") +
                            acquireLockFile(existingPath).userName);
        forgetFile(existingPath);
        writer.buffer->saveAsVaultFile(existingPath, FKey);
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

std::unique_ptr<TAtomicOutput> TMountedVault::newVaultOutput(Writer& writer) {
    const TLookupTable& table = tableOf(writer.folderPath);
    QString target;
    const auto waiting = [&] {
        for (const Queued& q : FQueue)
            if (q.output->target() == target)
                return true;
        return false;
    };
    do {
        target = writer.folderPath + table.freeStorageName(writer.folderPath, [this] {
            return FVault.randomStorageName();
        });
    } while (waiting());
    auto output = std::make_unique<TAtomicOutput>(target, platform::TRawFile::Permissions::Normal);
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
            {q.writer->folderPath, storageOf(q.output->target()), FVault.sealName(q.writer->name)});
    }
    TAtomicOutput::flushAll(outputs);
    TStoreJournal journal(FSpillFolder, FVault.root(), journalEntries);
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
                entries.emplace_back(storageOf(output.target()), FVault.sealName(q->writer->name));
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
                const TFolderChild holder = firstExisting(table, folder, entries[k].second);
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
            FQueue.erase(it);
            break;
        }
    writer.queued = false;
}

void TMountedVault::storeClosedFiles() {
    std::vector<Queued> files = std::move(FQueue);
    FQueue.clear();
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

TMountStatus TMountedVault::openFile(const QStringList& path, bool forWriting, bool truncate,
                                     quint64* handle) {
    FAttributesSeen.clear();
    Resolved r;
    const TMountStatus status = resolve(path, &r);
    if (status != TMountStatus::Ok)
        return status;
    if (r.child.kind == TChildKind::Folder)
        return TMountStatus::IsFolder;
    if (r.pending) {
        // A new file: every handle reads and writes its buffer.
        auto h = std::make_shared<Handle>();
        h->writer = r.pending;
        if (forWriting)
            unqueue(*r.pending);
        if (forWriting && truncate) {
            r.pending->buffer->truncate(0);
            r.pending->lastWriteMs = nowMs();
        }
        ++r.pending->handles;
        *handle = FNextHandle++;
        FHandles.insert(*handle, h);
        return TMountStatus::Ok;
    }
    const QString vaultPath = vaultPathOf(r);
    auto h = std::make_shared<Handle>();
    h->vaultPath = vaultPath;
    if (forWriting) {
        if (FOptions.readOnly)
            return TMountStatus::ReadOnly;
        const bool fresh = !FWriters.contains(vaultPath);
        Writer& writer = writerFor(vaultPath);
        if (fresh) {
            const TLockAttempt lock = acquireLockFile(vaultPath);
            if (!lock.acquired) {
                FWriters.remove(vaultPath);
                return TMountStatus::Busy;
            }
            writer.locked = true;
        }
        if (truncate) {
            writer.buffer->truncate(0);
            writer.loaded = true;
            writer.dirty = true;
            writer.lastWriteMs = nowMs();
        }
        ++writer.handles;
        h->writer = FWriters.value(vaultPath);
    } else {
        h->reader = std::make_unique<TVaultFileReader>(vaultPath, FKey);
    }
    *handle = FNextHandle++;
    FHandles.insert(*handle, h);
    return TMountStatus::Ok;
}

TMountStatus TMountedVault::createFile(const QStringList& path, quint64* handle) {
    FAttributesSeen.clear();
    if (FOptions.readOnly)
        return TMountStatus::ReadOnly;
    if (path.isEmpty() || !isAcceptableName(path.last()))
        return TMountStatus::InvalidName;
    Resolved parent;
    if (const TMountStatus status = resolveParent(path, &parent); status != TMountStatus::Ok)
        return status;
    const QString key = parent.folderPath + path.last();
    if (childNamed(parent.folderPath, path.last()).kind != TChildKind::Missing ||
        FPending.contains(key))
        return TMountStatus::Exists;
    // The name gets its line with its first write-back (close, fsync, a
    // quiet spell), together with its vault file.
    auto writer = std::make_shared<Writer>();
    writer->buffer = std::make_unique<TWriteBuffer>(FSpillFolder, FOptions.memoryBound);
    writer->loaded = true;
    writer->dirty = true;
    writer->lastWriteMs = nowMs();
    writer->pending = true;
    writer->position = parent.position;
    writer->folderPath = parent.folderPath;
    writer->name = path.last();
    FPending.insert(key, writer);
    return openFile(path, true, false, handle);
}

qint64 TMountedVault::read(quint64 handle, qint64 offset, char* data, qint64 count) {
    Handle& h = *FHandles.value(handle);
    if (h.writer) {
        if (h.writer->loaded)
            return h.writer->buffer->read(offset, data, count);
        if (!h.reader)
            h.reader = std::make_unique<TVaultFileReader>(h.vaultPath, FKey);
    }
    return h.reader->read(offset, data, count);
}

void TMountedVault::write(quint64 handle, qint64 offset, const char* data, qint64 count) {
    FAttributesSeen.clear();
    Writer& writer = *FHandles.value(handle)->writer;
    ensureLoaded(writer);
    writer.buffer->write(offset, data, count);
    writer.dirty = true;
    writer.lastWriteMs = nowMs();
}

void TMountedVault::resize(quint64 handle, qint64 length) {
    FAttributesSeen.clear();
    Writer& writer = *FHandles.value(handle)->writer;
    if (length == 0)
        writer.loaded = true; // nothing of the old content is needed
    ensureLoaded(writer);
    writer.buffer->truncate(length);
    writer.dirty = true;
    writer.lastWriteMs = nowMs();
}

TMountStatus TMountedVault::resizeFile(const QStringList& path, qint64 length) {
    quint64 handle = 0;
    const TMountStatus status = openFile(path, true, false, &handle);
    if (status != TMountStatus::Ok)
        return status;
    try {
        resize(handle, length);
    } catch (...) {
        close(handle);
        throw;
    }
    close(handle);
    return TMountStatus::Ok;
}

void TMountedVault::writeBack(quint64 handle) {
    storeClosedFiles();
    const auto h = FHandles.value(handle);
    if (h && h->writer)
        writeBack(*h->writer);
}

void TMountedVault::flush(quint64 handle) {
    const auto h = FHandles.value(handle);
    if (!h || !h->writer)
        return;
    const Writer& writer = *h->writer;
    if (writer.pending && writer.handles == 1 && writer.buffer->inMemory())
        return; // its close puts it in its group
    writeBack(*h->writer);
}

void TMountedVault::close(quint64 handle) {
    FAttributesSeen.clear();
    const auto h = FHandles.take(handle);
    if (!h || !h->writer)
        return;
    Writer& writer = *h->writer;
    if (--writer.handles > 0)
        return;
    if (writer.pending && writer.dirty && !writer.deleted && writer.buffer->inMemory() &&
        childNamed(writer.folderPath, writer.name).kind == TChildKind::Missing) {
        // A small new file waits for its group; a failure to write it drops it.
        {
            auto dropOnFailure = qScopeGuard([&] { dropWriter(writer); });
            enqueue(writer);
            dropOnFailure.dismiss();
        }
        if (FQueue.size() >= kGroupFiles || FQueueBytes >= kGroupBytes)
            storeClosedFiles();
        return;
    }
    // The last handle: written back, lock file released, buffer gone, also
    // when the write-back fails (the error goes to the caller).
    const auto release = qScopeGuard([&] { dropWriter(writer); });
    writeBack(writer);
}

void TMountedVault::dropWriter(Writer& writer) {
    if (writer.pending) {
        FPending.remove(writer.folderPath + writer.name);
        return;
    }
    const auto it = FWriters.constFind(writer.vaultPath);
    if (it != FWriters.constEnd() && it->get() == &writer)
        FWriters.erase(it);
    if (writer.locked)
        releaseLockFile(writer.vaultPath);
    writer.locked = false;
}

void TMountedVault::writeBackIdle(qint64 now) {
    if (!FQueue.empty() && now - FLastQueuedMs >= FOptions.groupQuietMs) {
        try {
            storeClosedFiles();
        } catch (const EAppError& e) {
            FUi.showMessage(e.text());
        }
    }
    for (const auto& writer : FPending.values() + FWriters.values()) {
        if (writer->dirty && !writer->queued &&
            now - writer->lastWriteMs >= FOptions.idleWriteBackMs) {
            try {
                writeBack(*writer);
                if (writer->handles == 0)
                    dropWriter(*writer); // closed, its group's store had failed
            } catch (const EAppError& e) {
                FUi.showMessage(e.text());
                writer->lastWriteMs = now; // tried again after the next quiet spell
            }
        }
    }
}

// A file that is removed or replaced: a writer of it never writes it back.
void TMountedVault::forgetFile(const QString& vaultPath) {
    if (const auto writer = FWriters.value(vaultPath))
        writer->deleted = true;
    FSizes.remove(vaultPath);
}

TMountStatus TMountedVault::makeFolder(const QStringList& path) {
    FAttributesSeen.clear();
    if (FOptions.readOnly)
        return TMountStatus::ReadOnly;
    if (path.isEmpty() || !isAcceptableName(path.last()))
        return TMountStatus::InvalidName;
    Resolved parent;
    if (const TMountStatus status = resolveParent(path, &parent); status != TMountStatus::Ok)
        return status;
    if (childNamed(parent.folderPath, path.last()).kind != TChildKind::Missing ||
        FPending.contains(parent.folderPath + path.last()))
        return TMountStatus::Exists;
    moveTo(parent);
    return FVault.createFolder(path.last()).isEmpty() ? TMountStatus::Exists : TMountStatus::Ok;
}

// Empty for every password: no line in its table and no storage name on disk.
bool TMountedVault::folderIsEmpty(const QString& folderPath) {
    if (!tableOf(folderPath).isEmpty())
        return false;
    const QStringList names =
        QDir(folderPath)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (isTenDigitStorageName(name.left(10)))
            return false;
    return true;
}

TMountStatus TMountedVault::removeFolder(const QStringList& path) {
    FAttributesSeen.clear();
    if (FOptions.readOnly)
        return TMountStatus::ReadOnly;
    Resolved r;
    if (const TMountStatus status = resolve(path, &r); status != TMountStatus::Ok)
        return status;
    if (path.isEmpty())
        return TMountStatus::Busy;
    if (r.child.kind != TChildKind::Folder)
        return TMountStatus::NotFolder;
    if (!folderIsEmpty(vaultPathOf(r) + QLatin1Char('/')))
        return TMountStatus::NotEmpty;
    moveTo(r);
    deleteStoredEntries(FVault, {r.child.storage});
    return TMountStatus::Ok;
}

TMountStatus TMountedVault::removeFile(const QStringList& path) {
    FAttributesSeen.clear();
    if (FOptions.readOnly)
        return TMountStatus::ReadOnly;
    Resolved r;
    if (const TMountStatus status = resolve(path, &r); status != TMountStatus::Ok)
        return status;
    if (r.child.kind == TChildKind::Folder)
        return TMountStatus::IsFolder;
    if (r.pending) {
        r.pending->deleted = true;
        FPending.remove(r.folderPath + r.child.displayName);
        return TMountStatus::Ok;
    }
    const QString vaultPath = vaultPathOf(r);
    if (lockedByOther(vaultPath))
        return TMountStatus::Busy;
    forgetFile(vaultPath);
    moveTo(r);
    deleteStoredEntries(FVault, {r.child.storage});
    return TMountStatus::Ok;
}

TMountStatus TMountedVault::rename(const QStringList& from, const QStringList& to) {
    FAttributesSeen.clear();
    if (FOptions.readOnly)
        return TMountStatus::ReadOnly;
    if (to.isEmpty() || !isAcceptableName(to.last()))
        return TMountStatus::InvalidName;
    Resolved source, targetFolder;
    if (const TMountStatus status = resolve(from, &source); status != TMountStatus::Ok)
        return status;
    if (from.isEmpty())
        return TMountStatus::Busy;
    if (source.pending) {
        // A new file moves once it has its line.
        writeBack(*source.pending);
        if (const TMountStatus status = resolve(from, &source); status != TMountStatus::Ok)
            return status;
    }
    if (const TMountStatus status = resolveParent(to, &targetFolder); status != TMountStatus::Ok)
        return status;
    const bool isFolder = source.child.kind == TChildKind::Folder;
    if (isFolder && to.mid(0, from.size()) == from)
        return TMountStatus::InvalidName; // into itself
    const QString sourcePath = vaultPathOf(source);
    if (!isFolder && lockedByOther(sourcePath))
        return TMountStatus::Busy;

    // What is at the target already.
    Resolved target;
    bool targetExists = resolve(to, &target) == TMountStatus::Ok;
    if (targetExists && target.pending) {
        // A new file without a line is replaced by simply forgetting it.
        target.pending->deleted = true;
        FPending.remove(target.folderPath + target.child.displayName);
        targetExists = false;
    }
    if (targetExists) {
        if (vaultPathOf(target) == sourcePath)
            return TMountStatus::Ok;
        const bool targetIsFolder = target.child.kind == TChildKind::Folder;
        if (isFolder && !targetIsFolder)
            return TMountStatus::NotFolder;
        if (!isFolder && targetIsFolder)
            return TMountStatus::IsFolder;
        if (targetIsFolder && !folderIsEmpty(vaultPathOf(target) + QLatin1Char('/')))
            return TMountStatus::NotEmpty;
        if (!targetIsFolder && lockedByOther(vaultPathOf(target)))
            return TMountStatus::Busy;
    }

    if (source.folderPath != targetFolder.folderPath) {
        if (isFolder)
            return moveFolderAcross(source, targetFolder, to.last(),
                                    targetExists ? &target : nullptr);
        return moveFileAcross(source, targetFolder, to.last());
    }

    // Inside one folder: the target's line goes and the source's line takes
    // its name in one table transaction; the target's file is removed after.
    if (!targetExists) {
        moveTo(source);
        const RenameOutcome outcome = renameEntry(FVault, FUi, source.child.storage, to.last(),
                                                  isFolder, MissingExtension::KeepAsTyped);
        if (outcome == RenameOutcome::Gone)
            return TMountStatus::NotFound;
        if (outcome != RenameOutcome::Renamed)
            return TMountStatus::Exists;
        return TMountStatus::Ok;
    }
    const QString targetPath = vaultPathOf(target);
    const QString sealed = FVault.sealName(to.last());
    bool renamed = false;
    TLookupTable table;
    table.update(
        source.folderPath,
        [&](TLookupTable& t) {
            if (t.indexOfStorage(source.child.storage) < 0)
                return;
            t.removeStorage(target.child.storage);
            renamed = t.renameStorage(source.child.storage, sealed);
        },
        FVault.root());
    if (!renamed)
        return TMountStatus::NotFound;
    forgetFile(targetPath);
    if (target.child.kind == TChildKind::Folder)
        deleteFolderTree(targetPath);
    else
        QFile::remove(targetPath);
    return TMountStatus::Ok;
}

// A stored file into another folder: the target of that name goes first,
// the file moves under its name as a paste of a cut does (lock file, new
// line, the vault file renamed, the old line removed), then gets its new
// name.
TMountStatus TMountedVault::moveFileAcross(const Resolved& source, const Resolved& targetFolder,
                                           const QString& newName) {
    const QString oldName = source.child.displayName;
    if (oldName != newName &&
        tableOf(targetFolder.folderPath).sealedNameExists(FVault.sealName(oldName)))
        return TMountStatus::CrossFolder; // the move would meet a third file on its way
    const QString sourcePath = vaultPathOf(source);
    if (const TFolderChild target = childNamed(targetFolder.folderPath, newName);
        target.kind != TChildKind::Missing) {
        forgetFile(targetFolder.folderPath + target.storage);
        moveTo(targetFolder);
        deleteStoredEntries(FVault, {target.storage});
    }

    // Our own writer lets go of the lock file while the file moves.
    const auto writer = FWriters.value(sourcePath);
    if (writer) {
        writeBack(*writer);
        if (writer->locked)
            releaseLockFile(sourcePath);
        writer->locked = false;
    }
    TRememberedFiles files;
    files.mode = RememberedAs::Cut;
    files.sourceFolder = source.folderPath;
    files.entries.append({oldName, source.child.storage});
    moveTo(targetFolder);
    const TPasteReport report = pasteFiles(FVault, FUi, files, true);
    const bool moved = !report.pasted.isEmpty();

    QString movedPath = sourcePath;
    Resolved placed;
    if (moved && resolve(QStringList(targetFolder.position.displayNames) << oldName, &placed) ==
                     TMountStatus::Ok) {
        // resolve() walks by display names; the position's names are those
        // of the folders, so the entry is found in the target folder.
        movedPath = vaultPathOf(placed);
    }
    if (writer) {
        FWriters.remove(sourcePath);
        writer->vaultPath = movedPath;
        writer->locked = acquireLockFile(movedPath).acquired;
        FWriters.insert(movedPath, writer);
        for (const auto& h : std::as_const(FHandles))
            if (h->writer == writer)
                h->vaultPath = movedPath;
    }
    if (!moved)
        throw EAppError(report.failed.isEmpty()
                            ? QStringLiteral("Datei nicht verschoben: ") + oldName
                            : report.failed.join(QLatin1Char('\n')));
    if (oldName != newName) {
        moveTo(targetFolder);
        renameEntry(FVault, FUi, placed.child.storage, newName, false,
                    MissingExtension::KeepAsTyped);
    }
    return TMountStatus::Ok;
}

// A folder into another folder, in one transaction over both tables
// (locked in path order): the new line first, then the folder renamed on
// disk, then the old line removed, then the line of an empty folder it
// replaces; a stop on the way leaves the folder listed in one place or two,
// never in none. Files open elsewhere inside it keep it where it is (Busy);
// this mount's own open files move with it, lock files included.
TMountStatus TMountedVault::moveFolderAcross(const Resolved& source, const Resolved& targetFolder,
                                             const QString& newName, const Resolved* replaced) {
    const QString sourcePath = vaultPathOf(source);
    const QString oldPrefix = sourcePath + QLatin1Char('/');
    storeClosedFiles();
    for (const auto& writer : FPending.values())
        if (writer->folderPath.startsWith(oldPrefix))
            writeBack(*writer); // a new file inside gets its line before it moves
    QDirIterator locks(sourcePath, {QLatin1Char('*') + vaultlayout::kLockSuffix},
                       QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (locks.hasNext()) {
        const QString lock = locks.next();
        if (lockedByOther(lock.chopped(vaultlayout::kLockSuffix.size())))
            return TMountStatus::Busy;
    }

    const QString sealed = FVault.sealName(newName);
    const QString replacedPath = replaced ? vaultPathOf(*replaced) : QString();
    QString newPath;
    {
        TLookupTable origin, destination;
        TLookupTable::TTransaction transaction(
            {{&origin, source.folderPath}, {&destination, targetFolder.folderPath}}, FVault.root());
        if (origin.indexOfStorage(source.child.storage) < 0 ||
            childKindAt(sourcePath) != TChildKind::Folder)
            return TMountStatus::NotFound; // moved or removed by another program meanwhile
        const QString existing = destination.storageNameOf(newName, FKey);
        if (!existing.isEmpty() && (!replaced || existing != replaced->child.storage) &&
            childKindAt(targetFolder.folderPath + existing) != TChildKind::Missing)
            return TMountStatus::Exists;
        const QString storage = destination.freeStorageName(
            targetFolder.folderPath, [this] { return FVault.randomStorageName(); });
        destination.append(storage, sealed);
        transaction.write(destination);
        newPath = targetFolder.folderPath + storage;
        if (!QDir().rename(sourcePath, newPath)) {
            destination.removeStorage(storage);
            transaction.write(destination);
            throw EAppError(
                apperror::cannotCreate(newPath, QStringLiteral("Umbenennen fehlgeschlagen.")));
        }
        try {
            origin.removeStorage(source.child.storage);
            transaction.write(origin);
        } catch (const EAppError&) {
            // The folder goes back to where its line still is.
            if (QDir().rename(newPath, sourcePath)) {
                destination.removeStorage(storage);
                transaction.write(destination);
            }
            throw;
        }
        if (replaced) {
            destination.removeStorage(replaced->child.storage);
            transaction.write(destination);
        }
    }
    platform::syncFolders({source.folderPath, targetFolder.folderPath});
    if (replaced)
        deleteFolderTree(replacedPath);
    followMovedFolder(oldPrefix, newPath + QLatin1Char('/'));
    moveTo(targetFolder);
    return TMountStatus::Ok;
}

void TMountedVault::followMovedFolder(const QString& oldPrefix, const QString& newPrefix) {
    const auto moved = [&](const QString& path) {
        return path.startsWith(oldPrefix) ? newPrefix + path.mid(oldPrefix.size()) : path;
    };
    QHash<QString, std::shared_ptr<Writer>> writers;
    for (auto it = FWriters.cbegin(); it != FWriters.cend(); ++it) {
        it.value()->vaultPath = moved(it.value()->vaultPath);
        writers.insert(moved(it.key()), it.value());
    }
    FWriters = writers;
    for (const auto& h : std::as_const(FHandles))
        h->vaultPath = moved(h->vaultPath);
    FSizes.removeIf([&](const auto& it) { return it.key().startsWith(oldPrefix); });
    FFolders.removeIf([&](const auto& it) { return it.key().startsWith(oldPrefix); });
}

TMountStatus TMountedVault::setModifiedTime(const QStringList& path, qint64 modifiedNs) {
    FAttributesSeen.clear();
    if (FOptions.readOnly)
        return TMountStatus::ReadOnly;
    Resolved r;
    if (const TMountStatus status = resolve(path, &r); status != TMountStatus::Ok)
        return status;
    if (path.isEmpty() || r.child.kind == TChildKind::Folder)
        return TMountStatus::Ok; // folders keep the time their table gives them
    if (r.pending) {
        writeBack(*r.pending);
        if (const TMountStatus status = resolve(path, &r); status != TMountStatus::Ok)
            return status;
    }
    const QString vaultPath = vaultPathOf(r);
    if (const auto writer = FWriters.value(vaultPath))
        writeBack(*writer); // a later write-back would move the time again
    using namespace std::chrono;
    const auto when = file_clock::from_sys(sys_time<nanoseconds>(nanoseconds(modifiedNs)));
    std::error_code error;
    std::filesystem::last_write_time(std::filesystem::path(vaultPath.toStdU16String()),
                                     time_point_cast<file_clock::duration>(when), error);
    FSizes.remove(vaultPath);
    return TMountStatus::Ok;
}
