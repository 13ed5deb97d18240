// import [--to PATH] [--skip-existing] SRC...: files and folder trees into
// a vault folder, as they are imported when dropped on the file list.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"
#include "vault/displayPath.h"

#include "app/session.h"
#include "base/error.h"
#include "ops/importArchive.h"
#include "ops/importRun.h"
#include "ops/sourceTree.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// One import operation of the command line: files and folder trees into
// the target folder (--to). Each file is checked against the table as the
// names before it have left it: quietly replaced as in an unattended
// import, or left alone and reported with --skip-existing.
class TCommandImport {
public:
    TCommandImport(TVault& vault, TUserInterface& ui, const QStringList& target, bool skipExisting)
        : FVault(vault), FUi(ui), FRun(vault, ui, false), FTarget(target),
          FSkipExisting(skipExisting) {}

    void importFile(const QString& path) { importFiles({}, {path}); }

    // The folder tree at root: the root becomes a vault folder of its name
    // and every sub-folder one below it, empty ones included.
    void importTree(const QString& root) {
        for (const TSourceFolder& folder : sourceFolderTree(root)) {
            const TSourceFiles files = listSourceFiles(folder.path);
            FRun.skipUnreadable(files.unreadable);
            importFiles(folder.components, files.paths);
        }
    }

    const TImportRun& run() const { return FRun; }

private:
    void importFiles(const QStringList& folder, const QStringList& paths) {
        enterOrCreateVaultPath(FVault, FTarget + folder);
        for (const QString& path : paths) {
            if (FSkipExisting && isExistingFile(path)) {
                FVault.loadLookup();
                const QString name = QFileInfo(path).fileName();
                if (FVault.lookup().sealedNameExists(FVault.sealName(name))) {
                    FUi.showMessage(QStringLiteral("Übersprungen, bereits vorhanden: %1")
                                        .arg(joinVaultPath(FTarget + folder + QStringList{name})));
                    continue;
                }
            }
            FRun.importFiles({path}, true);
        }
    }

    TVault& FVault;
    TUserInterface& FUi;
    TImportRun FRun;
    const QStringList FTarget;
    const bool FSkipExisting;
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
            if (isArchivePath(source)) {
                importArchive(session.vault, ui, source);
                return int(kFailed);
            }
            if (pathKind(source) == PathKind::Nothing)
                return failure(apperror::cannotOpen(
                    QDir::toNativeSeparators(source),
                    QStringLiteral("Die Datei oder der Ordner existiert nicht.")));
        }
        if (const int status = login(session, global))
            return status;

        TCommandImport import(session.vault, ui, target, skipExisting);
        for (const QString& source : sources) {
            if (pathKind(source) == PathKind::Folder)
                import.importTree(source);
            else
                import.importFile(source);
        }
        ui.finishProgress();
        import.run().reportSkipped();
        out() << import.run().stored() << "\n";
        out().flush();
        return import.run().skipped().isEmpty() ? int(kOk) : int(kFailed);
    });
}

} // namespace cli
