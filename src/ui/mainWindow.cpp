#include "ui/mainWindow.h"

#include "app/workFolders.h"
#include "ops/openFiles.h"
#include "platform/launcher.h"
#include "platform/paths.h"
#include "ui/autoLock.h"
#include "ui/busyState.h"
#include "ui/fileListPage.h"
#include "ui/guarded.h"
#include "ui/loginPage.h"
#include "ui/openFilesEntry.h"
#include "ui/qtDialogs.h"
#include "ui/recoveryOffer.h"
#include "ui/settingsPage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The heights of the bottom strip's rows: as the desktop's font asks, never
// below the sizes the window was drawn for.
int barHeight(const QWidget& window) {
    return std::max(20, window.fontMetrics().height() + 6);
}
int statusHeight(const QStatusBar& bar) {
    return std::max(19, bar.sizeHint().height());
}

} // namespace

TMainWindow::TMainWindow(const QString& programFolder, const QStringList& arguments,
                         TUserInterface* dialogs, QWidget* parent)
    : QMainWindow(parent), FOwnDialogs(dialogs ? nullptr : std::make_unique<TQtDialogs>(this)),
      FDialogs(dialogs ? dialogs : FOwnDialogs.get()), FSession(this),
      FOpenFiles(std::make_unique<TOpenFiles>(*this, platform::openWithAssociatedProgram)),
      FBusy(new TBusyState(this)) {
    setWindowTitle(QStringLiteral("Tresorix"));
    resize(659, 533);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FPages = new QStackedWidget(central);
    FPages->setObjectName(QStringLiteral("pages"));
    layout->addWidget(FPages, 1);
    setCentralWidget(central);

    FLoginPage = new TLoginPage(FSession, *this, FPages);
    FFileListPage = new TFileListPage(FSession, *this, *FOpenFiles, *FBusy, FPages);
    FSettingsPage = new TSettingsPage(FSession, *this, FPages);
    for (QWidget* page : {static_cast<QWidget*>(FLoginPage), static_cast<QWidget*>(FFileListPage),
                          static_cast<QWidget*>(FSettingsPage)})
        FPages->addWidget(page);
    buildMenu();
    buildBottomStrip();
    layout->addWidget(FBottomStrip);

    connect(FLoginPage, &TLoginPage::loggedIn, this, &TMainWindow::showFileListAfterLogin);
    connect(FBusy, &TBusyState::busyChanged, this, &TMainWindow::showBusy);
    connect(FFileListPage, &TFileListPage::mounted, this, &TMainWindow::showMounted);
    connect(FFileListPage, &TFileListPage::unmounted, this, [this] {
        if (FMountedLabel)
            FMountedLabel->hide();
    });
    connect(FFileListPage, &TFileListPage::statusChanged, FListStatusLabel, &QLabel::setText);
    connect(FSettingsPage, &TSettingsPage::backClicked, this, &TMainWindow::leaveSettings);
    connect(FSettingsPage, &TSettingsPage::vaultMoved, this, &TMainWindow::updateTitle);
    connect(FOpenFilesEntry, &TOpenFilesEntry::editingEnded, this, [this] {
        if (FLoggedIn)
            FFileListPage->showFolder();
    });

    // Paints what waits to be painted while long operations hold the event loop.
    auto* repaintTimer = new QTimer(this);
    repaintTimer->setInterval(100);
    connect(repaintTimer, &QTimer::timeout, this,
            [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); });
    repaintTimer->start();

    FSession.start(programFolder, arguments);
    // Working copies and import scratch files of a run that ended without
    // cleaning up go now, as that run's exit would have removed them; a
    // working folder that may not be used is named.
    FSession.cleanUpAtExit();
    const QString refused =
        checkWorkFolders(FSession.workCopiesInPerUserFolder(), FSession.vault().root());
    if (!refused.isEmpty())
        showMessage(refused);
    updateTitle();
    FSettingsPage->showSessionSettings();

    FAutoLock = new TAutoLock([this] { return lockAfterAbsence(); },
                              [this] { return FSession.settings().autoLockMinutes; }, {}, this);
    FAutoLock->watchDesktopLock();
}

TMainWindow::~TMainWindow() {
    endSession();
}

void TMainWindow::endSession() {
    if (FSessionEnded)
        return;
    FSessionEnded = true;
    FFileListPage->unmountFolder(); // open files are written back before the working folders go
    // Normally ended at the question before closing; here for every other way out.
    FOpenFiles->endAll();
    FFileListPage->removeDragLeftovers();
    FSession.cleanUpAtExit();
}

void TMainWindow::updateTitle() {
    const QString folder = QDir::toNativeSeparators(withoutDelimiter(FSession.vault().root()));
    setWindowTitle(QStringLiteral("Tresorix – %1").arg(folder));
    FVaultFolderLabel->setToolTip(QStringLiteral("Ordner des Sicherungscontainers: ") + folder);
    showVaultFolder();
}

// ---- TUserInterface -------------------------------------------------------

void TMainWindow::showMessage(const QString& text) {
    FDialogs->showMessage(text);
}
TUserInterface::Button TMainWindow::ask(const QString& text, const Buttons& buttons, Look look) {
    return FDialogs->ask(text, buttons, look);
}
std::optional<QString> TMainWindow::inputBox(const QString& caption, const QString& prompt,
                                             const QString& value) {
    return FDialogs->inputBox(caption, prompt, value);
}
std::optional<QString> TMainWindow::inputPassword(const QString& caption, const QString& prompt) {
    return FDialogs->inputPassword(caption, prompt);
}
QStringList TMainWindow::chooseFiles(const QString& caption) {
    return FDialogs->chooseFiles(caption);
}
std::optional<QString> TMainWindow::chooseFolder(const QString& caption) {
    return FDialogs->chooseFolder(caption);
}
std::optional<QString> TMainWindow::chooseFileToWrite(const QString& caption) {
    return FDialogs->chooseFileToWrite(caption);
}
void TMainWindow::progressCopy(int percent, const QString& text) {
    FCopyProgressBar->setValue(percent);
    FCopyProgressLabel->setText(text);
}
void TMainWindow::progressAll(int percent, const QString& text) {
    FOverallProgressBar->setValue(percent);
    FOverallProgressLabel->setText(text);
}
void TMainWindow::processEvents() {
    QApplication::processEvents();
}

// ---- construction ---------------------------------------------------------

void TMainWindow::buildMenu() {
    // Alt and the underlined letter reach each of them.
    QMenu* program = menuBar()->addMenu(QStringLiteral("&Programm"));
    program->setObjectName(QStringLiteral("programMenu"));
    QAction* settings = program->addAction(QStringLiteral("&Einstellungen"));
    settings->setObjectName(QStringLiteral("settingsAction"));
    connect(settings, &QAction::triggered, this, &TMainWindow::showSettings);
    FLogoutAction = program->addAction(QStringLiteral("&Ausloggen"));
    FLogoutAction->setObjectName(QStringLiteral("logoutAction"));
    connect(FLogoutAction, &QAction::triggered, this, &TMainWindow::logOut);
    // "Hilfe" acts when the menu itself is chosen.
    QAction* about = menuBar()->addAction(QStringLiteral("&Hilfe"));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &TMainWindow::showAbout);
}

void TMainWindow::buildBottomStrip() {
    FBottomStrip = new QWidget(this);
    FBottomStrip->setObjectName(QStringLiteral("bottomStrip"));
    FCopyProgressBar = new QProgressBar(FBottomStrip);
    FCopyProgressBar->setObjectName(QStringLiteral("copyProgressBar"));
    FOverallProgressBar = new QProgressBar(FBottomStrip);
    FOverallProgressBar->setObjectName(QStringLiteral("overallProgressBar"));
    for (QProgressBar* bar : {FCopyProgressBar, FOverallProgressBar}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    // The texts over the bars.
    FCopyProgressLabel = new QLabel(FCopyProgressBar);
    FCopyProgressLabel->setObjectName(QStringLiteral("copyProgressLabel"));
    FOverallProgressLabel = new QLabel(FOverallProgressBar);
    FOverallProgressLabel->setObjectName(QStringLiteral("overallProgressLabel"));
    for (QLabel* l : {FCopyProgressLabel, FOverallProgressLabel}) {
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setAlignment(Qt::AlignCenter);
        // Over the whole bar, whatever its width.
        auto* over = new QHBoxLayout(l->parentWidget());
        over->setContentsMargins(0, 0, 0, 0);
        over->addWidget(l);
    }
    FStatusBar = new QStatusBar(FBottomStrip);
    FStatusBar->setObjectName(QStringLiteral("statusBar"));
    FStatusBar->setSizeGripEnabled(false);
    // At the left the entries of the folder shown (or that none is named
    // under this password); at the right the open files, the vault's folder
    // and, while there is one, the mount.
    FListStatusLabel = new QLabel(FStatusBar);
    FListStatusLabel->setObjectName(QStringLiteral("listStatusLabel"));
    FStatusBar->addWidget(FListStatusLabel, 1);
    FOpenFilesEntry = new TOpenFilesEntry(*FOpenFiles, *this, *FBusy, FStatusBar);
    FStatusBar->addPermanentWidget(FOpenFilesEntry);
    FOpenFilesEntry->hide();
    FVaultFolderLabel = new QLabel(FStatusBar);
    FVaultFolderLabel->setObjectName(QStringLiteral("vaultFolderLabel"));
    FStatusBar->addPermanentWidget(FVaultFolderLabel);
    showBottomStrip(false);
}

void TMainWindow::showMounted(const QString& mountPoint) {
    if (!FMountedLabel) {
        FMountedLabel = new QLabel(FStatusBar);
        FMountedLabel->setObjectName(QStringLiteral("mountedLabel"));
        FStatusBar->addPermanentWidget(FMountedLabel);
    }
    FMountedLabel->setText(
        QStringLiteral("Als Ordner eingebunden: %1").arg(QDir::toNativeSeparators(mountPoint)));
    FMountedLabel->show();
}

// ---- layouts --------------------------------------------------------------

void TMainWindow::showBottomStrip(bool withBars) {
    FCopyProgressBar->setVisible(withBars);
    FOverallProgressBar->setVisible(withBars);
    FBottomStrip->setFixedHeight(statusHeight(*FStatusBar) + (withBars ? 2 * barHeight(*this) : 0));
    layoutBottomStrip();
}

void TMainWindow::showVaultFolder() {
    // A long path gives up its middle before the entries' text at the left
    // gives up anything.
    const QString folder = QDir::toNativeSeparators(withoutDelimiter(FSession.vault().root()));
    FVaultFolderLabel->setText(FVaultFolderLabel->fontMetrics().elidedText(
        folder, Qt::ElideMiddle, std::max(100, FBottomStrip->width() * 3 / 5)));
}

void TMainWindow::layoutBottomStrip() {
    const int w = FBottomStrip->width();
    const int h = FBottomStrip->height();
    const int bar = barHeight(*this);
    const int status = statusHeight(*FStatusBar);
    FCopyProgressBar->setGeometry(0, 0, w, bar);
    FOverallProgressBar->setGeometry(0, bar, w, bar);
    FStatusBar->setGeometry(0, h - status, w, status);
    FStatusBar->raise();
    showVaultFolder();
}

void TMainWindow::clearProgress() {
    progressCopy(0, QString());
    progressAll(0, QString());
}

void TMainWindow::setOuterSize(int width, int height) {
    // Never smaller than the page shown needs in the desktop's font, never
    // larger than the screen.
    const QSize frame = frameGeometry().size() - size();
    const QScreen* where = screen() ? screen() : QApplication::primaryScreen();
    resize(QSize(width - frame.width(), height - frame.height())
               .expandedTo(minimumSizeHint())
               .boundedTo(where->availableGeometry().size() - frame));
}

void TMainWindow::centreOnScreen() {
    const QRect screenRect = (screen() ? screen() : QApplication::primaryScreen())->geometry();
    const QSize outer = frameGeometry().size();
    move(screenRect.x() + (screenRect.width() - outer.width()) / 2,
         screenRect.y() + (screenRect.height() - outer.height()) / 2);
}

void TMainWindow::applyLoginLayout() {
    FPages->setCurrentWidget(FLoginPage);
    showBottomStrip(false);
    setOuterSize(445, 300);
}

void TMainWindow::applyMainLayout() {
    FPages->setCurrentWidget(FFileListPage);
    showBottomStrip(true);
    setOuterSize(700, 700);
    centreOnScreen();
}

void TMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!FFirstShow)
        return;
    FFirstShow = false;
    applyLoginLayout();
    FLoginPage->focusPassword();
    centreOnScreen();
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layoutBottomStrip(); // the status panel is as wide as the window
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    if (FBusy->busy()) { // the running operation ends first
        event->ignore();
        return;
    }
    bool mayClose = true;
    if (!FSessionEnded)
        runGuarded(*this, [&] { mayClose = confirmEndOfEditing(*FOpenFiles, *this, false); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        endSession();
}

// ---- login, logout, pages -------------------------------------------------

void TMainWindow::showFileListAfterLogin() {
    FLoggedIn = true;
    applyMainLayout();
    FFileListPage->showFolder();
    FFileListPage->importQueued(); // the command-line files, once
    if (offerRecovery(FSession.vault(), *this))
        FFileListPage->showFolder();
}

void TMainWindow::logOut() {
    runGuarded(*this, [this] {
        if (FBusy->busy()) // the run goes on in this folder; logging out waits for its end
            return;
        {
            const TBusyState::THold writingBack(*FBusy);
            if (!confirmEndOfEditing(*FOpenFiles, *this, true))
                return;
        }
        showLoginAfterLogout();
    });
}

void TMainWindow::showLoginAfterLogout() {
    FLoggedIn = false;
    FFileListPage->clearAtLogout();
    clearProgress();
    applyLoginLayout();
    FLoginPage->clearPassword();
    FLoginPage->focusPassword();
    centreOnScreen();
}

bool TMainWindow::lockAfterAbsence() {
    if (!FLoggedIn)
        return true;
    // A running operation goes on in the folder shown, and the code behind
    // an open dialog goes on after it: the lock waits for both.
    if (FBusy->busy() || QApplication::activeModalWidget())
        return false;
    // No menu of the list stays open over the login page.
    for (int menus = 0; menus < 8 && QApplication::activePopupWidget(); ++menus)
        QApplication::activePopupWidget()->close();
    runGuarded(*this, [this] {
        const TBusyState::THold writingBack(*FBusy);
        FOpenFiles->writeBackAll();
    });
    showLoginAfterLogout();
    return true;
}

void TMainWindow::receiveFiles(const QStringList& paths) {
    FSession.queueFiles(paths);
    raise();
    activateWindow();
    // Logged in and idle: in at once, as after a login; otherwise they wait
    // in the queue for the next login or the end of the running import.
    if (FLoggedIn && !FBusy->busy())
        runGuarded(*this, [this] { FFileListPage->importQueued(); });
}

void TMainWindow::showBusy(bool busy) {
    FLoginPage->holdWhileBusy(busy);
    FLogoutAction->setEnabled(!busy);
    if (busy)
        clearProgress(); // nothing of the operation before
    if (busy || FSession.queuedFiles().isEmpty())
        return;
    // Handed over while busy: in once the operation has returned.
    QTimer::singleShot(0, this, [this] {
        if (FLoggedIn && !FBusy->busy())
            runGuarded(*this, [this] { FFileListPage->importQueued(); });
    });
}

void TMainWindow::showSettings() {
    if (FPages->currentWidget() != FSettingsPage)
        FPageBeforeSettings = FPages->currentWidget();
    FPages->setCurrentWidget(FSettingsPage);
}

void TMainWindow::leaveSettings() {
    if (FPageBeforeSettings)
        FPages->setCurrentWidget(FPageBeforeSettings);
}

void TMainWindow::showAbout() {
    FDialogs->ask(QStringLiteral("Tresorix %1\n\nIhr persönlicher verschlüsselter Datei-Tresor.\n"
                                 "Kontakt: das Tresorix-Team")
                      .arg(QApplication::applicationVersion()),
                  {Button::Ok}, Look::Question);
}
