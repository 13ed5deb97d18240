// accept-password: one more accepted password in "matching", as
// "Neues Kennwort hinzufügen" adds it.
#include "cli/commands.h"
#include "cli/passwords.h"
#include "cli/terminalUi.h"

#include "app/session.h"

namespace cli {

namespace {

// Gets the new password from readNewPassword, which takes TRESORIX_NEW_PASSWORD or asks twice on
// the terminal, and adds it to the session's accepted passwords.
int acceptPassword(TCommandCall& call) {
    const QString password = readNewPassword();
    // TooShort is the only result treated as a refusal; any other result is reported as added.
    if (call.session().addAcceptedPassword(password) == TSession::AddPasswordResult::TooShort)
        return failure(QStringLiteral("Kennwort zu kurz"));
    // The message goes through the call's user interface, so each front end shows it in its own
    // way.
    call.ui().showMessage(QStringLiteral("Kennwort wurde hinzugefügt"));
    return kOk;
}

} // namespace

// Needs no login, because the password is added to the session and not to vault content.
const TCommand kAcceptPasswordCommand{
    .name = "accept-password",
    .synopsis = "",
    .summary = "ein akzeptiertes Kennwort hinzufügen",
    .description = "Fügt ein Kennwort zu den akzeptierten Kennwörtern hinzu (TRESORIX_NEW_"
                   "PASSWORD,\nsonst zweimal am Terminal eingegeben). Wirkt, wenn "
                   "fixedpasswords eingeschaltet ist.",
    .needsLogin = false,
    .writes = true,
    .body = acceptPassword,
};

} // namespace cli
