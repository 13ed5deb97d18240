// ls [-l] [-R] [-0] [PATH]: a vault folder as the file list shows it in the
// Details view, one entry a line (names escaped), or each ended by a NUL
// byte (names as they are).
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/shownName.h"
#include "cli/terminalUi.h"
#include "vault/displayPath.h"

#include "app/session.h"
#include "platform/workerPool.h"
#include "vault/fileList.h"
#include "vault/vaultFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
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
    QDateTime modified;
    // (A file listed under a name of its own has a sealed name.)
    if ((!entry.caption.isEmpty() && entry.caption != kUnknownCaption) ||
        !vault.lookup().sealedNameOf(entry.storageName).isEmpty()) {
        const qint64 bytes = vaultfile::plainSize(path, vault.sessionKey(), &modified);
        if (bytes >= 0)
            size = QString::number(bytes);
    }
    if (!modified.isValid())
        modified = QFileInfo(path).lastModified();
    return name + QLatin1Char('\t') + size + QLatin1Char('\t') + isoLocalTime(modified);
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
    // The entries without the Details view's texts, which ls writes its own
    // way, but in that view's order: files, which have those texts there,
    // after the folders.
    QList<TListEntry> entries = buildFileList(vault, false);
    for (TListEntry& entry : entries)
        entry.hasSubItems = entry.kind == TListEntry::Kind::File;
    sortFileList(entries, TSortState{});
    // With -l a file's item opens and reads its vault file: the items are
    // made side by side, a block of entries at a time, before any goes out
    // (the vault is only read meanwhile, its key already derived).
    std::vector<QString> items(std::size_t(entries.size()));
    constexpr qsizetype kBlock = 256;
    platform::runInOrder((entries.size() + kBlock - 1) / kBlock,
                         [&](std::int64_t block) {
                             for (qsizetype i = block * kBlock;
                                  i < std::min(entries.size(), (block + 1) * kBlock); ++i) {
                                 const TListEntry& entry = entries[i];
                                 if (entry.kind == TListEntry::Kind::Parent)
                                     continue;
                                 const QString name =
                                     listing.recursive ? prefix + entry.caption : entry.caption;
                                 items[std::size_t(i)] = entryItem(vault, entry, name, listing);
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

} // namespace

int runLs(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("ls"), QStringLiteral("[-l] [-R] [-0] [PATH]"),
        QStringLiteral("Listet den Ordner PATH des Sicherungscontainers (sonst die oberste Ebene) "
                       "auf:\nerst die Ordner mit \"/\" am Ende, dann die Dateien, jeweils nach "
                       "Namen sortiert.\nDateien ohne Eintrag erscheinen als \"unknown\".\n"
                       "Steuerzeichen in Namen werden maskiert ausgegeben: \\n, \\r, \\t, \\\\ für "
                       "einen\nRückstrich, andere als \\xHH oder \\uHHHH (hexadezimal)."));
    parser.addOption(QCommandLineOption(
        QStringLiteral("l"),
        QStringLiteral("Name, Größe in Bytes und Änderungszeit, durch Tabulatoren getrennt")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("R"), QStringLiteral("mit allen Unterordnern, jeweils mit vollem Pfad")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("0"),
        QStringLiteral("jeden Eintrag mit einem NUL-Byte statt eines Zeilenendes abschließen, "
                       "Namen unverändert")));
    if (const auto status = parser.parse(args, global, 0, 1))
        return *status;
    const TListing listing{parser.isSet(QStringLiteral("l")), parser.isSet(QStringLiteral("R")),
                           parser.isSet(QStringLiteral("0"))};
    const QStringList path = splitVaultPath(parser.positionalArguments().value(0));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface&) {
        TVault& vault = session.vault();
        QString missing;
        if (path.isEmpty()) {
            enterVaultPath(vault, {});
            listFolder(vault, QString(), listing);
        } else if (!enterVaultPath(vault, path.mid(0, path.size() - 1), &missing)) {
            return failure(QStringLiteral("Nicht gefunden: %1").arg(missing));
        } else if (const QString folder = vault.folderStorageNameOf(path.back());
                   !folder.isEmpty()) {
            vault.enterFolder(folder);
            listFolder(vault, joinVaultPath(path) + QLatin1Char('/'), listing);
        } else if (const QString file = vault.fileStorageNameOf(path.back()); !file.isEmpty()) {
            // A stored file lists as itself.
            TListEntry entry;
            entry.kind = TListEntry::Kind::File;
            entry.storageName = file;
            out() << entryItem(vault, entry, listing.recursive ? joinVaultPath(path) : path.back(),
                               listing);
        } else {
            return failure(QStringLiteral("Nicht gefunden: %1").arg(joinVaultPath(path)));
        }
        out().flush();
        return int(kOk);
    });
}

} // namespace cli
