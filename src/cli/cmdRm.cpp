// rm [-r] PATH...: stored files, and with -r folder trees, deleted.
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/terminalUi.h"

#include "ops/deleteEntries.h"
#include "vault/displayPath.h"
#include "vault/vault.h"

namespace cli {

namespace {

// Two passes. The first resolves every path and rejects the whole command on any problem. The
// second deletes the entries in the order given, each from its own folder.
int removeEntries(TCommandCall& call) {
    const bool recursive = call.isSet("r");
    TVault& vault = call.vault();
    // Every path is checked before anything is deleted.
    QList<TNamedEntry> entries;
    for (const QString& shown : call.arguments()) {
        const QStringList path = splitVaultPath(shown);
        // An empty path names the top level, which cannot be deleted.
        if (path.isEmpty())
            return failure(
                QStringLiteral("Der oberste Ordner kann nicht gelöscht werden: %1").arg(shown));
        QString problem;
        const auto entry = resolveNamedEntry(vault, path, &problem);
        if (!entry)
            return failure(problem);
        // One folder without -r stops the command before anything is deleted, even if the other
        // paths are files.
        if (entry->isFolder && !recursive)
            return failure(QStringLiteral("Ist ein Ordner (-r fehlt): %1").arg(shown));
        entries << *entry;
    }
    int status = kOk;
    for (const TNamedEntry& entry : entries) {
        // For "rm -r a a/b", a is deleted first, so folder a can no longer be entered and a/b is
        // skipped.
        if (!enterVaultPath(vault, entry.folder)) // gone with a folder deleted before
            continue;
        // Each storage name left open is reported with its full path and sets the status to
        // failure. The remaining entries are still deleted.
        for (const QString& open : deleteStoredEntries(vault, {entry.storage}).leftOpen)
            status = failure(joinVaultPath(entry.folder + QStringList{open}));
    }
    return status;
}

const TOptionSpec kOptions[] = {
    {"r", "recursive", nullptr, "Ordner mit allem darunter löschen"},
};

} // namespace

const TCommand kRmCommand{
    .name = "rm",
    .synopsis = "[-r] PATH...",
    .summary = "Dateien und Ordner löschen",
    .description = "Löscht die Dateien PATH aus dem Sicherungscontainer, ohne nachzufragen. "
                   "Ein Ordner\nbraucht -r und wird mit allem darunter gelöscht.",
    .options = kOptions,
    .minArguments = 1,
    .maxArguments = kAnyNumber,
    .writes = true,
    .body = removeEntries,
};

} // namespace cli
