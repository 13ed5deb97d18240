// import [--to PATH] [--skip-existing] SRC...: files and folder trees into
// a vault folder, as they are imported when dropped on the file list.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"
#include "vault/displayPath.h"

#include "app/session.h"
#include "base/error.h"
#include "ops/importSources.h"
#include "ops/importTree.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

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
            const SourceKind kind = sourceKind(source);
            if (kind == SourceKind::Archive)
                return failure(QStringLiteral("%1 ist ein verschlüsseltes Dateiarchiv; es wird mit "
                                              "\"tresorix-cli archive-import\" importiert.")
                                   .arg(QDir::toNativeSeparators(source)));
            if (kind == SourceKind::Nothing)
                return failure(apperror::cannotOpen(
                    QDir::toNativeSeparators(source),
                    QStringLiteral("Die Datei oder der Ordner existiert nicht.")));
        }
        if (const int status = login(session, global))
            return status;

        TTreeImport import(session.vault(), ui, false);
        const TImportPolicy policy{skipExisting ? ExistingName::Skip : ExistingName::Replace,
                                   target};
        // Files named one after another go in one call (stored in batches).
        QStringList files;
        for (const QString& source : sources) {
            if (sourceKind(source) == SourceKind::Folder) {
                if (!files.isEmpty())
                    import.importFiles(files, policy);
                files.clear();
                import.importTree(source, policy);
            } else {
                files << source;
            }
        }
        if (!files.isEmpty())
            import.importFiles(files, policy);
        import.finish();
        ui.finishProgress();
        import.run().reportSkipped();
        out() << import.run().stored() << "\n";
        out().flush();
        return import.run().skipped().isEmpty() ? int(kOk) : int(kFailed);
    });
}

} // namespace cli
