// ls [-l] [-R] [-0] [PATH]: a vault folder as the file list shows it in the
// Details view, one entry a line (names escaped), or each ended by a NUL
// byte (names as they are).
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/terminalUi.h"

#include "crypto/vaultFile.h"
#include "vault/displayPath.h"
#include "vault/escapedName.h"
#include "vault/fileList.h"
#include "vault/vault.h"

#include <QDateTime>
#include <QFileInfo>

namespace cli {

namespace {

struct TListing {
    bool longFormat = false;
    bool recursive = false;
    bool nulTerminated = false; // -0: items end in NUL, names unescaped
};

// Last-write time in ISO 8601, local time with its offset from UTC.
QString isoLocalTime(const QDateTime& time) {
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

// One item for an entry of the current folder, without its end. name:
// what the item shows first (the caption, or the full display path with -R).
QString entryText(const TVault& vault, const TListEntry& entry, const QString& name,
                  const TListing& listing) {
    if (entry.kind == TListEntry::Kind::Folder) {
        const QString shown = name + QLatin1Char('/');
        return listing.longFormat ? shown + QStringLiteral("\t\t") : shown;
    }
    if (!listing.longFormat)
        return name;
    const QString path = vault.currentFolderPath() + entry.storageName;
    // An "unknown" entry has no password to read its padding with; a vault
    // file with broken framing has no size to tell.
    QString size;
    if (!vault.lookup().sealedNameOf(entry.storageName).isEmpty()) {
        const qint64 bytes = vaultfile::plainSize(path, vault.sessionKey());
        if (bytes >= 0)
            size = QString::number(bytes);
    }
    return name + QLatin1Char('\t') + size + QLatin1Char('\t') +
           isoLocalTime(QFileInfo(path).lastModified());
}

// The item with its end: a line with the name escaped, or with -0 the name
// as it is and a NUL byte.
QString entryItem(const TVault& vault, const TListEntry& entry, const QString& name,
                  const TListing& listing) {
    if (listing.nulTerminated)
        return entryText(vault, entry, name, listing) + QChar(u'\0');
    return entryText(vault, entry, escapedName(name), listing) + QLatin1Char('\n');
}

// The current folder's entries, folders first, each group in the Details
// view's name order. With -R every folder's line is followed by the lines
// below it.
void listFolder(TVault& vault, const QString& prefix, const TListing& listing) {
    QList<TListEntry> entries = buildFileList(vault, true);
    sortFileList(entries, TSortState{});
    for (const TListEntry& entry : entries) {
        if (entry.kind == TListEntry::Kind::Parent)
            continue;
        const QString name = listing.recursive ? prefix + entry.caption : entry.caption;
        out() << entryItem(vault, entry, name, listing);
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
        out() << entryItem(vault, file, listing.recursive ? joinVaultPath(path) : path.back(),
                           listing);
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
