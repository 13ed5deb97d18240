// import [--to PATH] [--skip-existing] SRC...: files and folder trees into
// a vault folder, as they are imported when dropped on the file list.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"
#include "vault/displayPath.h"

#include "app/session.h"
#include "app/workFolders.h"
#include "base/error.h"
#include "ops/importer.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

QString childPath(const QString& folder, const QString& name) {
    return withDelimiter(folder) + name;
}

// One import run: the target folder (--to) and what happens to names that
// are already stored there.
class TImportRun {
public:
    TImportRun(TSession& session, const QStringList& target, bool skipExisting)
        : FSession(session), FImporter(session), FTarget(target), FSkipExisting(skipExisting) {}

    // The file at path into the vault folder at folder below the target.
    void importFile(const QStringList& folder, const QString& path) { importFiles(folder, {path}); }

    // The folder tree at root into the target: the root becomes a vault
    // folder of its name and every sub-folder one below it, empty ones
    // included; hidden folders are left out as in a dropped folder.
    void importTree(const QString& root) {
        QStringList folders{root};
        collectSubfolders(root, folders);
        const QString rootName = QFileInfo(root).fileName();
        for (const QString& folder : folders) {
            QStringList components;
            if (!rootName.isEmpty())
                components << rootName;
            components << folder.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            TStringList names;
            listFolderFiles(folder, names);
            QStringList paths;
            for (const QString& name : names)
                paths << childPath(folder, name);
            importFiles(components, paths);
        }
    }

    int imported() const { return FImported; }

private:
    // Stores the files one by one, so that each is checked against the
    // table as the names before it have left it: quietly replaced as in an
    // unattended import, or left alone and reported with --skip-existing.
    void importFiles(const QStringList& folder, const QStringList& paths) {
        TVault& vault = FSession.vault;
        enterOrCreateVaultPath(vault, FTarget + folder);
        for (const QString& path : paths) {
            if (!isExistingFile(path))
                continue;
            const QString name = QFileInfo(path).fileName();
            vault.loadLookup();
            if (FSkipExisting && vault.lookup.sealedNameExists(vault.sealName(name))) {
                FSession.ui()->showMessage(
                    QStringLiteral("Übersprungen, bereits vorhanden: %1")
                        .arg(joinVaultPath(FTarget + folder + QStringList{name})));
                continue;
            }
            FSession.bCancel = false;
            FSession.files = {path};
            FImporter.importFiles(true);
            ++FImported;
        }
    }

    TSession& FSession;
    TImporter FImporter;
    const QStringList FTarget;
    const bool FSkipExisting;
    int FImported = 0;
};

} // namespace

int runImport(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("import"), QStringLiteral("[--to PATH] [--skip-existing] SRC..."),
        QStringLiteral("Importiert Dateien und Ordner (mit allen Unterordnern) in den Ordner PATH "
                       "des\nSicherungscontainers (sonst die oberste Ebene); fehlende Ordner von "
                       "PATH werden\nangelegt. Vorhandene Dateien gleichen Namens werden ersetzt. "
                       "Gibt die Anzahl\nder importierten Dateien aus."));
    parser.addOption(QCommandLineOption(QStringLiteral("to"),
                                        QStringLiteral("der Zielordner im Sicherungscontainer"),
                                        QStringLiteral("PATH")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("skip-existing"),
        QStringLiteral("vorhandene Dateien nicht ersetzen, sondern überspringen und melden")));
    if (const auto status = parser.parse(args, global, 1, -1))
        return *status;
    const QStringList target = splitVaultPath(parser.value(QStringLiteral("to")));
    const bool skipExisting = parser.isSet(QStringLiteral("skip-existing"));
    QStringList sources;
    for (const QString& source : parser.positionalArguments())
        sources << QDir::cleanPath(QFileInfo(source).absoluteFilePath());

    return withSession(global, false, [&](TSession& session, TTerminalUserInterface& ui) {
        // Every source is checked before anything is written.
        for (const QString& source : sources) {
            // The window's test for an archive.
            if (source.contains(QStringLiteral(".trx"))) {
                TImporter(session).importArchive(source);
                return int(kFailed);
            }
            if (pathKind(source) == PathKind::Nothing)
                return failure(apperror::cannotOpen(
                    QDir::toNativeSeparators(source),
                    QStringLiteral("Die Datei oder der Ordner existiert nicht.")));
        }
        if (const int status = login(session, global))
            return status;

        TImportRun run(session, target, skipExisting);
        for (const QString& source : sources) {
            if (pathKind(source) == PathKind::Folder)
                run.importTree(source);
            else
                run.importFile({}, source);
        }
        ui.finishProgress();
        out() << run.imported() << "\n";
        out().flush();
        return int(kOk);
    });
}

} // namespace cli
