// The mounted vault's renames and moves: inside a folder in one table
// change, a file into another folder as a paste of a cut does, a folder
// into another folder in one transaction over both tables.
#include "ops/mountedVault.h"
#include "ops/mountedVaultParts.h"

#include "base/error.h"
#include "ops/deleteEntries.h"
#include "ops/lockFile.h"
#include "ops/pasteFiles.h"
#include "ops/renameEntry.h"
#include "platform/paths.h"
#include "vault/vaultLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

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
        markDeleted(*target.pending);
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
        FVault.root(), TLookupTable::Leftovers::Kept);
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
    // A file inside being sealed as it is written is stored before it moves:
    // the file beside its name would move with the folder, out of reach.
    for (const auto& writer : FWriters.values())
        if (writer->vaultPath.startsWith(oldPrefix) && writer->buffer->sealedOutput())
            writeBack(*writer);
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
