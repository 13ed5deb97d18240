// find [-0] [PATH] PATTERN: the display paths of every file and folder below
// a vault folder whose name matches a pattern, one a line (escaped), or each
// ended by a NUL byte (as they are).
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/terminalUi.h"

#include "ops/findEntries.h"
#include "vault/displayPath.h"
#include "vault/escapedName.h"
#include "vault/vault.h"

namespace cli {

namespace {

int findNames(TCommandCall& call) {
    const QStringList positional = call.arguments();
    const QStringList path =
        positional.size() == 2 ? splitVaultPath(positional.front()) : QStringList();
    const TNamePattern pattern(positional.back());
    if (!pattern.isValid())
        return usageError(QStringLiteral("Ungültiges Muster: %1").arg(positional.back()));
    const bool nulTerminated = call.isSet("0");

    TVault& vault = call.vault();
    if (!path.isEmpty()) {
        QString problem;
        const auto entry = resolveNamedEntry(vault, path, &problem, NamePreference::Folder);
        if (!entry)
            return failure(problem);
        // A stored file of that name is no folder to search below.
        if (!entry->isFolder)
            return failure(QStringLiteral("Kein Ordner: %1").arg(joinVaultPath(path)));
    }
    enterVaultPath(vault, path);
    for (const TFoundEntry& hit : findEntries(vault, vault.position(), pattern)) {
        const QString shown =
            joinVaultPath(hit.displayPath) + (hit.isFolder ? QStringLiteral("/") : QString());
        if (nulTerminated)
            out() << shown << QChar(u'\0');
        else
            out() << escapedName(shown) << '\n';
    }
    out().flush();
    return kOk;
}

const TOptionSpec kOptions[] = {
    {"0", nullptr, nullptr,
     "jeden Pfad mit einem NUL-Byte statt eines Zeilenendes abschließen, Namen unverändert"},
};

} // namespace

const TCommand kFindCommand{
    .name = "find",
    .synopsis = "[-0] [PATH] PATTERN",
    .summary = "Dateien und Ordner nach Namen suchen",
    .description =
        "Gibt den Pfad jeder Datei und jedes Ordners unterhalb von PATH (sonst im ganzen\n"
        "Sicherungscontainer) aus, deren Name auf das Muster PATTERN passt; Groß- und\n"
        "Kleinschreibung zählen nicht. Im Muster steht * für beliebig viele Zeichen, ? für\n"
        "ein Zeichen, [...] für eines der Zeichen in den Klammern ([!...] für keines);\n"
        "\\ nimmt das folgende Zeichen wörtlich. Ordner enden mit \"/\"; Steuerzeichen\n"
        "in Namen werden wie bei ls maskiert. Kein Treffer ist kein Fehler.",
    .options = kOptions,
    .minArguments = 1,
    .maxArguments = 2,
    .body = findNames,
};

} // namespace cli
