// The main page: the import buttons, "Als Ordner einbinden" and the choice
// of view above the file list of the current vault folder, the path, name
// and size of what is selected, and the context menus with the commands
// for entries and stored files. Imports run here; while one or another long
// operation runs the window is busy and the page takes no second one.
#pragma once

#include "ops/pasteFiles.h"

#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class TBusyState;
class TEntryCommands;
class TFileCommands;
class TFileListView;
class TFolderMount;
class TOpenFiles;
class TSession;
class TUserInterface;
class TVault;
class TVaultSearch;
struct TListEntry;

class TFileListPage : public QWidget {
    Q_OBJECT
public:
    // busy is the window's: held by every long operation of the page.
    TFileListPage(TSession& session, TUserInterface& ui, TOpenFiles& openFiles, TBusyState& busy,
                  QWidget* parent = nullptr);

    // Builds the list of the vault's current folder anew.
    void showFolder();
    // After a logout: no entries, no name dialog, no mount.
    void clearAtLogout();
    // Imports the session's queued files into the current folder.
    void importQueued();
    // True while a long operation runs (an import, an export, a paste, ...).
    bool busy() const;
    // Unmounts the vault's folder (logout, exit, the mount ending by itself).
    void unmountFolder();
    // At exit: the files that drags left behind.
    void removeDragLeftovers();

    // The context menu a right-click opened last (nullptr: none).
    QMenu* lastContextMenu() const { return FLastMenu; }
    const TRememberedFiles& remembered() const;

signals:
    // The vault is mounted at mountPoint; unmounted again.
    void mounted(const QString& mountPoint);
    void unmounted();
    // The status bar's text about the list shown (listStatus.h); "" when
    // none is shown.
    void statusChanged(const QString& text);

private:
    TVault& vault();
    void buildCommandBand(QWidget* band);
    void buildContextMenus();
    // Runs an import with the window busy, so that no second operation
    // starts inside it.
    void whileImporting(const std::function<void()>& operation);
    // The list (also for drops) and the import buttons off while busy.
    void showBusy(bool busy);
    bool offerToDelete() const;

    // "Dateien importieren", "Ordner importieren", and paths dropped on the list.
    void importFilesClicked();
    void importFolderClicked();
    void importDropped(const QStringList& paths);
    void showEntry(const TListEntry& entry);
    void openCurrentEntry();
    // F2: the one selected entry renamed as its menu's "Umbenennen" does.
    void renameSelectedEntry();
    // After a change of the selection: the commands for one entry on or
    // off, the status text anew.
    void showSelectionState();
    void goUp();
    void showContextMenu();
    void viewChosen(int id);
    void mountAsFolderClicked();

    TSession& FSession;
    TUserInterface& FUi;
    TFileListView* FList;
    TEntryCommands* FEntryCommands;
    TFileCommands* FFileCommands;
    QPushButton* FImportFilesButton;
    QPushButton* FImportFolderButton;
    QLabel* FPathLabel;
    QLabel* FEntryNameLabel;
    QLabel* FEntrySizeLabel;
    QMenu* FEmptyAreaMenu = nullptr;
    QMenu* FFolderMenu = nullptr;
    QMenu* FFileMenu = nullptr;
    QMenu* FLastMenu = nullptr;
    TFolderMount* FFolderMount = nullptr;
    TVaultSearch* FSearch;
    TBusyState& FBusy;
    // The folder's table has entries, none of them under this password.
    bool FOnlyOtherPasswords = false;
};
