// cp PATH... FOLDER: stored files copied into a vault folder as copy and
// paste copies them.
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/terminalUi.h"

#include "ops/pasteFiles.h"
#include "vault/displayPath.h"
#include "vault/vault.h"

namespace cli {

namespace {

// The last argument is the target folder. Sources are resolved into copy records one by one, the
// target is entered after that, and each record is then pasted into it on its own.
int copyFiles(TCommandCall& call) {
    QStringList shownSources = call.arguments();
    const QString shownTarget = shownSources.takeLast();
    const QStringList targetPath = splitVaultPath(shownTarget);
    TVault& vault = call.vault();
    // Every path is checked before anything is copied.
    QList<TRememberedFiles> sources;
    for (const QString& shown : shownSources) {
        QString problem;
        const auto entry = resolveNamedEntry(vault, splitVaultPath(shown), &problem);
        if (!entry)
            return failure(problem);
        if (entry->isFolder)
            return failure(QStringLiteral("Ist ein Ordner: %1").arg(shown));
        // The folder path is taken straight after the resolve, so each source keeps its own folder
        // even after later paths are resolved or the target is entered.
        sources.append(
            {RememberedAs::Copy, vault.currentFolderPath(), {{entry->name, entry->storage}}});
    }
    // A missing target ends the command before any file is copied.
    if (!enterVaultPath(vault, targetPath))
        return failure(QStringLiteral("Kein vorhandener Ordner: %1").arg(shownTarget));

    int status = kOk;
    for (const TRememberedFiles& source : sources) {
        const TPasteReport report = pasteFiles(vault, call.ui(), source, false);
        for (const QString& name : report.pasted)
            out() << joinVaultPath(targetPath + QStringList{name}) << "\n";
        out().flush();
        // A name already in use is only reported; the return value of failure() is ignored, so the
        // loop goes on with the next source.
        for (const QString& name : report.nameInUse)
            failure(QStringLiteral("Übersprungen, bereits vorhanden: %1")
                        .arg(joinVaultPath(targetPath + QStringList{name})));
        // A source that pasted nothing, for example because its name was taken, sets status 1, but
        // later sources are still copied.
        if (report.pasted.isEmpty())
            status = kFailed;
    }
    return status;
}

} // namespace

// Needs at least one source and the target folder.
const TCommand kCpCommand{
    .name = "cp",
    .synopsis = "PATH... FOLDER",
    .summary = "Dateien in einen Ordner kopieren",
    .description = "Kopiert die Dateien PATH in den vorhandenen Ordner FOLDER des "
                   "Sicherungscontainers,\nwie Kopieren und Einfügen es tun: eine Kopie in "
                   "ihren eigenen Ordner heißt \"Name(neu)\",\nein vorhandener Name wird "
                   "nicht ersetzt. Gibt den Pfad jeder Kopie aus.",
    .minArguments = 2,
    .maxArguments = kAnyNumber,
    .writes = true,
    .body = copyFiles,
};

} // namespace cli
