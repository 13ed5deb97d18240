// passwd: the whole vault re-encrypted from the login password to a new one.
#include "cli/commands.h"
#include "cli/passwords.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "ops/changePassword.h"

namespace cli {

namespace {

// The new password is read and checked before any vault work: at least four characters after
// trimming, and not the current one. changePassword then gets the root, both passwords and an
// optional matching path. Its counts of re-encrypted files and names are printed.
int changeVaultPassword(TCommandCall& call) {
    const QString newPassword = trimText(readNewPassword());
    // size() counts UTF-16 units after trimming, so "  abc " has 3 and is refused.
    if (newPassword.size() < 4)
        return failure(QStringLiteral("Kennwort zu kurz!"));

    TSession& session = call.session();
    TVault& vault = call.vault();
    if (newPassword == vault.password())
        return failure(QStringLiteral("Das neue Kennwort ist das alte."));
    // Only when fixedPasswords is set is the "matching" path under the root passed. Otherwise the
    // path is empty.
    const QString matching =
        session.settings().fixedPasswords ? vault.root() + QStringLiteral("matching") : QString();
    const TPasswordChange change =
        changePassword(vault.root(), vault.password(), newPassword, matching, &call.ui());
    // The progress display is closed before the summary line is written.
    call.ui().finishProgress();
    // change.resumed adds a note that an interrupted earlier run was completed.
    out() << QStringLiteral("%1 Dateien und %2 Namen neu verschlüsselt%3")
                 .arg(change.files)
                 .arg(change.names)
                 .arg(change.resumed ? QStringLiteral(" (unterbrochener Lauf beendet)") : QString())
          << "\n";
    out().flush();
    return kOk;
}

} // namespace

const TCommand kPasswdCommand{
    .name = "passwd",
    .synopsis = "",
    .summary = "alles unter einem neuen Kennwort verschlüsseln",
    .description = "Verschlüsselt alle Dateien und Namen des Containers, die zum "
                   "Anmeldekennwort gehören,\nneu unter einem neuen Kennwort "
                   "(TRESORIX_NEW_PASSWORD, sonst zweimal am Terminal\neingegeben). Ein "
                   "unterbrochener Lauf wird mit denselben Kennwörtern fortgesetzt.",
    .writes = true,
    .body = changeVaultPassword,
};

} // namespace cli
