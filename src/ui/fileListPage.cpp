/*
 * Builds the file list page (command band, path and entry labels, search field and list) and wires
 * the list's signals, keys and context menus to TEntryCommands and TFileCommands. Both command
 * objects emit folderChanged into showFolder, which rebuilds the list from the vault and refreshes
 * labels, menu states and status. All commands share the window's TBusyState: while it is held
 * showBusy disables the list, its drops and the import buttons, and the import slots return at
 * once. The folder mount is created on first use and unmounted at logout or when it ends.
 */
#include "ui/fileListPage.h"

#include "app/session.h"
#include "base/error.h"
#include "base/userInterface.h"
#include "ops/importSources.h"
#include "platform/launcher.h"
#include "platform/paths.h"
#include "ui/busyState.h"
#include "ui/entryCommands.h"
#include "ui/fileCommands.h"
#include "ui/fileListView.h"
#include "ui/folderMount.h"
#include "ui/guarded.h"
#include "ui/listStatus.h"
#include "ui/vaultSearch.h"
#include "ui/widgetLook.h"
#include "vault/passwordHints.h"

#include <QButtonGroup>
#include <QCursor>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QAction* actionNamed(const QMenu* menu, const char* name) {
    // Only direct children are searched, matched by the object names set in buildContextMenus.
    return menu->findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

} // namespace

TFileListPage::TFileListPage(TSession& session, TUserInterface& ui, TOpenFiles& openFiles,
                             TBusyState& busy, QWidget* parent)
    : QWidget(parent), FSession(session), FUi(ui), FBusy(busy) {
    setObjectName(QStringLiteral("fileListPage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* band = new QWidget(this);
    buildCommandBand(band);
    v->addWidget(band);

    FPathLabel = infoLabel(this);
    FPathLabel->setObjectName(QStringLiteral("pathLabel"));
    FEntryNameLabel = infoLabel(this);
    FEntryNameLabel->setObjectName(QStringLiteral("entryNameLabel"));
    FEntrySizeLabel = infoLabel(this);
    FEntrySizeLabel->setObjectName(QStringLiteral("entrySizeLabel"));
    v->addWidget(FPathLabel);
    v->addWidget(FEntryNameLabel);
    v->addWidget(FEntrySizeLabel);

    FList = new TFileListView(this);
    // The search's field above the list; its hits take the list's place.
    FSearch = new TVaultSearch(
        session.vault(), ui, FBusy, *FList, [this] { showFolder(); }, this);
    v->addWidget(FSearch);
    v->addWidget(FList, 1);
    // Both command objects share the list and the busy state; they must exist before
    // buildContextMenus, which captures them.
    FEntryCommands = new TEntryCommands(session, ui, *FList, FBusy, this);
    FFileCommands = new TFileCommands(session, ui, *FList, openFiles, FBusy, this);
    // Every hold, whichever command takes it, reaches showBusy through this one connection.
    connect(&FBusy, &TBusyState::busyChanged, this, &TFileListPage::showBusy);
    connect(FEntryCommands, &TEntryCommands::folderChanged, this, &TFileListPage::showFolder);
    connect(FFileCommands, &TFileCommands::folderChanged, this, &TFileListPage::showFolder);
    buildContextMenus();

    connect(FList, &TFileListView::entrySelected, this, &TFileListPage::showEntry);
    connect(FList, &TFileListView::selectedEntriesChanged, this,
            &TFileListPage::showSelectionState);
    connect(FList, &TFileListView::entryDoubleClicked, this, &TFileListPage::openCurrentEntry);
    connect(FList, &TFileListView::contextMenuRequested, this, &TFileListPage::showContextMenu);
    connect(FList, &TFileListView::dragOutStarted, FFileCommands, &TFileCommands::dragSelectedOut);
    connect(FList, &TFileListView::pathsDropped, this, &TFileListPage::importDropped);
    connect(FList, &TFileListView::keyCommand, this, [this](ListKeyCommand command) {
        switch (command) {
        case ListKeyCommand::Open:
            // The key opens only with exactly one selected entry, which first becomes current
            // because opening acts on the current entry.
            if (FList->selectedEntries().size() == 1) {
                FList->takeSelectedAsCurrent();
                openCurrentEntry();
            }
            break;
        case ListKeyCommand::Rename:
            renameSelectedEntry();
            break;
        case ListKeyCommand::DeleteSelected:
            FEntryCommands->deleteSelected();
            break;
        case ListKeyCommand::GoUp:
            goUp();
            break;
        case ListKeyCommand::Cut:
            FEntryCommands->cutSelected();
            break;
        case ListKeyCommand::Copy:
            FEntryCommands->copySelected();
            break;
        case ListKeyCommand::Paste:
            FEntryCommands->pasteRemembered();
            break;
        case ListKeyCommand::None:
            break;
        }
    });
}

void TFileListPage::buildCommandBand(QWidget* band) {
    FImportFilesButton = new QPushButton(QStringLiteral("Dateien importieren"), band);
    FImportFilesButton->setObjectName(QStringLiteral("importFilesButton"));
    FImportFilesButton->setToolTip(
        QStringLiteral("Dateien auswählen und verschlüsselt in diesem Ordner ablegen"));
    FImportFolderButton = new QPushButton(QStringLiteral("Ordner importieren"), band);
    FImportFolderButton->setObjectName(QStringLiteral("importFolderButton"));
    FImportFolderButton->setToolTip(QStringLiteral(
        "Einen Ordner mit allem darin auswählen und verschlüsselt in diesem Ordner ablegen"));
    connect(FImportFilesButton, &QPushButton::clicked, this, &TFileListPage::importFilesClicked);
    connect(FImportFolderButton, &QPushButton::clicked, this, &TFileListPage::importFolderClicked);
    auto* mountButton = new QPushButton(QStringLiteral("Als Ordner einbinden"), band);
    mountButton->setObjectName(QStringLiteral("mountFolderButton"));
    mountButton->setToolTip(QStringLiteral(
        "Den Sicherungscontainer als gewöhnlichen Ordner für alle Programme zeigen"));
    connect(mountButton, &QPushButton::clicked, this, &TFileListPage::mountAsFolderClicked);

    auto* viewChoice = new QGroupBox(QStringLiteral("Ansicht"), band);
    viewChoice->setObjectName(QStringLiteral("viewChoice"));
    auto* rg = new QVBoxLayout(viewChoice);
    rg->setContentsMargins(6, 0, 6, 2);
    rg->setSpacing(0);
    auto* largeIcons = new QRadioButton(QStringLiteral("Große Symbole"), viewChoice);
    largeIcons->setObjectName(QStringLiteral("largeIconsButton"));
    largeIcons->setToolTip(QStringLiteral("Die Einträge als große Symbole zeigen"));
    auto* details = new QRadioButton(QStringLiteral("Details"), viewChoice);
    details->setObjectName(QStringLiteral("detailsButton"));
    details->setToolTip(QStringLiteral("Die Einträge mit Größe und Änderungsdatum zeigen"));
    details->setChecked(true);
    rg->addWidget(largeIcons);
    rg->addWidget(details);
    auto* group = new QButtonGroup(viewChoice);
    group->addButton(largeIcons, 0);
    group->addButton(details, 1);
    // idClicked gives 0 for large icons and 1 for details, as the ids set just above; viewChosen
    // tests for 1.
    connect(group, &QButtonGroup::idClicked, this, &TFileListPage::viewChosen);
    // The buttons side by side at the top, the choice of view at the right;
    // all as large as their texts in the desktop's font ask.
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(4, 3, 4, 3);
    for (QPushButton* b : {FImportFilesButton, FImportFolderButton, mountButton})
        bandLayout->addWidget(b, 0, Qt::AlignTop);
    bandLayout->addStretch(1);
    bandLayout->addWidget(viewChoice);
}

void TFileListPage::buildContextMenus() {
    struct TItem {
        const char* text;
        const char* name;
        std::function<void()> command;
    };
    // Each action gets the item's object name, so actionNamed can find it later for enabling and
    // disabling.
    auto makeMenu = [this](const char* name, std::initializer_list<TItem> items) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QLatin1String(name));
        for (const TItem& item : items) {
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            action->setObjectName(QLatin1String(item.name));
            connect(action, &QAction::triggered, this, item.command);
        }
        return menu;
    };
    // The lambdas capture the command objects' pointers rather than this.
    TEntryCommands* entries = FEntryCommands;
    TFileCommands* files = FFileCommands;
    FEmptyAreaMenu = makeMenu(
        "emptyAreaMenu",
        {{"Neuer Ordner", "newFolderAction", [entries] { entries->askForNewFolder(); }},
         {"Einfügen  (Strg + V)", "pasteAction", [entries] { entries->pasteRemembered(); }}});
    FFolderMenu = makeMenu(
        "folderMenu",
        {{"Ordner exportieren", "exportFolderAction", [files] { files->exportCurrentFolder(); }},
         {"Ordner löschen", "deleteFolderAction", [entries] { entries->deleteCurrentFolder(); }},
         {"Neuer Ordner", "newFolderInFolderAction", [entries] { entries->askForNewFolder(); }},
         {"Umbenennen", "renameFolderAction", [entries] { entries->renameCurrentFolder(); }}});
    FFileMenu = makeMenu(
        "fileMenu",
        {{"Ausführen", "runAction", [files] { files->runSelected(); }},
         {"Exportieren als  verschlüsseltes Dateiarchiv", "exportArchiveAction",
          [files] { files->exportSelectedAsArchive(); }},
         {"Exportieren", "exportAction", [files] { files->exportSelected(); }},
         {"Löschen", "deleteAction", [entries] { entries->deleteSelected(); }},
         {"Umbenennen", "renameFileAction", [entries] { entries->renameCurrentFile(); }},
         {"Kopieren (Strg + C)", "copyAction", [entries] { entries->copySelected(); }},
         {"Ausschneiden  (Strg + X)", "cutAction", [entries] { entries->cutSelected(); }}});
    // "Einfügen" only when something is remembered.
    connect(FEmptyAreaMenu, &QMenu::aboutToShow, this, [this] {
        // Checked each time the menu opens, since copy and cut change the remembered set between
        // openings.
        actionNamed(FEmptyAreaMenu, "pasteAction")->setEnabled(!remembered().entries.isEmpty());
    });
}

TVault& TFileListPage::vault() {
    return FSession.vault();
}

const TRememberedFiles& TFileListPage::remembered() const {
    return FEntryCommands->remembered();
}

// ---- the folder shown -------------------------------------------------------

void TFileListPage::showFolder() {
    // Built anew, nothing is selected: the name and size of an entry that
    // may be gone or renamed go too.
    FEntryNameLabel->clear();
    // Cleared along with the name label, before the rebuild.
    FEntrySizeLabel->clear();
    FPathLabel->setText(pathLabel(vault()));
    // The entries are built with or without details as the list currently shows them.
    FList->showEntries(buildFileList(vault(), FList->detailsShown()));
    // Computed once per rebuild and reused for every status text until the next rebuild.
    FOnlyOtherPasswords = onlyOtherPasswordsHere(vault());
    // Menu states and the status follow the new list, whose selection starts empty.
    showSelectionState();
}

void TFileListPage::showSelectionState() {
    const QList<TListEntry> selected = FList->selectedEntries();
    // Commands for one entry stand still while several are selected.
    for (QAction* single :
         {actionNamed(FFileMenu, "runAction"), actionNamed(FFileMenu, "renameFileAction"),
          actionNamed(FFolderMenu, "renameFolderAction")})
        single->setEnabled(selected.size() <= 1);
    // The status combines all entries, the selection and whether only entries of other passwords
    // are here.
    emit statusChanged(listStatusText(FList->entries(), selected, FOnlyOtherPasswords));
}

void TFileListPage::clearAtLogout() {
    unmountFolder(); // the mount works under the password of this login
    // A name typed into the dialog after logout then creates no folder.
    FEntryCommands->closeNameDialog();
    // The search ends before the list is cleared, since its hits take the list's place.
    FSearch->endSearch();
    FList->clear();
    // All three labels are emptied, and the status is sent empty last.
    for (QLabel* label : {FPathLabel, FEntryNameLabel, FEntrySizeLabel})
        label->clear();
    FOnlyOtherPasswords = false;
    emit statusChanged(QString());
}

void TFileListPage::viewChosen(int id) {
    // The list is rebuilt, because buildFileList makes different entries for details and for large
    // icons.
    FList->showDetails(id == 1);
    runGuarded(FUi, [this] { showFolder(); });
}

void TFileListPage::showEntry(const TListEntry& entry) {
    runGuarded(FUi, [&] {
        // The parent entry has no name or size to show, so both labels are emptied.
        if (entry.kind == TListEntry::Kind::Parent) {
            FEntryNameLabel->clear();
            FEntrySizeLabel->clear();
            return;
        }
        FEntryNameLabel->setText(entry.caption);
        // The size is read from the stored file under its storage name in the current folder.
        FEntrySizeLabel->setText(
            formatSize(fileSize(vault().currentFolderPath() + entry.storageName)));
    });
}

void TFileListPage::openCurrentEntry() {
    runGuarded(FUi, [this] {
        const TListEntry* current = FList->currentEntry();
        // The outcome is nothing, a file to open, or otherwise a change of folder that needs a
        // rebuild.
        const TDoubleClickOutcome outcome = doubleClickEntry(vault(), current);
        if (outcome.result == DoubleClickResult::Nothing)
            return;
        if (outcome.result == DoubleClickResult::OpenFile) {
            // openFile rebuilds the folder itself, so no showFolder follows here.
            FFileCommands->openFile(current->caption);
            return;
        }
        showFolder();
    });
}

void TFileListPage::renameSelectedEntry() {
    runGuarded(FUi, [this] {
        // Renaming needs exactly one selected entry, which then becomes current because the rename
        // acts on the current entry.
        if (FList->selectedEntries().size() != 1)
            return;
        FList->takeSelectedAsCurrent();
        // The entry's menu kind chooses folder or file rename; the empty area and None rename
        // nothing.
        switch (contextMenuFor(vault(), FList->currentEntry())) {
        case MenuKind::Folder:
            FEntryCommands->renameCurrentFolder();
            break;
        case MenuKind::File:
            FEntryCommands->renameCurrentFile();
            break;
        case MenuKind::EmptyArea:
        case MenuKind::None:
            break;
        }
    });
}

void TFileListPage::goUp() {
    runGuarded(FUi, [this] {
        vault().leaveFolder();
        // The list is rebuilt for the folder the vault has now left to.
        showFolder();
    });
}

void TFileListPage::showContextMenu() {
    runGuarded(FUi, [this] {
        // Reset first, so a None result leaves no menu from an earlier call.
        FLastMenu = nullptr;
        const TListEntry* current = FList->currentEntry();
        switch (contextMenuFor(vault(), current)) {
        case MenuKind::EmptyArea:
            FLastMenu = FEmptyAreaMenu;
            break;
        case MenuKind::Folder:
            FLastMenu = FFolderMenu;
            break;
        case MenuKind::File:
            FLastMenu = FFileMenu;
            break;
        case MenuKind::None:
            if (current && current->kind == TListEntry::Kind::Parent)
                FList->forgetCurrentEntry();
            break;
        }
        if (FLastMenu)
            FLastMenu->popup(QCursor::pos());
    });
}

// ---- imports ----------------------------------------------------------------

bool TFileListPage::offerToDelete() const {
    // The fileDelete setting is passed to every import as whether to offer deleting the sources.
    return FSession.settings().fileDelete;
}

void TFileListPage::importFilesClicked() {
    runGuarded(FUi, [this] {
        // The busy check comes before the file dialog, so no dialog opens during an operation.
        if (busy())
            return;
        const QStringList chosen = FUi.chooseFiles(QStringLiteral("Dateien importieren"));
        whileImporting([&] { importChosenFiles(vault(), FUi, chosen, offerToDelete()); });
        // An empty choice still reaches the import call with no files, but skips the rebuild.
        if (!chosen.isEmpty())
            showFolder();
    });
}

void TFileListPage::importFolderClicked() {
    runGuarded(FUi, [this] {
        if (busy())
            return;
        const auto chosen = FUi.chooseFolder(QStringLiteral("Ordner importieren"));
        // A cancelled choice passes an empty folder to importFolder.
        const QString folder = chosen ? QDir::fromNativeSeparators(*chosen) : QString();
        whileImporting(
            [&] { importFolder(vault(), FUi, folder, offerToDelete(), [this] { showFolder(); }); });
    });
}

void TFileListPage::importDropped(const QStringList& paths) {
    runGuarded(FUi, [&] {
        // Empty drops and drops during an operation are ignored; showBusy also makes the list
        // refuse drops while busy.
        if (paths.isEmpty() || busy())
            return;
        whileImporting([&] { importDroppedItems(vault(), FUi, paths, offerToDelete()); });
        showFolder();
    });
}

void TFileListPage::importQueued() {
    // Unlike the other import slots, this one runs without runGuarded.
    if (busy()) // they wait in the queue for its end
        return;
    // Taken only when not busy, so queued files stay in the session's queue until the operation
    // ends.
    const QStringList queued = FSession.takeQueuedFiles();
    if (queued.isEmpty())
        return;
    whileImporting([&] { importQueuedFiles(vault(), FUi, queued, offerToDelete()); });
    showFolder();
}

bool TFileListPage::busy() const {
    return FBusy.busy();
}

void TFileListPage::whileImporting(const std::function<void()>& operation) {
    // The hold ends when operation returns or throws, so busyChanged(false) follows either way.
    const TBusyState::THold hold(FBusy);
    operation();
}

void TFileListPage::showBusy(bool busy) {
    // Only the list, its drops and the two import buttons change; the mount button and the view
    // choice stay enabled.
    FList->setEnabled(!busy);
    FList->refuseDrops(busy);
    FImportFilesButton->setEnabled(!busy);
    FImportFolderButton->setEnabled(!busy);
}

// ---- the vault as a folder --------------------------------------------------

void TFileListPage::mountAsFolderClicked() {
    runGuarded(FUi, [this] {
        // Created once and kept; its ended signal leads to unmountFolder.
        if (!FFolderMount) {
            FFolderMount = new TFolderMount(this);
            connect(FFolderMount, &TFolderMount::ended, this, &TFileListPage::unmountFolder);
        }
        if (!FFolderMount->isMounted()) {
            // Mounted with the current login's password; mounted is emitted only for a new mount,
            // not when an existing one is reopened.
            FFolderMount->mount(vault().root(), vault().password());
            emit mounted(FFolderMount->mountPoint());
        }
        // The folder itself in the desktop's program for folders (the file
        // manager); where there is none, its place in the file manager.
        try {
            platform::openWithAssociatedProgram(FFolderMount->mountPoint());
        } catch (const EAppError&) {
            // Only EAppError falls back to the file manager; other errors go to runGuarded.
            platform::showInFileManager(FFolderMount->mountPoint());
        }
    });
}

void TFileListPage::unmountFolder() {
    // unmounted is emitted even when no mount was ever made.
    if (FFolderMount)
        FFolderMount->unmount();
    emit unmounted();
}

void TFileListPage::removeDragLeftovers() {
    // The edit folders that dropped drags left are removed now.
    FFileCommands->removeDragFolders();
}
