// mv PATH NEWPATH: a new name in the same folder, or the file moved into
// another vault folder as cut and paste moves it.
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/terminalUi.h"

#include "ops/pasteFiles.h"
#include "ops/renameEntry.h"
#include "vault/displayPath.h"
#include "vault/vault.h"

namespace cli {

namespace {

// The source is resolved first; the target then chooses the case. A target that enters as a folder
// makes this a move through the paste path. Any other target must lie in the source's own folder,
// and its last component becomes the new name.
int moveOrRename(TCommandCall& call) {
    const QString shownSource = call.arguments().at(0);
    const QString shownTarget = call.arguments().at(1);
    const QStringList sourcePath = splitVaultPath(shownSource);
    const QStringList targetPath = splitVaultPath(shownTarget);
    // An empty source path names the top level, which has no folder above it to move from.
    if (sourcePath.isEmpty())
        return failure(
            QStringLiteral("Der oberste Ordner kann nicht verschoben werden: %1").arg(shownSource));

    TVault& vault = call.vault();
    QString problem;
    const auto entry = resolveNamedEntry(vault, sourcePath, &problem);
    if (!entry)
        return failure(problem);
    // Read before enterVaultPath below moves the vault. It is taken as the folder the file is cut
    // from.
    const QString sourceFolder = vault.currentFolderPath();

    // For "mv a/x.txt docs" with an existing folder docs this branch runs. Only files can go this
    // way.
    if (enterVaultPath(vault, targetPath)) { // into an existing folder
        if (entry->isFolder)
            return failure(
                QStringLiteral("Nur Dateien können verschoben werden: %1").arg(shownSource));
        // The file is remembered under its shown and storage name, as a cut in the file list would
        // record it.
        const TRememberedFiles files{
            RememberedAs::Cut, sourceFolder, {{entry->name, entry->storage}}};
        const TPasteReport report = pasteFiles(vault, call.ui(), files, true);
        // A clash is reported with the target folder plus the clashing name, e.g. "docs/x.txt".
        if (!report.nameInUse.isEmpty())
            return failure(QStringLiteral("Name bereits vorhanden: %1")
                               .arg(joinVaultPath(targetPath + report.nameInUse)));
        // No clash and nothing pasted still counts as a failure.
        return report.pasted.isEmpty() ? kFailed : kOk;
    }

    // "a/x" to "a/y" renames. "a/x" to "b/y", where b/y is no folder, fails here because the
    // parents differ.
    if (targetPath.mid(0, targetPath.size() - 1) != entry->folder)
        return failure(QStringLiteral("Kein vorhandener Ordner: %1").arg(shownTarget));
    // The failed enterVaultPath may have moved the vault, so the source's folder is entered again
    // before renaming.
    enterVaultPath(vault, entry->folder);
    switch (renameEntry(vault, call.ui(), entry->storage, targetPath.last(), entry->isFolder,
                        MissingExtension::KeepAsTyped)) {
    case RenameOutcome::Renamed:
        return kOk;
    case RenameOutcome::NameInUse:
        return failure(QStringLiteral("Name bereits vorhanden: %1").arg(joinVaultPath(targetPath)));
    case RenameOutcome::Refused: // the message is out
        return kFailed;
    // Falls through to the not-found failure below.
    case RenameOutcome::Gone:
        break;
    }
    return failure(QStringLiteral("Nicht gefunden: %1").arg(joinVaultPath(sourcePath)));
}

} // namespace

const TCommand kMvCommand{
    .name = "mv",
    .synopsis = "PATH NEWPATH",
    .summary = "umbenennen oder in einen anderen Ordner verschieben",
    .description = "Benennt PATH um, wenn NEWPATH im selben Ordner liegt (eine fehlende alte "
                   "Dateiendung\nwird nicht angehängt). Nennt NEWPATH einen vorhandenen "
                   "Ordner, wird die Datei\ndorthin verschoben, wie Ausschneiden und Einfügen "
                   "es tun.",
    .minArguments = 2,
    .maxArguments = 2,
    .writes = true,
    .body = moveOrRename,
};

} // namespace cli
