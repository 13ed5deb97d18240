// passwd: the whole vault re-encrypted from the login password to a new one.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "base/error.h"
#include "ops/changePassword.h"

namespace cli {

int runPasswd(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("passwd"), QString(),
        QStringLiteral("Verschlüsselt alle Dateien und Namen des Containers, die zum "
                       "Anmeldekennwort gehören,\nneu unter einem neuen Kennwort "
                       "(TRESORIX_NEW_PASSWORD, sonst zweimal am Terminal\neingegeben). Ein "
                       "unterbrochener Lauf wird mit denselben Kennwörtern fortgesetzt."));
    if (const auto status = parser.parse(args, global, 0, 0))
        return *status;

    QString newPassword;
    try {
        newPassword = readNewPassword();
    } catch (const EAppError& e) {
        return failure(e.text());
    }
    newPassword = trimText(newPassword);
    if (newPassword.size() < 4)
        return failure(QStringLiteral("Kennwort zu kurz!"));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface& ui) {
        TVault& vault = session.vault();
        if (newPassword == vault.password())
            return failure(QStringLiteral("Das neue Kennwort ist das alte."));
        const QString matching = session.settings().fixedPasswords
                                     ? vault.root() + QStringLiteral("matching")
                                     : QString();
        const TPasswordChange change =
            changePassword(vault.root(), vault.password(), newPassword, matching, &ui);
        ui.finishProgress();
        out() << QStringLiteral("%1 Dateien und %2 Namen neu verschlüsselt%3")
                     .arg(change.files)
                     .arg(change.names)
                     .arg(change.resumed ? QStringLiteral(" (unterbrochener Lauf beendet)")
                                         : QString())
              << "\n";
        out().flush();
        return int(kOk);
    });
}

} // namespace cli
