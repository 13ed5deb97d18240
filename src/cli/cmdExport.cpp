// export [-r] PATH... DEST: stored files (and with -r folder trees) as
// plain files into an existing folder.
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/terminalUi.h"

#include "ops/exportFiles.h"
#include "vault/displayPath.h"
#include "vault/vault.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// The destination is the last argument and must be an existing folder before the vault is touched.
// The other paths are then exported in order and their counts summed.
int exportEntries(TCommandCall& call) {
    QStringList paths = call.arguments();
    const QString destination = QFileInfo(paths.takeLast()).absoluteFilePath();
    const bool recursive = call.isSet("r");
    if (!QFileInfo(destination).isDir())
        return failure(QStringLiteral("Kein vorhandener Ordner: %1")
                           .arg(QDir::toNativeSeparators(destination)));

    TVault& vault = call.vault();
    int exported = 0;
    for (const QString& shown : paths) {
        const QStringList path = splitVaultPath(shown);
        const QString notRecursive = QStringLiteral("Ist ein Ordner (-r fehlt): %1").arg(shown);
        // An empty path is the top level. The vault enters it before -r is checked, and it is
        // exported as a whole tree.
        if (path.isEmpty()) {
            enterVaultPath(vault, {});
            // Paths exported earlier stay written: for "a.txt dir DEST" without -r, a.txt is
            // written and then dir ends the command with status 1.
            if (!recursive)
                return failure(notRecursive);
            exported += exportCurrentFolderTree(vault, destination);
            continue;
        }
        QString problem;
        const auto entry = resolveNamedEntry(vault, path, &problem);
        if (!entry)
            return failure(problem);
        // A file is exported from the folder that the resolve entered; a folder is exported with
        // everything under it to DEST/name.
        if (!entry->isFolder) {
            exported += exportStoredFiles(vault, {entry->name}, destination);
        } else {
            if (!recursive)
                return failure(notRecursive);
            exported += exportFolderTree(vault, entry->name, destination);
        }
    }
    call.ui().finishProgress();
    // Prints the sum of the counts returned by the export calls.
    out() << exported << "\n";
    out().flush();
    return kOk;
}

// -r takes no value.
const TOptionSpec kOptions[] = {
    {"r", "recursive", nullptr, "Ordner mit allen Unterordnern exportieren"},
};

} // namespace

// Needs at least one path and the destination.
const TCommand kExportCommand{
    .name = "export",
    .synopsis = "[-r] PATH... DEST",
    .summary = "Dateien und Ordner entschlüsselt exportieren",
    .description = "Schreibt die Dateien PATH des Sicherungscontainers entschlüsselt in den "
                   "vorhandenen\nOrdner DEST; Dateien gleichen Namens werden ersetzt. Ein "
                   "Ordner braucht -r und\nwird mit allem darunter nach DEST/Name "
                   "geschrieben.",
    .options = kOptions,
    .minArguments = 2,
    .maxArguments = kAnyNumber,
    .body = exportEntries,
};

} // namespace cli
