// archive-import [--archive-password-file FILE] [--to PATH] [--skip-existing]
// ARCHIVE: the stored files of an encrypted ".trx" archive into a vault
// folder, as the window imports a chosen archive.
#include "cli/archivePassword.h"
#include "cli/commands.h"
#include "cli/importOptions.h"
#include "cli/terminalUi.h"

#include "ops/importArchive.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// Checks that the archive file exists before asking for the password, so a wrong path never
// prompts. Rejected passwords, refused entries and skipped files are reported only after the
// import has run.
int importFromArchive(TCommandCall& call) {
    const QString archive = QFileInfo(call.arguments().front()).absoluteFilePath();
    // Reads --to and --skip-existing into the policy that every batch of extracted files is
    // imported with.
    const TImportPolicy policy = importPolicy(call);
    TVault& vault = call.vault();
    if (!QFileInfo(archive).isFile())
        return failure(QStringLiteral("Datei %1 kann nicht geöffnet werden. Die Datei "
                                      "existiert nicht.")
                           .arg(QDir::toNativeSeparators(archive)));
    const auto password = archivePassword(call.value(kArchivePasswordFile));
    if (!password)
        return kFailed;
    TTreeImport import(vault, call.ui(), false);
    // importArchiveEntries hands the extracted plain files to the callback, and each batch is
    // imported into the vault with the same policy.
    const TArchiveImportResult result =
        importArchiveEntries(vault, archive, *password, [&](const QStringList& plainFiles) {
            import.importFiles(plainFiles, policy);
        });
    import.finish();
    call.ui().finishProgress();
    // A wrong password is detected only by the archive import itself, so it is reported after the
    // run.
    if (!result.passwordAccepted)
        return failure(QStringLiteral("Passwort ungültig"));
    // Each refused entry is printed on standard error with the prefix "Nicht importiert:".
    for (const QString& refused : result.refused)
        err() << QStringLiteral("Nicht importiert: ") << refused << "\n";
    err().flush();
    const bool nothingSkipped = reportImported(import);
    // Success needs both conditions: one refused entry gives status 1 even when every other file
    // was imported.
    return result.refused.isEmpty() && nothingSkipped ? kOk : kFailed;
}

// Password file, target folder and skip-existing, in that order.
const TOptionSpec kOptions[] = {
    kArchivePasswordFileOption,
    kTargetFolderOption,
    kSkipExistingOption,
};

} // namespace

// Takes exactly one argument, the archive.
const TCommand kArchiveImportCommand{
    .name = "archive-import",
    .synopsis = "[--archive-password-file FILE] [--to PATH] [--skip-existing] ARCHIVE",
    .summary = "ein verschlüsseltes Dateiarchiv (.trx) importieren",
    .description = "Importiert die Dateien des verschlüsselten Dateiarchivs ARCHIVE in den "
                   "Ordner PATH\ndes Sicherungscontainers (sonst die oberste Ebene); fehlende "
                   "Ordner von PATH\nwerden angelegt. Vorhandene Dateien gleichen Namens "
                   "werden ersetzt. Das\nArchivpasswort kommt aus TRESORIX_ARCHIVE_PASSWORD, "
                   "sonst aus der ersten Zeile von\nFILE, sonst vom Terminal. Gibt die Anzahl "
                   "der importierten Dateien aus; nicht\nimportierte Einträge werden genannt "
                   "(Exit-Status 1).",
    .options = kOptions,
    .minArguments = 1,
    .maxArguments = 1,
    .writes = true,
    .body = importFromArchive,
    .overviewSynopsis = "archive-import [OPTIONEN] ARCHIVE",
};

} // namespace cli
