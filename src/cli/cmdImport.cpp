// import [--to PATH] [--skip-existing] SRC...: files and folder trees into
// a vault folder, as they are imported when dropped on the file list.
#include "cli/commands.h"
#include "cli/importOptions.h"
#include "cli/terminalUi.h"

#include "base/error.h"
#include "ops/importSources.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

int importSources(TCommandCall& call) {
    const TImportPolicy policy = importPolicy(call);
    QStringList sources;
    for (const QString& source : call.arguments())
        sources << QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    // Every source is checked before the password is asked and anything is
    // written.
    for (const QString& source : sources) {
        const SourceKind kind = sourceKind(source);
        if (kind == SourceKind::Archive)
            return failure(QStringLiteral("%1 ist ein verschlüsseltes Dateiarchiv; es wird mit "
                                          "\"tresorix-cli archive-import\" importiert.")
                               .arg(QDir::toNativeSeparators(source)));
        if (kind == SourceKind::Nothing)
            return failure(
                apperror::cannotOpen(QDir::toNativeSeparators(source),
                                     QStringLiteral("Die Datei oder der Ordner existiert nicht.")));
    }

    TTreeImport import(call.vault(), call.ui(), false);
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
    call.ui().finishProgress();
    return reportImported(import) ? kOk : kFailed;
}

const TOptionSpec kOptions[] = {
    kTargetFolderOption,
    kSkipExistingOption,
};

} // namespace

const TCommand kImportCommand{
    .name = "import",
    .synopsis = "[--to PATH] [--skip-existing] SRC...",
    .summary = "Dateien und Ordner importieren",
    .description = "Importiert Dateien und Ordner (mit allen Unterordnern) in den Ordner PATH "
                   "des\nSicherungscontainers (sonst die oberste Ebene); fehlende Ordner von "
                   "PATH werden\nangelegt. Vorhandene Dateien gleichen Namens werden ersetzt. "
                   "Gibt die Anzahl\nder importierten Dateien aus.",
    .options = kOptions,
    .minArguments = 1,
    .maxArguments = kAnyNumber,
    .writes = true,
    .body = importSources,
};

} // namespace cli
