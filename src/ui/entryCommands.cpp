// The commands that manage the entries of the current vault folder: delete,
// rename, new folder through the name dialog, copy, cut and paste, and the
// keys of the file list that lead to them.
#include "ui/mainWindow.h"

#include "ops/deleteEntries.h"
#include "ops/renameEntry.h"
#include "ui/nameDialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Open files that a delete left, in one message.
void reportLeftOpen(TfrmMain& window, const TDeleteReport& report) {
    if (!report.leftOpen.isEmpty())
        window.showMessage(QStringLiteral("Geöffnete Dateien wurden nicht gelöscht:\n") +
                           report.leftOpen.join(QLatin1Char('\n')));
}

// Rebuilds the file list when the command ends, also after an error.
struct TRebuildAtEnd {
    TfrmMain& window;
    bool enabled = true;
    ~TRebuildAtEnd() {
        if (enabled)
            window.rebuildFileList();
    }
};

} // namespace

void TfrmMain::buildEntryCommands() {
    frmName = new TfrmName(this, [this](const QString& name) {
        if (FImportBusy) // an import walks the folders; the name waits in the dialog
            return false;
        guarded([&] { createFolder(name, true); });
        return true;
    });
    // "Einfügen" only when something is remembered.
    connect(menuEmpty, &QMenu::aboutToShow, this,
            [this] { menuEmpty->actions().at(1)->setEnabled(!FRemembered.entries.isEmpty()); });
}

QList<TListEntry> TfrmMain::selectedEntries() const {
    const QAbstractItemView* view = list->currentWidget() == listDetails
                                        ? static_cast<QAbstractItemView*>(listDetails)
                                        : static_cast<QAbstractItemView*>(listIcons);
    QList<int> rows;
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        if (i.row() >= 0 && i.row() < FEntries.size())
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    QList<TListEntry> entries;
    for (int r : rows)
        entries << FEntries[r];
    return entries;
}

QString TfrmMain::namedStorageOf(const TListEntry& entry) const {
    if (entry.kind == TListEntry::Kind::Parent ||
        FSession.vault().lookup().sealedNameOf(entry.storageName).isEmpty())
        return {};
    return entry.storageName;
}

// ---- keys -----------------------------------------------------------------

bool TfrmMain::listKeyDown(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    const bool ctrlOnly = (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                        Qt::MetaModifier)) == Qt::ControlModifier &&
                          buttons == Qt::NoButton;
    std::function<void()> action;
    if (key == Qt::Key_Delete)
        action = [this] { deleteSelected(); };
    else if (key == Qt::Key_Backspace)
        action = [this] { listBackspace(); };
    else if (key == Qt::Key_X && ctrlOnly)
        action = [this] { Ausschneiden1Click(); };
    else if (key == Qt::Key_C && ctrlOnly)
        action = [this] { Kopieren1Click(); };
    else if (key == Qt::Key_V && ctrlOnly)
        action = [this] { Einfgen1Click(); };
    else
        return false;
    guarded(action);
    return true;
}

// ---- delete ---------------------------------------------------------------

void TfrmMain::Lschen1Click() {
    deleteSelected();
}

void TfrmMain::deleteSelected() {
    if (ask(QStringLiteral("Wollen Sie die Datei wirklich löschen?"), {Button::Yes, Button::No},
            Look::Question) != Button::Yes)
        return;
    QStringList storageNames;
    for (const TListEntry& e : selectedEntries())
        storageNames << namedStorageOf(e);
    const TRebuildAtEnd rebuild{*this};
    reportLeftOpen(*this, deleteStoredEntries(FSession.vault(), storageNames));
}

void TfrmMain::Ordnerlschen1Click() {
    if (ask(QStringLiteral("Wollen Sie den Ordner wirklich löschen?"), {Button::Yes, Button::No},
            Look::Question) != Button::Yes)
        return;
    if (FCurrentItem < 0 || FCurrentItem >= FEntries.size())
        return;
    const QString storage = namedStorageOf(FEntries[FCurrentItem]);
    if (storage.isEmpty())
        return;
    const TRebuildAtEnd rebuild{*this};
    reportLeftOpen(*this, deleteStoredEntries(FSession.vault(), {storage}));
}

// ---- rename ---------------------------------------------------------------

void TfrmMain::Unbenennen1Click() {
    renameCurrentEntry(false);
}

void TfrmMain::Ordnerunbenennen1Click() {
    renameCurrentEntry(true);
}

void TfrmMain::renameCurrentEntry(bool isFolder) {
    if (FCurrentItem < 0 || FCurrentItem >= FEntries.size())
        return;
    const TListEntry entry = FEntries[FCurrentItem];
    const QString storage = namedStorageOf(entry);
    if (storage.isEmpty()) // nothing with a name to change
        return;
    const auto typed =
        isFolder ? inputBox(QStringLiteral("Ordner umbenennen"),
                            QStringLiteral("Geben Sie den neuen Ordnername ein: "), entry.caption)
                 : inputBox(QStringLiteral("Datei umbenennen"),
                            QStringLiteral("Geben Sie den neuen Dateiname ein: "), entry.caption);
    if (!typed)
        return;
    const TRebuildAtEnd rebuild{*this};
    renameEntry(FSession.vault(), *this, storage, *typed, isFolder, MissingExtension::Ask);
}

// ---- new folder -----------------------------------------------------------

void TfrmMain::NeuerOrdner1Click() {
    frmName->show();
    frmName->raise();
    frmName->activateWindow();
}

void TfrmMain::Ordnererstellen1Click() {
    NeuerOrdner1Click(); // in the current folder, not in the folder clicked on
}

QString TfrmMain::createFolder(const QString& foldername, bool showData) {
    const TRebuildAtEnd rebuild{*this, showData};
    return FSession.vault().createFolder(foldername);
}

// ---- copy, cut and paste --------------------------------------------------

void TfrmMain::Kopieren1Click() {
    FRemembered.mode = RememberedAs::Copy;
    rememberSelection();
}

void TfrmMain::Ausschneiden1Click() {
    FRemembered.mode = RememberedAs::Cut;
    rememberSelection();
}

void TfrmMain::Einfgen1Click() {
    if (FRemembered.mode == RememberedAs::Copy)
        pasteRemembered(false);
    else if (FRemembered.mode == RememberedAs::Cut)
        pasteRemembered(true);
}

void TfrmMain::rememberSelection() {
    FRemembered.entries.clear();
    FRemembered.sourceFolder = FSession.vault().currentFolderPath();
    for (const TListEntry& e : selectedEntries())
        FRemembered.entries.append({e.caption, namedStorageOf(e)});
}

void TfrmMain::pasteRemembered(bool isCut) {
    if (FRemembered.entries.isEmpty())
        return;
    const TRebuildAtEnd rebuild{*this};
    pasteFiles(FSession.vault(), *this, FRemembered, isCut);
}
