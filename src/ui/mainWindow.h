// The main window: the frame with its menu, the pages (login, file list,
// settings), the bottom strip with the two progress bars and the status
// bar, and the session. The pages do the work of their controls; the window
// switches between them, shows progress, and is the user interface the core
// talks to.
#pragma once

#include "app/session.h"
#include "base/userInterface.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QStatusBar;
class TAutoLock;
class TBusyState;
class TFileListPage;
class TLoginPage;
class TOpenFiles;
class TOpenFilesEntry;
class TQtDialogs;
class TSettingsPage;

class TMainWindow : public QMainWindow, public TUserInterface {
    Q_OBJECT
public:
    // Runs the session's start-up. dialogs answers the questions; the
    // window's own Qt dialogs when it is nullptr (tests pass scripted ones).
    TMainWindow(const QString& programFolder, const QStringList& arguments,
                TUserInterface* dialogs = nullptr, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // TUserInterface: questions go to the dialogs, progress to the bars.
    void showMessage(const QString& text) override;
    Button ask(const QString& text, const Buttons& buttons, Look look = Look::Plain) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& value) override;
    std::optional<QString> inputPassword(const QString& caption, const QString& prompt) override;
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

public slots:
    // "Ausloggen": back to the login page once open files are settled;
    // nothing while a long operation runs (it goes on in this folder).
    void logOut();
    // Files handed over by a second start: queued as the command line's are,
    // and imported at once when logged in and idle, else at the end of the
    // running operation.
    void receiveFiles(const QStringList& paths);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    void buildBottomStrip();
    void showFileListAfterLogin();
    // The file list emptied, the login page shown: the end of a logout.
    void showLoginAfterLogout();
    // The auto-lock: the latest saves of open files written back (the files
    // stay open, as after "Nein" at a logout), then logged out without a
    // question. False while an operation runs or a dialog is open.
    bool lockAfterAbsence();
    void showSettings();
    void leaveSettings();
    void showAbout();
    // While busy: no login, no logout, no close, the bars start empty; at
    // the end the files a second start handed over meanwhile.
    void showBusy(bool busy);
    void showMounted(const QString& mountPoint);
    // "Tresorix" and the vault folder.
    void updateTitle();
    // The vault folder at the right of the status bar, as much of it as fits.
    void showVaultFolder();
    void applyLoginLayout();
    void applyMainLayout();
    void setOuterSize(int width, int height);
    void centreOnScreen();
    void layoutBottomStrip();
    // The strip as high as the status bar, with the two bars above it or
    // (on the login page) without.
    void showBottomStrip(bool withBars);
    // Both bars empty, without texts.
    void clearProgress();
    // Open files written back and ended, working folders cleaned: once, at
    // the close or at the destruction.
    void endSession();

    std::unique_ptr<TQtDialogs> FOwnDialogs;
    TUserInterface* FDialogs;
    TSession FSession;
    std::unique_ptr<TOpenFiles> FOpenFiles;
    TBusyState* FBusy;
    QStackedWidget* FPages;
    TLoginPage* FLoginPage;
    TFileListPage* FFileListPage;
    TSettingsPage* FSettingsPage;
    QWidget* FPageBeforeSettings = nullptr;
    QAction* FLogoutAction = nullptr;
    QWidget* FBottomStrip = nullptr;
    QProgressBar* FCopyProgressBar = nullptr;
    QProgressBar* FOverallProgressBar = nullptr;
    QLabel* FCopyProgressLabel = nullptr;
    QLabel* FOverallProgressLabel = nullptr;
    QStatusBar* FStatusBar = nullptr;
    QLabel* FMountedLabel = nullptr;
    QLabel* FListStatusLabel = nullptr;
    QLabel* FVaultFolderLabel = nullptr;
    TOpenFilesEntry* FOpenFilesEntry = nullptr;
    TAutoLock* FAutoLock = nullptr;
    bool FLoggedIn = false;
    bool FFirstShow = true;
    bool FSessionEnded = false;
};
