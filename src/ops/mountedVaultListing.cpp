// What the mounted vault shows of its entries: attributes of a name and
// the listing of a folder, with the sizes and attributes kept for them.
#include "ops/mountedVault.h"
#include "ops/mountedVaultParts.h"

#include "ops/lockFile.h"
#include "platform/paths.h"
#include "vault/vaultLayout.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

using platform::TFileStamp;

namespace {

qint64 modifiedNsOf(const QString& path) {
    const TFileStamp stamp = platform::fileStamp(path);
    if (stamp.exists)
        return stamp.modifiedNs;
    return QFileInfo(path).lastModified().toMSecsSinceEpoch() * mountedvault::kNsPerMs;
}

} // namespace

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
        a.modifiedNs = r.pending->lastWriteMs * mountedvault::kNsPerMs;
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
void TMountedVault::fileAttributes(const QString& vaultPath, TMountAttributes* a,
                                   bool mayBeLocked) {
    const TFileStamp stamp = platform::fileStamp(vaultPath);
    const auto it = FWriters.constFind(vaultPath);
    if (it != FWriters.constEnd() && (*it)->loaded)
        a->size = (*it)->buffer->size();
    else
        a->size = plainSizeOf(vaultPath, stamp);
    a->modifiedNs = stamp.exists ? stamp.modifiedNs : modifiedNsOf(vaultPath);
    a->writable = !FOptions.readOnly && !(mayBeLocked && lockedByOther(vaultPath));
}

TMountStatus TMountedVault::listFolder(const QStringList& path, std::vector<TMountListing>* entries,
                                       bool withAttributes) {
    Resolved r;
    if (const TMountStatus status = resolveParent(path + QStringList{QString()}, &r);
        status != TMountStatus::Ok)
        return status;
    const TLookupTable& table = tableOf(r.folderPath);
    // Every name is asked for: unsealed all at once, and kept with the
    // table while it stays unchanged (later listings unseal only lines
    // appended since).
    table.unsealAll(FKey);
    entries->clear();
    entries->reserve(std::size_t(table.count()));
    // The folder's lock files, from one reading of it: a file's lock file is
    // looked at only when the folder has one of its name.
    QSet<QString> lockNames;
    if (withAttributes) {
        QStringList names;
        listFolderFilesContaining(r.folderPath, QLatin1StringView(".lock"), names);
        lockNames = QSet<QString>(names.cbegin(), names.cend());
    }
    FSealedRoom =
        std::max(FSealedRoom, std::min(2 * table.count(), mountedvault::kMostSealedNames));
    TFolderChildren children(table, r.folderPath, FKey);
    TFolderChild child;
    while (children.next(&child)) {
        // Each name once: its first line, when that names something on disk.
        if (child.kind == TChildKind::Missing || mountedvault::isHidden(child.displayName) ||
            (table.storageNameForSealed(sealedOf(child.displayName)) != child.storage &&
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
                fileAttributes(childPath, &entry.attributes,
                               lockNames.contains(child.storage + vaultlayout::kLockSuffix));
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
            entry.attributes.modifiedNs = writer->lastWriteMs * mountedvault::kNsPerMs;
            entry.attributes.writable = true;
            entries->push_back(entry);
        }
    return TMountStatus::Ok;
}
