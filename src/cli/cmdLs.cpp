// ls [-l] [-R] [-0] [PATH]: a vault folder as the file list shows it in the
// Details view, one entry a line (names escaped), or each ended by a NUL
// byte (names as they are).
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/terminalUi.h"

#include "platform/paths.h"
#include "platform/rawFile.h"
#include "platform/workerPool.h"
#include "vault/displayPath.h"
#include "vault/escapedName.h"
#include "vault/fileList.h"
#include "vault/vault.h"
#include "vault/vaultFile.h"
#include "vault/vaultLayout.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace cli {

namespace {

struct TListing {
    bool longFormat = false;
    bool recursive = false;
    bool nulTerminated = false; // -0: items end in NUL, names unescaped
};

// Last-write time in ISO 8601 to the second, local time with its offset
// from UTC. Files written together share their seconds: the texts of the
// last few seconds asked for are kept (per thread).
QString isoLocalTime(const QDateTime& time) {
    if (!time.isValid())
        return {};
    thread_local QHash<qint64, QString> recent;
    const qint64 second = time.toSecsSinceEpoch();
    if (const auto it = recent.constFind(second); it != recent.cend())
        return it.value();
    if (recent.size() >= 64)
        recent.clear();
    const QDateTime local = time.toLocalTime();
    return recent[second] = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

// The plain size (-1 when it cannot be told) and last write of a stored file.
struct TFileFacts {
    bool read = false;
    qint64 bytes = -1;
    QDateTime modified;
};

// With -l every stored file with a line is opened and read: the facts of
// all files of the folder whose names are storage names with a sealed name
// in table are read on worker threads from the start, while the list is
// built (from the table and another reading of the folder) on the calling
// thread. A file without one shows no size, so it is not read. Only the
// folder and the key are used meanwhile, never the vault or the table.
class TFactsReader {
public:
    TFactsReader(const QString& folderPath, const QByteArray& key, const TLookupTable& table)
        : FFolder(folderPath), FKey(key) {
        QStringList names;
        listFolderFiles(folderPath, names);
        for (const QString& name : names)
            if (isTenDigitStorageName(name) && !table.sealedNameOf(name).isEmpty())
                FNames.push_back(name);
        FFacts.resize(FNames.size());
        FReader = std::jthread([this] { readAll(); });
    }
    // Waits for the workers; after it, factsOf may be asked from any thread.
    void finish() {
        FReader = {};
        FIndex.reserve(qsizetype(FNames.size()));
        for (std::size_t i = 0; i < FNames.size(); ++i)
            FIndex.insert(FNames[i], qsizetype(i));
    }
    // The facts of the file name as the workers read them; false when it was
    // not among the files listed (made since) or could not be read.
    bool factsOf(const QString& name, TFileFacts* facts) const {
        const auto it = FIndex.constFind(name);
        if (it == FIndex.cend() || !FFacts[std::size_t(it.value())].read)
            return false;
        *facts = FFacts[std::size_t(it.value())];
        return true;
    }

private:
    void readAll() {
        constexpr std::int64_t kBlock = 256;
        const auto count = std::int64_t(FNames.size());
        try {
            platform::runInOrder((count + kBlock - 1) / kBlock,
                                 [this, count](std::int64_t block) {
                                     for (std::int64_t i = block * kBlock;
                                          i < std::min(count, (block + 1) * kBlock); ++i) {
                                         TFileFacts& facts = FFacts[std::size_t(i)];
                                         facts.bytes =
                                             vaultfile::plainSize(FFolder, FNames[std::size_t(i)],
                                                                  FKey, &facts.modified);
                                         facts.read = true;
                                     }
                                 },
                                 [](std::int64_t) {});
        } catch (...) {
            // What was not read is read again when it is asked for.
        }
    }

    const platform::TFolderHandle FFolder;
    const QByteArray FKey;
    std::vector<QString> FNames;
    std::vector<TFileFacts> FFacts;
    QHash<QString, qsizetype> FIndex;
    std::jthread FReader;
};

// One item for an entry of the current folder, without its end. name:
// what the item shows first (the caption, or the full display path with -R).
QString entryText(const TVault& vault, const platform::TFolderHandle& folder,
                  const TFactsReader* facts, const TListEntry& entry, const QString& name,
                  const TListing& listing) {
    if (entry.kind == TListEntry::Kind::Folder) {
        const QString shown = name + QLatin1Char('/');
        return listing.longFormat ? shown + QStringLiteral("\t\t") : shown;
    }
    if (!listing.longFormat)
        return name;
    // An "unknown" entry has no password to read its padding with; a vault
    // file with broken framing has no size to tell.
    QString size;
    QDateTime modified;
    // (A file listed under a name of its own has a sealed name.)
    if ((!entry.caption.isEmpty() && entry.caption != kUnknownCaption) ||
        !vault.lookup().sealedNameOf(entry.storageName).isEmpty()) {
        TFileFacts read;
        if (!facts || !facts->factsOf(entry.storageName, &read))
            read.bytes =
                vaultfile::plainSize(folder, entry.storageName, vault.sessionKey(), &read.modified);
        modified = read.modified;
        if (read.bytes >= 0)
            size = QString::number(read.bytes);
    }
    if (!modified.isValid())
        modified = QFileInfo(folder.path() + entry.storageName).lastModified();
    return name + QLatin1Char('\t') + size + QLatin1Char('\t') + isoLocalTime(modified);
}

// The item with its end: a line with the name escaped, or with -0 the name
// as it is and a NUL byte.
QString entryItem(const TVault& vault, const platform::TFolderHandle& folder,
                  const TFactsReader* facts, const TListEntry& entry, const QString& name,
                  const TListing& listing) {
    if (listing.nulTerminated)
        return entryText(vault, folder, facts, entry, name, listing) + QChar(u'\0');
    return entryText(vault, folder, facts, entry, escapedName(name), listing) + QLatin1Char('\n');
}

// The current folder's entries, folders first, each group in the Details
// view's name order. With -R every folder's line is followed by the lines
// below it.
void listFolder(TVault& vault, const QString& prefix, const TListing& listing) {
    // The entries without the Details view's texts, which ls writes its own
    // way, but in that view's order: files, which have those texts there,
    // after the folders.
    std::optional<TFactsReader> facts;
    if (listing.longFormat) {
        vault.loadLookup();
        facts.emplace(vault.currentFolderPath(), vault.sessionKey(), vault.lookup());
    }
    QList<TListEntry> entries = buildFileList(vault, false);
    for (TListEntry& entry : entries)
        entry.hasSubItems = entry.kind == TListEntry::Kind::File;
    sortFileList(entries, TSortState{});
    // The items are made side by side, a block of entries at a time, before
    // any goes out (the vault is only read meanwhile, its key already
    // derived); with -l from the facts read meanwhile.
    if (facts)
        facts->finish();
    std::vector<QString> items(std::size_t(entries.size()));
    vault.lookup().prepareSharedSearches(); // looked up side by side below
    const platform::TFolderHandle folder(vault.currentFolderPath());
    constexpr qsizetype kBlock = 256;
    platform::runInOrder(
        (entries.size() + kBlock - 1) / kBlock,
        [&](std::int64_t block) {
            for (qsizetype i = block * kBlock; i < std::min(entries.size(), (block + 1) * kBlock);
                 ++i) {
                const TListEntry& entry = entries[i];
                if (entry.kind == TListEntry::Kind::Parent)
                    continue;
                const QString name = listing.recursive ? prefix + entry.caption : entry.caption;
                items[std::size_t(i)] =
                    entryItem(vault, folder, facts ? &*facts : nullptr, entry, name, listing);
            }
        },
        [](std::int64_t) {});
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TListEntry& entry = entries[i];
        if (entry.kind == TListEntry::Kind::Parent)
            continue;
        out() << items[std::size_t(i)];
        if (listing.recursive && entry.kind == TListEntry::Kind::Folder) {
            vault.enterFolder(entry.storageName);
            listFolder(vault, prefix + entry.caption + QLatin1Char('/'), listing);
            vault.leaveFolder();
        }
    }
}

int listEntries(TCommandCall& call) {
    const TListing listing{call.isSet("l"), call.isSet("R"), call.isSet("0")};
    const QStringList path = splitVaultPath(call.arguments().value(0));
    TVault& vault = call.vault();
    if (path.isEmpty()) {
        enterVaultPath(vault, {});
        listFolder(vault, QString(), listing);
        out().flush();
        return kOk;
    }
    QString problem;
    const auto entry = resolveNamedEntry(vault, path, &problem, NamePreference::Folder);
    if (!entry)
        return failure(problem);
    if (entry->isFolder) {
        vault.enterFolder(entry->storage);
        listFolder(vault, joinVaultPath(path) + QLatin1Char('/'), listing);
    } else {
        // A stored file lists as itself.
        TListEntry file;
        file.kind = TListEntry::Kind::File;
        file.storageName = entry->storage;
        const platform::TFolderHandle folder(vault.currentFolderPath());
        out() << entryItem(vault, folder, nullptr, file,
                           listing.recursive ? joinVaultPath(path) : path.back(), listing);
    }
    out().flush();
    return kOk;
}

const TOptionSpec kOptions[] = {
    {"l", nullptr, nullptr, "Name, Größe in Bytes und Änderungszeit, durch Tabulatoren getrennt"},
    {"R", nullptr, nullptr, "mit allen Unterordnern, jeweils mit vollem Pfad"},
    {"0", nullptr, nullptr,
     "jeden Eintrag mit einem NUL-Byte statt eines Zeilenendes abschließen, Namen unverändert"},
};

} // namespace

const TCommand kLsCommand{
    .name = "ls",
    .synopsis = "[-l] [-R] [-0] [PATH]",
    .summary = "einen Ordner des Containers auflisten",
    .description = "Listet den Ordner PATH des Sicherungscontainers (sonst die oberste Ebene) "
                   "auf:\nerst die Ordner mit \"/\" am Ende, dann die Dateien, jeweils nach "
                   "Namen sortiert.\nDateien ohne Eintrag erscheinen als \"unknown\".\n"
                   "Steuerzeichen in Namen werden maskiert ausgegeben: \\n, \\r, \\t, \\\\ für "
                   "einen\nRückstrich, andere als \\xHH oder \\uHHHH (hexadezimal).",
    .options = kOptions,
    .minArguments = 0,
    .maxArguments = 1,
    .body = listEntries,
};

} // namespace cli
