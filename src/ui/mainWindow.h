// The main window TfrmMain: the login, main and settings pages, the menu,
// the bottom strip with the two progress bars, and the file list. The
// window is thin: every rule lives in TSession and the vault code; the
// window shows their state and turns user actions into calls.
#pragma once

#include "app/session.h"
#include "base/userInterface.h"
#include "ops/editFolder.h"
#include "ops/openFiles.h"
#include "ops/pasteFiles.h"
#include "vault/fileList.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QStatusBar;
class TFolderMount;
class QTimer;
class QTreeWidget;
class TQtDialogs;
class TStoredFilesMimeData;
class TfrmName;

class TfrmMain : public QMainWindow, public TUserInterface {
    Q_OBJECT
public:
    // Runs the session's start-up. dialogs answers the questions; the
    // window's own Qt dialogs when it is nullptr (tests pass scripted ones).
    TfrmMain(const QString& programFolder, const QStringList& arguments,
             TUserInterface* dialogs = nullptr, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // TUserInterface: questions go to the dialogs, progress to the bars.
    void showMessage(const QString& text) override;
    Button ask(const QString& text, const Buttons& buttons, Look look = Look::Plain) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& value) override;
    QStringList chooseFiles(const QString& caption) override;
    std::optional<QString> chooseFolder(const QString& caption) override;
    std::optional<QString> chooseFileToWrite(const QString& caption) override;
    void progressCopy(int percent, const QString& text) override;
    void progressAll(int percent, const QString& text) override;
    void processEvents() override;

    TSession& session() { return FSession; }
    // The stored files open in programs (shown as "1 Datei geöffnet" in the
    // status bar while there are any).
    TOpenFiles& openFiles() { return *FOpenFiles; }

    // Handlers, public so that tests drive the window as a user would.
    void btnLoginClick();
    void Ausloggen1Click();
    void Einstellungen2Click();
    void Button5Click();
    // The settings page: each gathers its input and calls the session.
    void cbUseFixedPasswordsClick(bool checked);
    void cbFileDeleteClick(bool checked);
    void cbUseTempFolderClick(bool checked);
    void cbUseThisPathClick(bool checked);
    void btnNewPasswordClick();
    void btnSelectPathClick();
    void Hilfe1Click();
    void rgKindClick(int index);
    void listColumnClick(int column);
    void listDblClick();
    void listSelectItem(int row, bool selected);
    void listMouseDown(Qt::MouseButton button);
    void listBackspace();
    // The keys of the file list: Delete (any modifiers) deletes the selection,
    // Backspace (any modifiers) goes up, Ctrl+X, Ctrl+C and Ctrl+V (Ctrl
    // alone, no mouse button held) cut, copy and paste. Returns false for
    // every other key, which the list then handles itself.
    bool listKeyDown(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
    // "Löschen" and the Delete key: the selection after one question.
    void Lschen1Click();
    void deleteSelected();
    // "Ordner löschen": the current folder entry after one question.
    void Ordnerlschen1Click();
    // "Umbenennen" of a file and of a folder.
    void Unbenennen1Click();
    void Ordnerunbenennen1Click();
    // "Neuer Ordner" of the empty-area and the folder menu: the name dialog.
    void NeuerOrdner1Click();
    void Ordnererstellen1Click();
    // Creates a vault folder in the current folder (see TVault::createFolder);
    // with showData the list is rebuilt afterwards, also after an error.
    QString createFolder(const QString& foldername, bool showData);
    // "Kopieren", "Ausschneiden" and "Einfügen".
    void Kopieren1Click();
    void Ausschneiden1Click();
    void Einfgen1Click();
    // Remembers the selected entries and the folder they are in.
    void rememberSelection();
    // Copies (isCut false) or moves the remembered files into the current folder.
    void pasteRemembered(bool isCut);
    const TRememberedFiles& remembered() const { return FRemembered; }
    // "Ausführen", "Exportieren" and "Ordner exportieren".
    void ffnen1Click();
    void Exportieren1Click();
    void Exportieren2Click();
    // Ends the editing of the open file id from the status bar's list.
    void endEditing(int id);
    // Before closing and logging out: the latest saves written back, then,
    // with files open, the question whether to end editing. True when the
    // window may go on (closing: close; logging out: log out), with
    // loggingOut also when the files stay open.
    bool confirmEndOfEditing(bool loggingOut);
    // After a login: working copies whose edits never reached the vault are
    // offered to be written back ("wiederherstellen") or deleted
    // ("verwerfen").
    void offerRecovery();
    // "Exportieren als  verschlüsseltes Dateiarchiv".
    void ExportierenalsDatei1Click();
    // True when no selected entry is a folder (also for no selection).
    bool selectionHasOnlyFiles() const;
    // The data a drag of the selected files out of the list carries (owned
    // by the caller); nullptr when no drag may start (nothing selected, a
    // folder among the selection).
    TStoredFilesMimeData* storedFilesDragData();
    // The end of the drag that carried data: without a drop, the files
    // decrypted for it are removed at once; otherwise at exit.
    void dragEnded(TStoredFilesMimeData* data, bool dropped);
    void rebuildFileList();
    void sortList();
    // "Dateien importieren" and "Ordner importieren".
    void Button1Click();
    void Button2Click();
    // Paths dropped on the file list (copy and link drops).
    void DropFileTargetDrop(const QStringList& paths);
    bool importBusy() const { return FImportBusy; }
    // Files handed over by a second start: queued as the command line's are,
    // and imported at once when logged in and idle.
    void receiveFiles(const QStringList& paths);

    // What the file list shows, in order (captions).
    QStringList listCaptions() const;
    QStringList selectedNames() const;
    const QList<TListEntry>& entries() const { return FEntries; }
    int currentItemIndex() const { return FCurrentItem; }
    // The context menu a right-click opened last (nullptr: none).
    QMenu* lastContextMenu() const { return FLastMenu; }

    // The controls, named as the program names them.
    QStackedWidget* PageControl = nullptr;
    QWidget* pageLogin = nullptr;
    QWidget* pageMain = nullptr;
    QWidget* pageSettings = nullptr;
    QLineEdit* edtKennwort = nullptr;
    QLabel* Image2 = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QGroupBox* rgKind = nullptr;
    QRadioButton* rbLargeIcons = nullptr;
    QRadioButton* rbDetails = nullptr;
    QLabel* lblPath = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblFileSize = nullptr;
    QStackedWidget* list = nullptr;
    QTreeWidget* listDetails = nullptr;
    QListWidget* listIcons = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* cbUseFixedPasswords = nullptr;
    QPushButton* btnNewPassword = nullptr;
    QCheckBox* cbUseTempFolder = nullptr;
    QCheckBox* cbFileDelete = nullptr;
    QCheckBox* cbUseThisPath = nullptr;
    QLineEdit* edtUseThisPath = nullptr;
    QPushButton* btnSelectPath = nullptr;
    QPushButton* Button5 = nullptr;
    QWidget* Panel5 = nullptr;
    QProgressBar* progressCopyBar = nullptr;
    QProgressBar* progressAllBar = nullptr;
    QLabel* lblProgressCopy = nullptr;
    QLabel* lblProgressAll = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QPushButton* btnMountFolder = nullptr; // "Als Ordner einbinden"
    QLabel* lblMounted = nullptr;          // in the status bar while mounted
    // The status bar's entry for open files, with the list to end them.
    QPushButton* btnOpenFiles = nullptr;
    QMenu* menuEmpty = nullptr;
    QMenu* menuFolder = nullptr;
    QMenu* menuFile = nullptr;
    QAction* actLogout = nullptr;
    TfrmName* frmName = nullptr;
    QWidget* lastPage = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void buildLoginPage();
    void buildMainPage();
    void buildSettingsPage();
    void buildBottomStrip();
    void buildContextMenus();
    // The name dialog and what the entry commands need besides their menu items.
    void buildEntryCommands();
    // The selected entries, in list order.
    QList<TListEntry> selectedEntries() const;
    // The storage name of an entry that names a stored file or folder of the
    // table; "" for the parent entry and entries without a display name.
    QString namedStorageOf(const TListEntry& entry) const;
    void renameCurrentEntry(bool isFolder);
    void syncSettingsControls();
    void applyLoginLayout();
    void applyMainLayout();
    void setOuterSize(int width, int height);
    void centreOnScreen();
    void layoutBottomStrip();
    void fillListWidgets();
    bool detailsView() const;
    // The general error handler: an exception that escapes a handler is shown
    // with its text, and the program goes on.
    void guarded(const std::function<void()>& handler);
    void FormDestroy();
    void setImportBusy(bool busy);
    // Runs an import operation with the file list, the import buttons, login
    // and logout disabled, so that no second operation starts inside it.
    void whileImporting(const std::function<void()>& operation);
    bool offerToDelete() const;
    // Imports the session's queued files into the current folder.
    void importQueued();
    // "Tresorix" and the vault folder.
    void updateTitle();
    void showWorkFolderInCaption();
    OpenOutcome openCaption(const QString& caption);
    void buildOpenFilesEntry();
    void showOpenFiles();
    void showOpenFilesMenu();
    // Runs the move-only drag of the selected files until it ends.
    void startStoredFilesDrag();
    // Mounts the vault as a folder and shows it in the file manager.
    void mountAsFolderClicked();
    // Unmounts it (logout, exit, the mount ending by itself).
    void unmountFolder();

    std::unique_ptr<TQtDialogs> FOwnDialogs;
    TUserInterface* FDialogs;
    TSession FSession;
    bool FImportBusy = false;
    bool FLoggedIn = false;
    bool FDragging = false;
    QPoint FPressPosition;
    bool FLeftPressed = false;
    TSortState FSort;
    QList<TListEntry> FEntries;
    int FCurrentItem = -1;
    bool FFirstShow = true;
    bool FDestroyed = false;
    QMenu* FLastMenu = nullptr;
    TRememberedFiles FRemembered;
    QTimer* Timer1 = nullptr;
    TFolderMount* FFolderMount = nullptr;
    std::unique_ptr<TOpenFiles> FOpenFiles;
    QTimer* FOpenFilesTimer = nullptr;
    // The folders of drags that were dropped: removed at exit.
    std::vector<std::unique_ptr<TEditFolder>> FDragFolders;
};
