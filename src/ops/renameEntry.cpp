/*
 * Renames a stored entry by replacing only the sealed name on its table line. It first reloads the
 * table, checks the name's validity and whether it is already used and, for files, may offer to
 * append the old extension, which nameExtension supplies.
 */
#include "ops/renameEntry.h"

#include "base/userInterface.h"
#include "vault/vault.h"

namespace {

const QString kExtensionQuestion =
    QStringLiteral("Die alte Dateiendung ist nicht vorhanden oder wurde geändert.\r\n Wollen Sie "
                   "die alte Dateiendung verwenden?");

} // namespace

QString nameExtension(const QString& name) {
    // The last dot is used, so "a.tar.gz" gives ".gz"; a name without a dot gives "".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString extension = name.mid(dot);
    // A "\" or ":" after the dot means the dot lies in an earlier part of the name: "v1.2\x" gives
    // "", not ".2\x".
    if (extension.contains(QLatin1Char('\\')) || extension.contains(QLatin1Char(':')))
        return {};
    return extension;
}

RenameOutcome renameEntry(TVault& vault, TUserInterface& ui, const QString& storage,
                          const QString& newName, bool isFolder,
                          MissingExtension missingExtension) {
    // Reloading makes both the storage lookup and the name check work on the table as stored now.
    vault.loadLookup();
    // A blank storage name is treated like one without a line.
    if (storage.trimmed().isEmpty() || vault.lookup().indexOfStorage(storage) < 0)
        return RenameOutcome::Gone;
    if (!isValidEntryName(newName)) {
        ui.showMessage(kForbiddenNameMessage);
        return RenameOutcome::Refused;
    }
    // storageNameOf finds any entry of exactly this name, the renamed entry included, so renaming
    // to the current name returns NameInUse.
    if (!vault.storageNameOf(newName).isEmpty())
        return RenameOutcome::NameInUse;

    QString name = newName;
    if (!isFolder) {
        QString oldName;
        vault.displayNameOf(storage, oldName);
        const QString extension = nameExtension(oldName);
        // Only Ask answered with Yes appends; Cancel, All and KeepAsTyped keep the typed name. The
        // test is for the extension anywhere in the name: old "bericht.pdf" and new "bericht"
        // asks, and Yes gives "bericht.pdf".
        if (!extension.isEmpty() && !newName.contains(extension) &&
            missingExtension == MissingExtension::Ask &&
            ui.ask(kExtensionQuestion, {TUserInterface::Button::Yes, TUserInterface::Button::Cancel,
                                        TUserInterface::Button::All}) ==
                TUserInterface::Button::Yes) {
            name += extension;
            // That "bericht" is free says nothing about "bericht.pdf", so the extended name is
            // checked again.
            if (!vault.storageNameOf(name).isEmpty())
                return RenameOutcome::NameInUse;
        }
    }
    // The vault checks for a clash once more at the swap, because another program may take the
    // name after the checks above.
    switch (vault.replaceSealedName(storage, vault.sealName(name))) {
    case TVault::Renamed::Done:
        return RenameOutcome::Renamed;
    case TVault::Renamed::NameInUse: // taken by another program meanwhile
        return RenameOutcome::NameInUse;
    case TVault::Renamed::Gone:
        break;
    }
    return RenameOutcome::Gone;
}
