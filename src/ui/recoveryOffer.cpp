/*
 * Finds copies in the vault's work folders that hold edits not written back, and asks whether to
 * recover, discard or postpone them. It returns true only when recovery was tried.
 */
#include "ui/recoveryOffer.h"

#include "app/workFolders.h"
#include "base/error.h"
#include "base/userInterface.h"
#include "ops/recoverCopies.h"
#include "vault/vault.h"

#include <QDir>

bool offerRecovery(const TVault& vault, TUserInterface& ui) {
    using Button = TUserInterface::Button;
    const QList<TRecoverableCopy> copies =
        findRecoverableCopies(workFolderPaths(vault.root()), vault.root(), vault.password());
    // Nothing found: no question is asked, and the result is false.
    if (copies.isEmpty())
        return false;
    QStringList lines;
    for (const TRecoverableCopy& copy : copies)
        lines << copy.displayPath + QStringLiteral(" (") + QDir::toNativeSeparators(copy.copyPath) +
                     QLatin1Char(')');
    const Button answer =
        ui.ask(QStringLiteral("Diese Arbeitskopien enthalten Änderungen, die nicht in den "
                              "Sicherungscontainer zurückgeschrieben wurden:\n%1\n\nJa: "
                              "wiederherstellen (in den Sicherungscontainer zurückschreiben)\n"
                              "Nein: verwerfen (die Arbeitskopien löschen)\nAbbrechen: beim "
                              "nächsten Mal wieder fragen")
                   .arg(lines.join(QLatin1Char('\n'))),
               {Button::Yes, Button::No, Button::Cancel}, TUserInterface::Look::Question);
    // No deletes every listed copy and returns false, since nothing was recovered.
    if (answer == Button::No) {
        for (const TRecoverableCopy& copy : copies)
            discardCopy(copy);
        return false;
    }
    // Cancel or a dismissed box leaves the copies in place, so a later call asks again.
    if (answer != Button::Yes)
        return false;
    QStringList failed;
    // Each copy is tried on its own, and an EAppError is collected without stopping the loop. The
    // result is true even when every copy failed, because recovery was tried.
    for (const TRecoverableCopy& copy : copies) {
        try {
            recoverCopy(copy, vault.password(), ui);
        } catch (const EAppError& e) {
            failed << copy.displayPath + QStringLiteral(": ") + e.text() +
                          QStringLiteral(" Die Arbeitskopie bleibt: ") +
                          QDir::toNativeSeparators(copy.copyPath);
        }
    }
    // The failed copies are reported together in one message, each with the path where its working
    // copy stays.
    if (!failed.isEmpty())
        ui.showMessage(QStringLiteral("Nicht wiederhergestellt:\n") +
                       failed.join(QLatin1Char('\n')));
    return true;
}
