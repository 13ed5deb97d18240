// recover [--apply | --discard]: working copies whose edits never reached
// the vault, listed, written back or removed.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/shownName.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "app/workFolders.h"
#include "base/error.h"
#include "ops/recoverCopies.h"

#include <QDir>

namespace cli {

int runRecover(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("recover"), QStringLiteral("[--apply | --discard]"),
        QStringLiteral("Arbeitskopien, deren Änderungen nicht in den Sicherungscontainer "
                       "zurückgeschrieben\nwurden und die kein laufendes Tresorix mehr hält: "
                       "ohne Option je Zeile der Pfad im\nContainer und der Pfad der "
                       "Arbeitskopie, durch einen Tabulator getrennt."));
    parser.addOption(QCommandLineOption(
        QStringLiteral("apply"),
        QStringLiteral("jede in ihren Ordner unter ihrem Speichernamen zurückschreiben")));
    parser.addOption(QCommandLineOption(QStringLiteral("discard"), QStringLiteral("alle löschen")));
    if (const auto status = parser.parse(args, global, 0, 0))
        return *status;
    const bool apply = parser.isSet(QStringLiteral("apply"));
    const bool discard = parser.isSet(QStringLiteral("discard"));
    if (apply && discard)
        return usageError(QStringLiteral("--apply und --discard schließen einander aus"));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface& ui) {
        const TVault& vault = session.vault();
        const QList<TRecoverableCopy> copies =
            findRecoverableCopies(workFolderPaths(vault.root()), vault.root(), vault.password());
        int status = kOk;
        for (const TRecoverableCopy& copy : copies) {
            const QString line = escapedName(copy.displayPath) + QLatin1Char('\t') +
                                 escapedName(QDir::toNativeSeparators(copy.copyPath));
            if (discard) {
                discardCopy(copy);
                continue;
            }
            if (!apply) {
                out() << line << "\n";
                continue;
            }
            try {
                recoverCopy(copy, vault.password(), ui);
                ui.finishProgress();
                out() << escapedName(copy.displayPath) << "\n";
            } catch (const EAppError& e) {
                ui.finishProgress();
                status = failure(escapedName(copy.displayPath) + QStringLiteral(": ") + e.text() +
                                 QStringLiteral(" Die Arbeitskopie bleibt: ") +
                                 QDir::toNativeSeparators(copy.copyPath));
            }
        }
        out().flush();
        return status;
    });
}

} // namespace cli
