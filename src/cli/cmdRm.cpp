// rm [-r] PATH...: stored files, and with -r folder trees, deleted.
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "ops/deleteEntries.h"
#include "vault/displayPath.h"

namespace cli {

int runRm(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("rm"), QStringLiteral("[-r] PATH..."),
        QStringLiteral("Löscht die Dateien PATH aus dem Sicherungscontainer, ohne nachzufragen. "
                       "Ein Ordner\nbraucht -r und wird mit allem darunter gelöscht."));
    parser.addOption(
        QCommandLineOption(QStringList{QStringLiteral("r"), QStringLiteral("recursive")},
                           QStringLiteral("Ordner mit allem darunter löschen")));
    if (const auto status = parser.parse(args, global, 1, -1))
        return *status;
    const bool recursive = parser.isSet(QStringLiteral("r"));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface&) {
        TVault& vault = session.vault();
        // Every path is checked before anything is deleted.
        QList<TNamedEntry> entries;
        for (const QString& shown : parser.positionalArguments()) {
            const QStringList path = splitVaultPath(shown);
            if (path.isEmpty())
                return failure(
                    QStringLiteral("Der oberste Ordner kann nicht gelöscht werden: %1").arg(shown));
            QString problem;
            const auto entry = resolveNamedEntry(vault, path, &problem);
            if (!entry)
                return failure(problem);
            if (entry->isFolder && !recursive)
                return failure(QStringLiteral("Ist ein Ordner (-r fehlt): %1").arg(shown));
            entries << *entry;
        }
        int status = kOk;
        for (const TNamedEntry& entry : entries) {
            if (!enterVaultPath(vault, entry.folder)) // gone with a folder deleted before
                continue;
            for (const QString& open : deleteStoredEntries(vault, {entry.storage}).leftOpen)
                status = failure(joinVaultPath(entry.folder + QStringList{open}));
        }
        return status;
    });
}

} // namespace cli
