// find [-0] [PATH] PATTERN: the display paths of every file and folder below
// a vault folder whose name matches a pattern, one a line (escaped), or each
// ended by a NUL byte (as they are).
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/shownName.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "ops/findEntries.h"
#include "vault/displayPath.h"

namespace cli {

int runFind(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("find"), QStringLiteral("[-0] [PATH] PATTERN"),
        QStringLiteral(
            "Gibt den Pfad jeder Datei und jedes Ordners unterhalb von PATH (sonst im ganzen\n"
            "Sicherungscontainer) aus, deren Name auf das Muster PATTERN passt; Groß- und\n"
            "Kleinschreibung zählen nicht. Im Muster steht * für beliebig viele Zeichen, ? für\n"
            "ein Zeichen, [...] für eines der Zeichen in den Klammern ([!...] für keines);\n"
            "\\ nimmt das folgende Zeichen wörtlich. Ordner enden mit \"/\"; Steuerzeichen\n"
            "in Namen werden wie bei ls maskiert. Kein Treffer ist kein Fehler."));
    parser.addOption(QCommandLineOption(
        QStringLiteral("0"),
        QStringLiteral("jeden Pfad mit einem NUL-Byte statt eines Zeilenendes abschließen, "
                       "Namen unverändert")));
    if (const auto status = parser.parse(args, global, 1, 2))
        return *status;
    const QStringList positional = parser.positionalArguments();
    const QStringList path =
        positional.size() == 2 ? splitVaultPath(positional.front()) : QStringList();
    const TNamePattern pattern(positional.back());
    if (!pattern.isValid())
        return usageError(QStringLiteral("Ungültiges Muster: %1").arg(positional.back()));
    const bool nulTerminated = parser.isSet(QStringLiteral("0"));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface&) {
        TVault& vault = session.vault();
        QString missing;
        if (!enterVaultPath(vault, path, &missing)) {
            // A stored file of that name is no folder to search below.
            if (missing == joinVaultPath(path) && !vault.fileStorageNameOf(path.back()).isEmpty())
                return failure(QStringLiteral("Kein Ordner: %1").arg(missing));
            return failure(QStringLiteral("Nicht gefunden: %1").arg(missing));
        }
        for (const TFoundEntry& hit : findEntries(vault, vault.position(), pattern)) {
            const QString shown =
                joinVaultPath(hit.displayPath) + (hit.isFolder ? QStringLiteral("/") : QString());
            if (nulTerminated)
                out() << shown << QChar(u'\0');
            else
                out() << escapedName(shown) << '\n';
        }
        out().flush();
        return int(kOk);
    });
}

} // namespace cli
