// ls [-l] [-R] [PATH]: a vault folder as the file list shows it in the
// Details view, one entry a line.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"
#include "vault/displayPath.h"

#include "app/session.h"
#include "crypto/vaultFile.h"
#include "vault/fileList.h"

#include <QDateTime>
#include <QFileInfo>

namespace cli {

namespace {

struct TListing {
    bool longFormat = false;
    bool recursive = false;
};

// Last-write time in ISO 8601, local time with its offset from UTC.
QString isoLocalTime(const QDateTime& time) {
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

// One line for an entry of the current folder. name: what the line shows
// first (the caption, or the full display path with -R).
QString entryLine(const TVault& vault, const TListEntry& entry, const QString& name,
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
        out() << entryLine(vault, entry, name, listing) << "\n";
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
        QStringLiteral("ls"), QStringLiteral("[-l] [-R] [PATH]"),
        QStringLiteral("Listet den Ordner PATH des Sicherungscontainers (sonst die oberste Ebene) "
                       "auf:\nerst die Ordner mit \"/\" am Ende, dann die Dateien, jeweils nach "
                       "Namen sortiert.\nDateien ohne Eintrag erscheinen als \"unknown\"."));
    parser.addOption(QCommandLineOption(
        QStringLiteral("l"),
        QStringLiteral("Name, Größe in Bytes und Änderungszeit, durch Tabulatoren getrennt")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("R"), QStringLiteral("mit allen Unterordnern, jeweils mit vollem Pfad")));
    if (const auto status = parser.parse(args, global, 0, 1))
        return *status;
    const TListing listing{parser.isSet(QStringLiteral("l")), parser.isSet(QStringLiteral("R"))};
    const QStringList path = splitVaultPath(parser.positionalArguments().value(0));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface&) {
        TVault& vault = session.vault;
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
            out() << entryLine(vault, entry, listing.recursive ? joinVaultPath(path) : path.back(),
                               listing)
                  << "\n";
        } else {
            return failure(QStringLiteral("Nicht gefunden: %1").arg(joinVaultPath(path)));
        }
        out().flush();
        return int(kOk);
    });
}

} // namespace cli
