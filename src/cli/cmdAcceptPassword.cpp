// accept-password: one more accepted password in "matching", as
// "Neues Kennwort hinzufügen" adds it.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "base/error.h"

namespace cli {

int runAcceptPassword(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("accept-password"), QString(),
        QStringLiteral("Fügt ein Kennwort zu den akzeptierten Kennwörtern hinzu (TRESORIX_NEW_"
                       "PASSWORD,\nsonst zweimal am Terminal eingegeben). Wirkt, wenn "
                       "fixedpasswords eingeschaltet ist."));
    if (const auto status = parser.parse(args, global, 0, 0))
        return *status;

    QString password;
    try {
        password = readNewPassword();
    } catch (const EAppError& e) {
        return failure(e.text());
    }

    return withSession(global, false, [&](TSession& session, TTerminalUserInterface& ui) {
        if (session.addAcceptedPassword(password) == TSession::AddPasswordResult::TooShort)
            return failure(QStringLiteral("Kennwort zu kurz"));
        ui.showMessage(QStringLiteral("Kennwort wurde hinzugefügt"));
        return int(kOk);
    });
}

} // namespace cli
