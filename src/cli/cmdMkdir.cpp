// mkdir [-p] PATH: a new vault folder.
#include "cli/commands.h"
#include "cli/terminalUi.h"

#include "ops/renameEntry.h"
#include "vault/displayPath.h"
#include "vault/vault.h"

namespace cli {

namespace {

// Every component is checked before the vault is touched, so a forbidden name anywhere in the path
// fails the command with nothing created. With -p the whole path is entered or created and kOk is
// returned in every case; without it, all folders above the last component must already exist and
// only the last one is made.
int makeFolder(TCommandCall& call) {
    const QString shown = call.arguments().front();
    const QStringList path = splitVaultPath(shown);
    for (const QString& component : path)
        if (!isValidEntryName(component))
            return failure(kForbiddenNameMessage + QStringLiteral(" (%1)").arg(component));

    TVault& vault = call.vault();
    if (call.isSet("p")) {
        enterOrCreateVaultPath(vault, path);
        return kOk;
    }
    const QString exists = QStringLiteral("Ordner ist bereits vorhanden: %1");
    // An empty path names the top level, which always exists, so it is reported as an existing
    // folder.
    if (path.isEmpty())
        return failure(exists.arg(shown));
    QString missing;
    // Only the components above the last are entered: for "a/b/c" that is "a/b", and the first
    // missing one is named in the message.
    if (!enterVaultPath(vault, path.mid(0, path.size() - 1), &missing))
        return failure(QStringLiteral("Nicht gefunden: %1").arg(missing));
    // An empty result from createFolder is taken to mean a folder of that name is already there.
    if (vault.createFolder(path.last()).isEmpty())
        return failure(exists.arg(joinVaultPath(path)));
    return kOk;
}

const TOptionSpec kOptions[] = {
    {"p", "parents", nullptr, "fehlende Ordner anlegen, vorhandene hinnehmen"},
};

} // namespace

const TCommand kMkdirCommand{
    .name = "mkdir",
    .synopsis = "[-p] PATH",
    .summary = "einen Ordner anlegen",
    .description = "Legt den Ordner PATH im Sicherungscontainer an. Mit -p werden fehlende "
                   "Ordner\nauf dem Weg angelegt, und ein vorhandener Ordner ist kein "
                   "Fehler.",
    .options = kOptions,
    .minArguments = 1,
    .maxArguments = 1,
    .writes = true,
    .body = makeFolder,
};

} // namespace cli
