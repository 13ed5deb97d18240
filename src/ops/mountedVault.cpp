#include "ops/mountedVault.h"
#include "ops/mountedVaultParts.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "crypto/nameSealer.h"
#include "crypto/securityUnit.h"
#include "ops/deleteEntries.h"
#include "ops/lockFile.h"
#include "ops/storeJournal.h"
#include "ops/waitingFolders.h"
#include "platform/paths.h"
#include "vault/entryName.h"
#include "vault/passwordChangeLock.h"
#include "vault/vaultLayout.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <filesystem>

using platform::TFileStamp;

namespace {

// A group of closed new files is stored at the latest at this many files or
// plain bytes (each holds an open file until then).
constexpr std::size_t kGroupFiles = 256;
constexpr qint64 kGroupBytes = 64LL * 1024 * 1024;
// A group that gathers while the last one goes in grows up to this many
// files before a close waits for that one.
constexpr std::size_t kGroupFilesWaiting = 4 * kGroupFiles;

} // namespace

QString mountedvault::failureText(const std::exception& failure) {
    if (const auto* appError = dynamic_cast<const EAppError*>(&failure))
        return appError->text();
    return QString::fromLocal8Bit(failure.what());
}

bool mountedvault::isHidden(const QString& name) {
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
           name.contains(QLatin1Char('/')) || name.contains(QChar(0));
}

TFolderChild mountedvault::firstExisting(const TLookupTable& table, const QString& folderPath,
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

TMountedVault::TMountedVault(TVault& vault, TUserInterface& ui,
                             platform::TPrivateFolder& spillFolder, const Options& options)
    : FVault(vault), FUi(ui), FSpillFolder(spillFolder),
      FRecordFolder(options.recordFolder ? *options.recordFolder : spillFolder), FOptions(options),
      FKey(vault.sessionKey()), FSealer(std::make_unique<crypto::TNameSealer>(FKey)) {
    removeLeftoverSpillFiles(spillFolder.path());
    if (options.readOnly)
        return;
    // What a mount that was killed left: lines of new files that were in
    // place, vault files of new files beside their names, and lock files of
    // files that were open. Records of earlier versions, and of runs whose
    // record folder could not be used, lie beside the buffers.
    std::vector<platform::TPrivateFolder*> recordFolders{&FRecordFolder};
    if (&FSpillFolder != &FRecordFolder)
        recordFolders.push_back(&FSpillFolder);
    for (platform::TPrivateFolder* records : recordFolders) {
        try {
            finishStoreJournals(*records, FVault.root());
        } catch (const EAppError& e) {
            FUi.showMessage(e.text());
        }
        removeLeftoversOfKilledMounts(*records, FVault.root());
    }
    removeLeftoverLockFiles();
}

TMountedVault::~TMountedVault() {
    try {
        storeClosedFiles();
    } catch (const std::exception& e) {
        FUi.showMessage(mountedvault::failureText(e)); // each is tried once more alone
    }
    for (const auto& writer : FPending.values() + FWriters.values()) {
        try {
            writeBack(*writer);
        } catch (const std::exception& e) {
            FUi.showMessage(mountedvault::failureText(e));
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

QString TMountedVault::sealedOf(const QString& name) {
    // A copy of many files into one folder asks for each new name a few
    // times in a row, and a listing that follows asks for them again; the
    // names of a large walk are not all kept (a few MiB at most).
    // A folder listed with more names than that keeps room for them twice
    // over (its listing asks for every one), else each of its listings
    // would seal them all anew; but never more than kMostSealedNames, so
    // that a walk through many large folders does not grow it without end.
    constexpr qsizetype kKeptNames = 16384;
    if (const auto it = FSealed.constFind(name); it != FSealed.constEnd())
        return *it;
    if (FSealed.size() >= std::max(kKeptNames, FSealedRoom))
        FSealed.clear();
    return *FSealed.insert(name, FSealer->seal(name));
}

TFolderChild TMountedVault::childNamed(const QString& folderPath, const QString& name) {
    TFolderChild child;
    if (mountedvault::isHidden(name))
        return child;
    // The first line of a name is the entry; a line whose file or folder is
    // gone (or not yet there) names nothing, and a later line of the name
    // that names something is the entry then, as in the window.
    const TLookupTable& table = tableOf(folderPath);
    const QString sealed = sealedOf(name);
    child.storage = table.storageNameForSealed(sealed);
    child.displayName = name;
    if (isTenDigitStorageName(child.storage))
        child.kind = childKindAt(folderPath + child.storage);
    if (child.kind == TChildKind::Missing && !child.storage.isEmpty()) {
        const TFolderChild later = mountedvault::firstExisting(table, folderPath, sealed);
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
            if (r.pending && r.pending->inBatch) {
                // Its group is on its way in: finished first, so that what
                // is done with the file finds it stored.
                finishEarlierBatch(true);
                r.child = childNamed(r.folderPath, path[i]);
                r.pending = r.child.kind == TChildKind::Missing
                                ? FPending.value(r.folderPath + path[i])
                                : nullptr;
            }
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
        noteWritingBeside(QFileInfo(writer.vaultPath).path() + QLatin1Char('/'));
        writer.buffer->storeAsVaultFile(writer.vaultPath, FKey);
        writer.dirty = false;
        readStoredFileFromNowOn(writer.vaultPath);
    }
}

// Handles open for reading at vaultPath read the file stored there now.
void TMountedVault::readStoredFileFromNowOn(const QString& vaultPath) {
    for (const auto& handle : std::as_const(FHandles))
        if (!handle->writer && handle->vaultPath == vaultPath)
            handle->reader.reset();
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
        *handle = openPending(r.pending, forWriting, truncate);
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

// A new file: every handle reads and writes its buffer.
quint64 TMountedVault::openPending(const std::shared_ptr<Writer>& writer, bool forWriting,
                                   bool truncate) {
    auto h = std::make_shared<Handle>();
    h->writer = writer;
    if (forWriting)
        unqueue(*writer);
    if (forWriting && truncate) {
        writer->buffer->truncate(0);
        writer->lastWriteMs = nowMs();
    }
    ++writer->handles;
    const quint64 handle = FNextHandle++;
    FHandles.insert(handle, h);
    return handle;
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
    *handle = openPending(writer, true, false);
    // The look-up that follows the creation finds its attributes here.
    TMountAttributes a;
    a.modifiedNs = writer->lastWriteMs * mountedvault::kNsPerMs;
    a.writable = true;
    FAttributesSeen.insert(path.join(QLatin1Char('/')), {a, nowMs()});
    return TMountStatus::Ok;
}

qint64 TMountedVault::read(quint64 handle, qint64 offset, char* data, qint64 count) {
    Handle& h = *FHandles.value(handle);
    // A writer's handle reads its own buffer (also once its file is removed);
    // a handle open for reading sees what another one has written and not
    // yet stored, as in any folder.
    if (h.writer && h.writer->loaded)
        return h.writer->buffer->read(offset, data, count);
    if (!h.writer)
        if (const auto it = FWriters.constFind(h.vaultPath);
            it != FWriters.constEnd() && (*it)->loaded && !(*it)->deleted)
            return (*it)->buffer->read(offset, data, count);
    if (!h.reader)
        h.reader = std::make_unique<TVaultFileReader>(h.vaultPath, FKey);
    return h.reader->read(offset, data, count);
}

void TMountedVault::write(quint64 handle, qint64 offset, const char* data, qint64 count) {
    FAttributesSeen.clear();
    Writer& writer = *FHandles.value(handle)->writer;
    ensureLoaded(writer);
    writer.buffer->write(offset, data, count);
    writer.dirty = true;
    writer.lastWriteMs = nowMs();
    // Content that is never stored (its file was removed) is not sealed.
    if (!writer.deleted && !writer.buffer->inMemory() && writer.buffer->appendedOnly() &&
        writer.buffer->maySeal() && !writer.buffer->sealedOutput())
        startSealing(writer);
}

// A file too large for memory that is written from its start to its end
// (a copy) is encrypted into its coming vault file as it is written: the
// file beside its name (a new file's: beside a free storage name), noted
// like every vault file written beside its name.
void TMountedVault::startSealing(Writer& writer) {
    try {
        QString target = writer.vaultPath;
        if (writer.pending) {
            noteWritingBeside(writer.folderPath);
            target = newVaultTarget(writer);
        } else {
            noteWritingBeside(QFileInfo(writer.vaultPath).path() + QLatin1Char('/'));
        }
        writer.buffer->sealInto(
            std::make_unique<TAtomicOutput>(target, platform::TRawFile::Permissions::Normal), FKey);
    } catch (const EAppError&) {
        // Written whole when it is stored, which reports what fails; not
        // tried again at every write.
        writer.buffer->stopSealing();
    }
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
    if (writer.queued)
        return; // read while it waits for its group: it waits on
    if (writer.pending && writer.dirty && !writer.deleted && writer.buffer->inMemory() &&
        childNamed(writer.folderPath, writer.name).kind == TChildKind::Missing) {
        // A small new file waits for its group; a failure to write it drops it.
        {
            auto dropOnFailure = qScopeGuard([&] { dropWriter(writer); });
            enqueue(writer);
            dropOnFailure.dismiss();
        }
        if (FQueue.size() >= kGroupFiles || FQueueBytes >= kGroupBytes) {
            // The group goes in while the next one gathers; while the last
            // one is still on its way this one grows, up to a bound.
            finishEarlierBatch(FQueue.size() >= kGroupFilesWaiting || FQueueBytes >= kGroupBytes);
            if (!FInFlight)
                startBatch();
        }
        return;
    }
    // The last handle: written back, lock file released, buffer gone, also
    // when the write-back fails (the error goes to the caller).
    const auto release = qScopeGuard([&] { dropWriter(writer); });
    writeBack(writer);
}

void TMountedVault::dropWriter(Writer& writer) {
    if (writer.pending) {
        // Only its own entry: a new file made under the name after this one
        // was removed keeps its own.
        const auto it = FPending.constFind(writer.folderPath + writer.name);
        if (it != FPending.constEnd() && it->get() == &writer)
            FPending.erase(it);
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
    try {
        finishBatch(false);
        if (!FQueue.empty() && now - FLastQueuedMs >= FOptions.groupQuietMs)
            storeClosedFiles();
        else if (!FInFlight && FQueue.size() >= kGroupFiles)
            startBatch(); // gathered while the last one went in
    } catch (const std::exception& e) {
        FUi.showMessage(mountedvault::failureText(e));
    }
    for (const auto& writer : FPending.values() + FWriters.values()) {
        if (writer->dirty && !writer->queued &&
            now - writer->lastWriteMs >= FOptions.idleWriteBackMs) {
            try {
                writeBack(*writer);
                if (writer->handles == 0)
                    dropWriter(*writer); // closed, its group's store had failed
            } catch (const std::exception& e) {
                FUi.showMessage(mountedvault::failureText(e));
                writer->lastWriteMs = now; // tried again after the next quiet spell
            }
        }
    }
}

// A writer whose file is removed or replaced: never written back, so
// nothing of it is sealed any more either (the file beside its name goes).
void TMountedVault::markDeleted(Writer& writer) {
    writer.deleted = true;
    writer.buffer->stopSealing();
}

// A file that is removed or replaced: a writer of it never writes it back.
void TMountedVault::forgetFile(const QString& vaultPath) {
    if (const auto writer = FWriters.value(vaultPath)) {
        markDeleted(*writer);
        // It is never written back: its lock file would keep the removal out.
        if (writer->locked)
            releaseLockFile(vaultPath);
        writer->locked = false;
    }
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

// Empty for every password: no line in its table, no storage name on disk,
// and no new file of this mount that is to get its line there (one that is
// open, waits for its group or is on its way in has nothing on disk yet).
bool TMountedVault::folderIsEmpty(const QString& folderPath) {
    for (const auto& writer : std::as_const(FPending))
        if (writer->folderPath == folderPath && !writer->deleted)
            return false;
    if (FInFlight)
        for (const Queued& q : FInFlight->files)
            if (q.writer->folderPath == folderPath)
                return false;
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
        markDeleted(*r.pending);
        FPending.remove(r.folderPath + r.child.displayName);
        return TMountStatus::Ok;
    }
    const QString vaultPath = vaultPathOf(r);
    if (lockedByOther(vaultPath))
        return TMountStatus::Busy;
    forgetFile(vaultPath);
    moveTo(r);
    if (!deleteStoredEntries(FVault, {r.child.storage}).leftOpen.isEmpty())
        return TMountStatus::Busy; // opened elsewhere meanwhile
    return TMountStatus::Ok;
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
