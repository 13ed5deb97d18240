// recover [--apply | --discard]: working copies whose edits never reached
// the vault, listed, written back or removed.
#include "cli/commands.h"
#include "cli/terminalUi.h"

#include "app/workFolders.h"
#include "base/error.h"
#include "ops/recoverCopies.h"
#include "vault/escapedName.h"
#include "vault/vault.h"

#include <QDir>

namespace cli {

namespace {

// The copies are found once and then handled one by one. Without options they are listed, with
// --discard removed, and with --apply written back. A failing write-back is reported and the loop
// goes on with the next copy.
int recover(TCommandCall& call) {
    const bool apply = call.isSet("apply");
    const bool discard = call.isSet("discard");
    // The conflict is caught before any copy is searched for or touched.
    if (apply && discard)
        return usageError(QStringLiteral("--apply und --discard schließen einander aus"));

    const TVault& vault = call.vault();
    const QList<TRecoverableCopy> copies =
        findRecoverableCopies(workFolderPaths(vault.root()), vault.root(), vault.password());
    int status = kOk;
    for (const TRecoverableCopy& copy : copies) {
        // The line is built for every copy but written only when listing. Both fields are escaped,
        // with the copy path in native separators.
        const QString line = escapedName(copy.displayPath) + QLatin1Char('\t') +
                             escapedName(QDir::toNativeSeparators(copy.copyPath));
        if (discard) {
            // Discarding prints nothing.
            discardCopy(copy);
            continue;
        }
        if (!apply) {
            out() << line << "\n";
            continue;
        }
        try {
            recoverCopy(copy, vault.password(), call.ui());
            // Progress is closed before the recovered copy's path is printed; the failure branch
            // below does the same before its message.
            call.ui().finishProgress();
            out() << escapedName(copy.displayPath) << "\n";
        } catch (const EAppError& e) {
            call.ui().finishProgress();
            // The failure status is kept; later successes do not reset it, so one failed copy
            // makes the whole run fail. The message names where the working copy remains.
            status = failure(escapedName(copy.displayPath) + QStringLiteral(": ") + e.text() +
                             QStringLiteral(" Die Arbeitskopie bleibt: ") +
                             QDir::toNativeSeparators(copy.copyPath));
        }
    }
    out().flush();
    // kOk only when no write-back failed.
    return status;
}

const TOptionSpec kOptions[] = {
    {"apply", nullptr, nullptr, "jede in ihren Ordner unter ihrem Speichernamen zurückschreiben"},
    {"discard", nullptr, nullptr, "alle löschen"},
};

} // namespace

const TCommand kRecoverCommand{
    .name = "recover",
    .synopsis = "[--apply | --discard]",
    .summary = "nicht zurückgeschriebene Arbeitskopien zeigen, zurückschreiben oder löschen",
    .description = "Arbeitskopien, deren Änderungen nicht in den Sicherungscontainer "
                   "zurückgeschrieben\nwurden und die kein laufendes Tresorix mehr hält: "
                   "ohne Option je Zeile der Pfad im\nContainer und der Pfad der "
                   "Arbeitskopie, durch einen Tabulator getrennt.",
    .options = kOptions,
    .writes = true,
    .body = recover,
};

} // namespace cli
