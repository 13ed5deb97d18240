// archive-export [--archive-password-file FILE] ARCHIVE PATH...: stored files
// into an encrypted ".trx" archive, as the file list's "Exportieren als
// verschlüsseltes Dateiarchiv" writes it.
#include "cli/archivePassword.h"
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "ops/exportArchive.h"
#include "vault/displayPath.h"
#include "vault/vault.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// Takes the first argument as the archive and the rest as vault paths. Every path is resolved and
// checked before the password is asked or anything is written, so the first bad path ends the
// command with nothing exported.
int exportIntoArchive(TCommandCall& call) {
    QStringList paths = call.arguments();
    // Made absolute first, so a relative name refers to the working directory; archivePathFor adds
    // ".trx" when the name lacks it.
    const QString archive = archivePathFor(QFileInfo(paths.takeFirst()).absoluteFilePath());

    TSession& session = call.session();
    TVault& vault = call.vault();
    QList<TArchiveItem> items;
    for (const QString& shown : paths) {
        const QStringList path = splitVaultPath(shown);
        const QString onlyFiles = QStringLiteral("Es können nur Dateien exportiert werden! (%1)")
                                      .arg(joinVaultPath(path));
        // An empty split path is the top level, which is a folder and is refused with the same
        // message as any other folder.
        if (path.isEmpty())
            return failure(onlyFiles);
        QString problem;
        // On failure, problem holds the text that is printed.
        const auto entry = resolveNamedEntry(vault, path, &problem);
        if (!entry)
            return failure(problem);
        if (entry->isFolder)
            return failure(onlyFiles);
        // Items are gathered from the current folder straight after each resolve, before the next
        // path can change that folder.
        items << archiveItemsInCurrentFolder(vault, {entry->name});
    }
    // Before the password is asked: such an export cannot be made.
    refuseRepeatedArchiveNames(items);
    // call.value is empty when the option is missing, and archivePassword then goes on to the
    // terminal prompt; a missing password has already printed its reason, so only the status is
    // returned.
    const auto password = archivePassword(call.value(kArchivePasswordFile));
    if (!password)
        return kFailed;
    // The archive goes to the chosen path; any earlier file there is replaced only once the new
    // archive is complete.
    exportArchive(vault, items, archive, *password, session.workFolder());
    // Ends the progress display before the archive path is printed.
    call.ui().finishProgress();
    out() << QDir::toNativeSeparators(archive) << "\n";
    out().flush();
    return kOk;
}

// The only option is the password file.
const TOptionSpec kOptions[] = {kArchivePasswordFileOption};

} // namespace

// At least two arguments: the archive and one or more files.
const TCommand kArchiveExportCommand{
    .name = "archive-export",
    .synopsis = "[--archive-password-file FILE] ARCHIVE PATH...",
    .summary = "Dateien in ein verschlüsseltes Dateiarchiv (.trx) schreiben",
    .description = "Schreibt die Dateien PATH des Sicherungscontainers in das verschlüsselte "
                   "Dateiarchiv\nARCHIVE (\".trx\" wird angehängt, wenn der Name es nicht "
                   "enthält); eine vorhandene\nDatei wird erst ersetzt, wenn das neue Archiv "
                   "vollständig ist. Dateien gleichen\nNamens aus verschiedenen Ordnern werden "
                   "abgelehnt: ein Archiv kennt keine Ordner.\nDas Archivpasswort kommt aus "
                   "TRESORIX_ARCHIVE_PASSWORD, sonst aus der ersten Zeile\nvon FILE, sonst vom "
                   "Terminal. Gibt den Pfad des Archivs aus.",
    .options = kOptions,
    .minArguments = 2,
    .maxArguments = kAnyNumber,
    .writes = true,
    .body = exportIntoArchive,
    .overviewSynopsis = "archive-export [OPTIONEN] ARCHIVE PATH...",
};

} // namespace cli
