// The main window: its frame, menu, progress strip and layouts, the user
// interface the core talks to, and the general error handler. The pages
// live in loginPage.cpp, fileListPage.cpp and settingsPage.cpp.
#include "ui/mainWindow.h"

#include "app/workFolders.h"
#include "base/error.h"
#include "ops/importRun.h"
#include "ops/importSources.h"
#include "platform/paths.h"
#include "ui/fileIcons.h"
#include "ui/qtDialogs.h"
#include "ui/widgetLook.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>
#include <tuple>

namespace {

constexpr int kStripLogin = 20;
constexpr int kStripMain = 60;
constexpr int kBarHeight = 20;
constexpr int kStatusHeight = 19;

} // namespace

TfrmMain::TfrmMain(const QString& programFolder, const QStringList& arguments,
                   TUserInterface* dialogs, QWidget* parent)
    : QMainWindow(parent), FOwnDialogs(dialogs ? nullptr : std::make_unique<TQtDialogs>(this)),
      FDialogs(dialogs ? dialogs : FOwnDialogs.get()), FSession(this) {
    setWindowTitle(QStringLiteral("Tresorix"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(11);
    setFont(font);
    resize(659, 533);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl = new QStackedWidget(central);
    layout->addWidget(PageControl, 1);
    setCentralWidget(central);

    buildMenu();
    buildLoginPage();
    buildMainPage();
    buildSettingsPage();
    buildBottomStrip();
    buildOpenFilesEntry();
    layout->addWidget(Panel5);
    buildContextMenus();
    buildEntryCommands();

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this,
            [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); });
    Timer1->start();

    // FormCreate.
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
    showWorkFolderInCaption();
    syncSettingsControls();
    GroupBox1->setVisible(FSession.settingsGroupVisible());
}

void TfrmMain::updateTitle() {
    setWindowTitle(QStringLiteral("Tresorix – %1")
                       .arg(QDir::toNativeSeparators(withoutDelimiter(FSession.vault().root()))));
}

TfrmMain::~TfrmMain() {
    FormDestroy();
}

void TfrmMain::FormDestroy() {
    if (FDestroyed)
        return;
    FDestroyed = true;
    unmountFolder(); // open files are written back before the working folders go
    // Normally ended at the question before closing; here for every other way out.
    FOpenFiles->endAll();
    for (const auto& folder : FDragFolders)
        folder->remove();
    FDragFolders.clear();
    FSession.cleanUpAtExit();
}

// ---- TUserInterface -------------------------------------------------------

void TfrmMain::showMessage(const QString& text) {
    FDialogs->showMessage(text);
}
TUserInterface::Button TfrmMain::ask(const QString& text, const Buttons& buttons, Look look) {
    return FDialogs->ask(text, buttons, look);
}
std::optional<QString> TfrmMain::inputBox(const QString& caption, const QString& prompt,
                                          const QString& value) {
    return FDialogs->inputBox(caption, prompt, value);
}
QStringList TfrmMain::chooseFiles(const QString& caption) {
    return FDialogs->chooseFiles(caption);
}
std::optional<QString> TfrmMain::chooseFolder(const QString& caption) {
    return FDialogs->chooseFolder(caption);
}
std::optional<QString> TfrmMain::chooseFileToWrite(const QString& caption) {
    return FDialogs->chooseFileToWrite(caption);
}
void TfrmMain::progressCopy(int percent, const QString& text) {
    progressCopyBar->setValue(percent);
    lblProgressCopy->setText(text);
}
void TfrmMain::progressAll(int percent, const QString& text) {
    progressAllBar->setValue(percent);
    lblProgressAll->setText(text);
}
void TfrmMain::processEvents() {
    QApplication::processEvents();
}

void TfrmMain::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const EAppError& e) {
        FDialogs->showMessage(e.text());
    } catch (const std::exception& e) {
        FDialogs->showMessage(QString::fromLocal8Bit(e.what()));
    }
}

// ---- construction ---------------------------------------------------------

void TfrmMain::buildMenu() {
    QMenu* programm = menuBar()->addMenu(QStringLiteral("Programm"));
    connect(programm->addAction(QStringLiteral("Einstellungen")), &QAction::triggered, this,
            [this] { guarded([this] { Einstellungen2Click(); }); });
    actLogout = programm->addAction(QStringLiteral("Ausloggen"));
    connect(actLogout, &QAction::triggered, this,
            [this] { guarded([this] { Ausloggen1Click(); }); });
    // "Hilfe" acts when the menu itself is chosen.
    connect(menuBar()->addAction(QStringLiteral("Hilfe")), &QAction::triggered, this,
            [this] { guarded([this] { Hilfe1Click(); }); });
}

void TfrmMain::buildBottomStrip() {
    Panel5 = new QWidget(this);
    Panel5->setFixedHeight(56);
    progressCopyBar = new QProgressBar(Panel5);
    progressAllBar = new QProgressBar(Panel5);
    for (QProgressBar* bar : {progressCopyBar, progressAllBar}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    StatusBar1 = new QStatusBar(Panel5);
    StatusBar1->setSizeGripEnabled(false);
    layoutBottomStrip();
}

// ---- settings page --------------------------------------------------------

// ---- layouts --------------------------------------------------------------

void TfrmMain::layoutBottomStrip() {
    const int w = Panel5->width();
    const int h = Panel5->height();
    progressCopyBar->setGeometry(0, 0, w, kBarHeight);
    progressAllBar->setGeometry(0, kBarHeight, w, kBarHeight);
    StatusBar1->setGeometry(0, h - kStatusHeight, w, kStatusHeight);
    StatusBar1->raise();
}

void TfrmMain::setOuterSize(int width, int height) {
    const QSize frame = frameGeometry().size() - size();
    resize(width - frame.width(), height - frame.height());
}

void TfrmMain::centreOnScreen() {
    const QRect screenRect = (screen() ? screen() : QApplication::primaryScreen())->geometry();
    const QSize outer = frameGeometry().size();
    move(screenRect.x() + (screenRect.width() - outer.width()) / 2,
         screenRect.y() + (screenRect.height() - outer.height()) / 2);
}

void TfrmMain::applyLoginLayout() {
    PageControl->setCurrentWidget(pageLogin);
    setOuterSize(445, 300);
    Panel5->setFixedHeight(kStripLogin);
    layoutBottomStrip();
}

void TfrmMain::applyMainLayout() {
    PageControl->setCurrentWidget(pageMain);
    setOuterSize(700, 700);
    Panel5->setFixedHeight(kStripMain);
    layoutBottomStrip();
    centreOnScreen();
    // The labels take the bars' size now and keep it when the window is resized later.
    lblProgressCopy->setGeometry(progressCopyBar->rect());
    lblProgressAll->setGeometry(progressAllBar->rect());
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!FFirstShow)
        return;
    FFirstShow = false;
    // FormShow.
    applyLoginLayout();
    edtKennwort->setFocus();
    lblProgressCopy = new QLabel(progressCopyBar);
    lblProgressAll = new QLabel(progressAllBar);
    for (QLabel* l : {lblProgressCopy, lblProgressAll}) {
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(l->parentWidget()->rect());
        l->show();
    }
    rbDetails->setChecked(true);
    list->setCurrentWidget(listDetails);
    cbFileDelete->setText(QStringLiteral(
        "Nachfragen, ob import. Datei aus dem Quellverzeichnis gelöscht werden soll?"));
    centreOnScreen();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layoutBottomStrip(); // the status panel is as wide as the window
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    bool mayClose = true;
    if (!FDestroyed)
        guarded([&] { mayClose = confirmEndOfEditing(false); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        FormDestroy();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image2) {
        if (event->type() == QEvent::MouseButtonPress) {
            edtKennwort->setEchoMode(QLineEdit::Normal);
            edtKennwort->deselect();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            edtKennwort->setEchoMode(QLineEdit::Password);
            edtKennwort->deselect();
            return true;
        }
    } else if (watched == listDetails->viewport() || watched == listIcons->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            FLeftPressed = mouse->button() == Qt::LeftButton;
            FPressPosition = mouse->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            FLeftPressed = false;
        } else if (event->type() == QEvent::MouseMove && FLeftPressed &&
                   (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) &&
                   (static_cast<QMouseEvent*>(event)->position().toPoint() - FPressPosition)
                           .manhattanLength() >= QApplication::startDragDistance()) {
            FLeftPressed = false;
            guarded([this] { startStoredFilesDrag(); });
            return true;
        }
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls() && !FImportBusy &&
                (drag->possibleActions() & (Qt::CopyAction | Qt::LinkAction))) {
                drag->setDropAction(drag->possibleActions() & Qt::CopyAction ? Qt::CopyAction
                                                                             : Qt::LinkAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            drop->acceptProposedAction();
            guarded([this, paths] { DropFileTargetDrop(paths); });
            return true;
        }
    } else if ((watched == listDetails || watched == listIcons) &&
               event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (listKeyDown(key->key(), key->modifiers(), QApplication::mouseButtons()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- login, logout, pages -------------------------------------------------

void TfrmMain::Einstellungen2Click() {
    if (PageControl->currentWidget() != pageSettings)
        lastPage = PageControl->currentWidget();
    PageControl->setCurrentWidget(pageSettings);
}

void TfrmMain::Button5Click() {
    if (lastPage)
        PageControl->setCurrentWidget(lastPage);
}

void TfrmMain::Hilfe1Click() {
    FDialogs->ask(QStringLiteral("Tresorix %1\n\nIhr persönlicher verschlüsselter Datei-Tresor.\n"
                                 "Kontakt: das Tresorix-Team")
                      .arg(QApplication::applicationVersion()),
                  {Button::Ok}, Look::Question);
}

// ---- the file list --------------------------------------------------------
