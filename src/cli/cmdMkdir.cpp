// mkdir [-p] PATH: a new vault folder.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "ops/renameEntry.h"
#include "vault/displayPath.h"

namespace cli {

int runMkdir(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("mkdir"), QStringLiteral("[-p] PATH"),
        QStringLiteral("Legt den Ordner PATH im Sicherungscontainer an. Mit -p werden fehlende "
                       "Ordner\nauf dem Weg angelegt, und ein vorhandener Ordner ist kein "
                       "Fehler."));
    parser.addOption(
        QCommandLineOption(QStringList{QStringLiteral("p"), QStringLiteral("parents")},
                           QStringLiteral("fehlende Ordner anlegen, vorhandene hinnehmen")));
    if (const auto status = parser.parse(args, global, 1, 1))
        return *status;
    const QString shown = parser.positionalArguments().front();
    const QStringList path = splitVaultPath(shown);
    const bool parents = parser.isSet(QStringLiteral("p"));
    for (const QString& component : path)
        if (!isValidEntryName(component))
            return failure(kForbiddenNameMessage + QStringLiteral(" (%1)").arg(component));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface&) {
        TVault& vault = session.vault();
        if (parents) {
            enterOrCreateVaultPath(vault, path);
            return int(kOk);
        }
        const QString exists = QStringLiteral("Ordner ist bereits vorhanden: %1");
        if (path.isEmpty())
            return failure(exists.arg(shown));
        QString missing;
        if (!enterVaultPath(vault, path.mid(0, path.size() - 1), &missing))
            return failure(QStringLiteral("Nicht gefunden: %1").arg(missing));
        if (vault.createFolder(path.last()).isEmpty())
            return failure(exists.arg(joinVaultPath(path)));
        return int(kOk);
    });
}

} // namespace cli
