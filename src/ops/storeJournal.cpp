/*
 * Keeps a journal of vault files that are put in place before their table lines exist, for runs
 * that are killed in between. TStoreJournal writes the journal file and holds it while a store
 * runs, rewrites it through write() when moveEntry changes a storage name, and removes it on
 * destruction. finishStoreJournals, run later, opens each journal that no run holds and parses it
 * with parseJournal. It then lets finishFolder add the missing lines in one table update per
 * folder and discards the journal.
 */
#include "ops/storeJournal.h"

#include "base/error.h"
#include "platform/paths.h"
#include "vault/folderChildren.h"
#include "vault/lookupTable.h"
#include "vault/vaultLayout.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <map>
#include <optional>

namespace {

const QByteArray kHeader = "tresorix-ablage 1";
const QString kJournalPrefix = QStringLiteral("ablage-");

struct TJournal {
    QString root;
    std::vector<TJournalEntry> entries;
};

// A wrong header, a wrong "tresor=" line or a root without a trailing "/" rejects the whole
// journal; a bad entry line is only dropped. With "tresor=/v/", the line
// "0000000001/<tab>0000000007<tab><sealed>" gives folderPath "/v/0000000001/" and storage
// "0000000007".
std::optional<TJournal> parseJournal(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2 || lines[0] != kHeader || !lines[1].startsWith("tresor="))
        return std::nullopt;
    TJournal journal;
    // 7 is the length of "tresor=".
    journal.root = QString::fromUtf8(lines[1].mid(7));
    if (!journal.root.endsWith(QLatin1Char('/')))
        return std::nullopt;
    for (const QByteArray& line : lines.mid(2)) {
        const QList<QByteArray> parts = line.split('\t');
        // The empty piece after the final newline has one part and is skipped here.
        if (parts.size() != 3)
            continue; // the end, or a line cut short by a kill
        TJournalEntry entry;
        const QString folder = QString::fromUtf8(parts[0]);
        entry.storage = QString::fromUtf8(parts[1]);
        entry.sealed = QString::fromUtf8(parts[2]);
        // Names from the journal become paths: storage names only.
        bool valid = isTenDigitStorageName(entry.storage) && !entry.sealed.isEmpty() &&
                     (folder.isEmpty() || folder.endsWith(QLatin1Char('/')));
        // Every folder component must be ten digits too, so no ".." or other name can lead the
        // path out of the root; an empty folder means the root itself.
        for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            valid = valid && isTenDigitStorageName(part);
        if (!valid)
            continue;
        entry.folderPath = journal.root + folder;
        journal.entries.push_back(entry);
    }
    return journal;
}

// True when a line of the table names sealed and a file or folder that exists.
bool nameIsTaken(const TLookupTable& table, const QString& folderPath, const QString& sealed) {
    // A line whose entry no longer exists on disk does not block the name.
    for (qsizetype i = 0; i < table.count(); ++i)
        if (table.sealedNameAt(i) == sealed &&
            childKindAt(folderPath + table.storageNameAt(i)) != TChildKind::Missing)
            return true;
    return false;
}

// The lines of one folder's entries that are in place without one.
void finishFolder(const QString& folderPath, const std::vector<const TJournalEntry*>& entries,
                  const QString& vaultRoot, TJournalFinish* finish) {
    if (!QFileInfo(folderPath).isDir())
        return; // removed since, with whatever it held
    bool anyPlaced = false;
    // The probing stops at the first file that is in place.
    for (const TJournalEntry* entry : entries)
        anyPlaced = anyPlaced || childKindAt(folderPath + entry->storage) == TChildKind::File;
    // When none of the named files is in place, the table is not touched at all.
    if (!anyPlaced)
        return;
    TLookupTable table;
    int written = 0;
    QStringList left;
    // written and left are reset at the start of the lambda, so however often update calls it,
    // only the counts of its last call remain.
    table.update(
        folderPath,
        [&](TLookupTable& t) {
            written = 0;
            left.clear();
            for (const TJournalEntry* entry : entries) {
                // A file that already has a line, or that is not in place, is skipped, so
                // finishing the same journal twice adds nothing.
                if (t.storageNameExists(entry->storage) ||
                    childKindAt(folderPath + entry->storage) != TChildKind::File)
                    continue;
                // Adding a line here would give two existing entries one name, so the file stays
                // without a line and is reported instead.
                if (nameIsTaken(t, folderPath, entry->sealed)) {
                    left.append(folderPath + entry->storage);
                    continue;
                }
                t.append(entry->storage, entry->sealed);
                ++written;
            }
        },
        vaultRoot);
    // The folder is synced before the caller discards the journal.
    platform::syncFolder(folderPath);
    // When update raises, these counts are never added and the exception reaches
    // finishStoreJournals before the journal is discarded.
    finish->linesWritten += written;
    finish->leftWithoutLine += left;
}

} // namespace

TStoreJournal::TStoreJournal(platform::TPrivateFolder& folder, const QString& vaultRoot,
                             std::vector<TJournalEntry> entries)
    : FFolder(folder), FRoot(vaultRoot), FEntries(std::move(entries)) {
    QString reason;
    // There are up to ten tries, each with "ablage-" and 16 hex digits of a random 64-bit number.
    // An existing name is skipped, and a failed createFile simply tries another name.
    for (int attempt = 0; !FFile && attempt < 10; ++attempt) {
        FName =
            kJournalPrefix +
            QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, u'0');
        if (!QFileInfo::exists(FFolder.path() + FName))
            FFile = FFolder.createFile(FName, &reason);
    }
    // After ten failures, the error names the last path tried and the last reason.
    if (!FFile)
        throw EAppError(apperror::cannotCreate(FFolder.path() + FName, reason));
    // A journal that cannot be written is closed and removed, so no later run acts on files that
    // were never placed.
    try {
        write();
        // The journal's name too is on the device before any file it names.
        platform::syncFolder(FFolder.path());
    } catch (...) {
        FFile.reset();
        FFolder.removeFile(FName);
        throw;
    }
}

TStoreJournal::~TStoreJournal() {
    // Finished by someone else in the moment between: the lines are there,
    // so that finds nothing to do.
    FFile.reset();
    // The file is closed before removal, which also releases the hold that kept other runs from
    // finishing it.
    FFolder.removeFile(FName);
}

// Each call rewrites the whole journal from offset 0 and syncs it, so the content is on the device
// before the caller places or moves files.
void TStoreJournal::write() {
    // Folders are written relative to the root: with root "/v/", "/v/0000000001/" becomes
    // "0000000001/" and the root itself becomes "".
    QByteArray text = kHeader + "\ntresor=" + FRoot.toUtf8() + '\n';
    for (const TJournalEntry& entry : FEntries)
        text += entry.folderPath.mid(FRoot.size()).toUtf8() + '\t' + entry.storage.toUtf8() + '\t' +
                entry.sealed.toUtf8() + '\n';
    FFile->truncate(0);
    FFile->writeAt(0, text.constData(), text.size());
    FFile->sync();
}

void TStoreJournal::moveEntry(const QString& folderPath, const QString& oldStorage,
                              const QString& newStorage) {
    // Every matching entry is renamed, and the journal is rewritten even when none matches.
    for (TJournalEntry& entry : FEntries)
        if (entry.folderPath == folderPath && entry.storage == oldStorage)
            entry.storage = newStorage;
    write();
}

TJournalFinish finishStoreJournals(platform::TPrivateFolder& folder, const QString& vaultRoot) {
    TJournalFinish finish;
    QStringList names;
    listFolderFiles(folder.path(), names);
    // The held open keeps a writing run's journal out, since that open fails while its writer
    // holds it.
    for (const QString& name : std::as_const(names)) {
        if (!name.startsWith(kJournalPrefix))
            continue;
        // Held by its writer while that runs: then it is not ours to finish.
        QString reason;
        auto file =
            platform::TRawFile::open(folder.path() + name, platform::TRawFile::Mode::ReadExisting,
                                     platform::TRawFile::Permissions::OwnerOnly, &reason);
        // The reason is not used: an unopenable journal is simply left for a later run.
        if (!file)
            continue;
        QByteArray text(qsizetype(file->size()), Qt::Uninitialized);
        text.resize(qsizetype(file->readAt(0, text.data(), text.size())));
        const auto journal = parseJournal(text);
        // A journal that does not parse is discarded without finishing; a valid one of another
        // vault stays for that vault's next run.
        if (journal && journal->root != vaultRoot)
            continue; // another vault's, for its next run
        if (journal) {
            // The map groups entries by folder so each folder gets one table transaction; the
            // pointers stay valid because journal->entries is not changed after parsing.
            std::map<QString, std::vector<const TJournalEntry*>> byFolder;
            for (const TJournalEntry& entry : journal->entries)
                byFolder[entry.folderPath].push_back(&entry);
            for (const auto& [folderPath, entries] : byFolder)
                finishFolder(folderPath, entries, vaultRoot, &finish);
        }
        // This is reached only when every folder finished without raising; otherwise the journal
        // stays for the next run.
        file->discard();
    }
    return finish;
}
