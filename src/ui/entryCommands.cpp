/*
 * Turns the list's selection and the user's answers into calls of the vault's delete, rename,
 * create-folder and paste operations. Each command that changes the folder sets a scope guard that
 * emits folderChanged, so the list is rebuilt when the operation returns or throws. Deletes and
 * pastes go through runWhenIdle and take a busy hold around the operation itself. Folder creation
 * from the name dialog is refused while the busy state is held. Copy and cut only record the
 * selection and its folder for a later paste.
 */
#include "ui/entryCommands.h"

#include "app/session.h"
#include "base/userInterface.h"
#include "ops/deleteEntries.h"
#include "ops/renameEntry.h"
#include "ui/busyState.h"
#include "ui/fileListView.h"
#include "ui/guarded.h"
#include "ui/nameDialog.h"

#include <QScopeGuard>

using Button = TUserInterface::Button;

TEntryCommands::TEntryCommands(TSession& session, TUserInterface& ui, TFileListView& list,
                               TBusyState& busy, QWidget* dialogParent)
    : QObject(dialogParent), FSession(session), FUi(ui), FList(list), FBusy(busy) {
    setObjectName(QStringLiteral("entryCommands"));
    // The callback returns false to keep the dialog open with its typed name, and true once the
    // folder was attempted.
    FNameDialog = new TNameDialog(dialogParent, [this](const QString& name) {
        if (FBusy.busy()) // an operation walks the folders; the name waits in the dialog
            return false;
        runGuarded(FUi, [&] { createFolder(name); });
        return true;
    });
}

TVault& TEntryCommands::vault() {
    return FSession.vault();
}

// The parent entry, and an entry whose storage name has no sealed name in the lookup, yield an
// empty string, which callers treat as nothing to act on.
QString TEntryCommands::namedStorageOf(const TListEntry& entry) {
    if (entry.kind == TListEntry::Kind::Parent ||
        vault().lookup().sealedNameOf(entry.storageName).isEmpty())
        return {};
    return entry.storageName;
}

void TEntryCommands::reportLeftOpen(const QStringList& leftOpen) {
    if (!leftOpen.isEmpty())
        FUi.showMessage(QStringLiteral("Geöffnete Dateien wurden nicht gelöscht:\n") +
                        leftOpen.join(QLatin1Char('\n')));
}

void TEntryCommands::closeNameDialog() {
    FNameDialog->hide();
}

// ---- delete ---------------------------------------------------------------

bool TEntryCommands::confirmDeletion(const QString& question, const QStringList& captions) {
    // What goes, below the question: the one entry's name, or how many.
    QString text = question;
    // One caption appends its name, three append "3 Einträge", and none leaves the bare question.
    if (captions.size() == 1)
        text += QStringLiteral("\n\n") + captions.front();
    else if (captions.size() > 1)
        text += QStringLiteral("\n\n%1 Einträge").arg(captions.size());
    return FUi.ask(text, {Button::Yes, Button::No}, TUserInterface::Look::Deletion) == Button::Yes;
}

void TEntryCommands::deleteEntries(const QStringList& storageNames) {
    // Declared before the guard, the hold outlives it, so folderChanged is emitted while the busy
    // state is still held.
    const TBusyState::THold hold(FBusy);
    const auto showAnew = qScopeGuard([this] { emit folderChanged(); });
    reportLeftOpen(deleteStoredEntries(vault(), storageNames).leftOpen);
}

void TEntryCommands::deleteSelected() {
    runWhenIdle(FUi, FBusy, [this] {
        QStringList storageNames, captions;
        // Entries without a named storage are left out of both lists, so storageNames and captions
        // stay parallel.
        for (const TListEntry& e : FList.selectedEntries())
            if (const QString storage = namedStorageOf(e); !storage.isEmpty()) {
                storageNames << storage;
                captions << e.caption;
            }
        // When nothing deletable is selected the question is still asked, without a name below it.
        if (!confirmDeletion(QStringLiteral("Wollen Sie die Datei wirklich löschen?"), captions))
            return;
        deleteEntries(storageNames);
    });
}

void TEntryCommands::deleteCurrentFolder() {
    runWhenIdle(FUi, FBusy, [this] {
        const TListEntry* current = FList.currentEntry();
        const QString storage = current ? namedStorageOf(*current) : QString();
        // The question is asked even when the current entry has no storage; Yes then deletes
        // nothing.
        if (!confirmDeletion(QStringLiteral("Wollen Sie den Ordner wirklich löschen?"),
                             storage.isEmpty() ? QStringList() : QStringList{current->caption}))
            return;
        if (!storage.isEmpty())
            deleteEntries({storage});
    });
}

// ---- rename ---------------------------------------------------------------

void TEntryCommands::renameCurrentFile() {
    runGuarded(FUi, [this] { renameCurrentEntry(false); });
}

void TEntryCommands::renameCurrentFolder() {
    runGuarded(FUi, [this] { renameCurrentEntry(true); });
}

void TEntryCommands::renameCurrentEntry(bool isFolder) {
    const TListEntry* current = FList.currentEntry();
    if (!current)
        return;
    // Copied before the input box, so the entry used afterwards does not depend on the list's
    // current entry staying in place.
    const TListEntry entry = *current;
    const QString storage = namedStorageOf(entry);
    if (storage.isEmpty()) // nothing with a name to change
        return;
    const auto typed =
        isFolder
            ? FUi.inputBox(QStringLiteral("Ordner umbenennen"),
                           QStringLiteral("Geben Sie den neuen Ordnername ein: "), entry.caption)
            : FUi.inputBox(QStringLiteral("Datei umbenennen"),
                           QStringLiteral("Geben Sie den neuen Dateiname ein: "), entry.caption);
    // A cancelled input box returns no value and leaves the folder as it is, without a rebuild.
    if (!typed)
        return;
    // The guard is set only after the answer, so a cancelled rename does not rebuild the list.
    const auto showAnew = qScopeGuard([this] { emit folderChanged(); });
    renameEntry(vault(), FUi, storage, *typed, isFolder, MissingExtension::Ask);
}

// ---- new folder -----------------------------------------------------------

void TEntryCommands::askForNewFolder() {
    // Showing, raising and activating together bring an already open dialog to the front with
    // focus.
    FNameDialog->show();
    FNameDialog->raise();
    FNameDialog->activateWindow();
}

void TEntryCommands::createFolder(const QString& name) {
    const auto showAnew = qScopeGuard([this] { emit folderChanged(); });
    vault().createFolder(name);
}

// ---- copy, cut and paste --------------------------------------------------

void TEntryCommands::copySelected() {
    runGuarded(FUi, [this] { rememberSelection(RememberedAs::Copy); });
}

void TEntryCommands::cutSelected() {
    runGuarded(FUi, [this] { rememberSelection(RememberedAs::Cut); });
}

void TEntryCommands::rememberSelection(RememberedAs mode) {
    // Each call replaces what was remembered before. Entries without a named storage are kept too,
    // with an empty storage name.
    FRemembered.mode = mode;
    FRemembered.entries.clear();
    FRemembered.sourceFolder = vault().currentFolderPath();
    for (const TListEntry& e : FList.selectedEntries())
        FRemembered.entries.append({e.caption, namedStorageOf(e)});
}

void TEntryCommands::pasteRemembered() {
    runWhenIdle(FUi, FBusy, [this] {
        // Nothing remembered, or a copy or cut of an empty selection, makes the paste do nothing
        // and takes no busy hold.
        if (FRemembered.mode == RememberedAs::Nothing || FRemembered.entries.isEmpty())
            return;
        const TBusyState::THold hold(FBusy);
        const auto showAnew = qScopeGuard([this] { emit folderChanged(); });
        // The remembered mode chooses between copy and move; the remembered set is not cleared
        // here.
        pasteFiles(vault(), FUi, FRemembered, FRemembered.mode == RememberedAs::Cut);
    });
}
