#include "ui/mainWindow.h"

#include "base/error.h"
#include "crypto/vaultFile.h"
#include "ops/importDropped.h"
#include "ops/importFolder.h"
#include "ops/importRun.h"
#include "platform/paths.h"
#include "ui/fileIcons.h"
#include "ui/qtDialogs.h"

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

QFont pixelFont(int pixels, bool bold = false) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The eye shown at the right end of the password box.
QPixmap eyePicture() {
    QPixmap pm(27, 31);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.moveTo(2, 15.5);
    outline.quadTo(13.5, 4, 25, 15.5);
    outline.quadTo(13.5, 27, 2, 15.5);
    p.setPen(QPen(QColor(60, 60, 60), 1.6));
    p.setBrush(Qt::white);
    p.drawPath(outline);
    p.setBrush(QColor(60, 60, 60));
    p.drawEllipse(QPointF(13.5, 15.5), 4.2, 4.2);
    return pm;
}

QLabel* infoLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedHeight(13);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(171, 171, 171)); // the application-workspace grey
    l->setPalette(pal);
    l->setFont(pixelFont(11));
    l->setContentsMargins(2, 0, 2, 0);
    return l;
}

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
    layout->addWidget(Panel5);
    buildContextMenus();

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this,
            [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); });
    Timer1->start();

    // FormCreate.
    FSession.start(programFolder, arguments);
    syncSettingsControls();
    GroupBox1->setVisible(FSession.settingsGroupVisible());
}

TfrmMain::~TfrmMain() {
    FormDestroy();
}

void TfrmMain::FormDestroy() {
    if (FDestroyed)
        return;
    FDestroyed = true;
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

void TfrmMain::buildLoginPage() {
    pageLogin = new QWidget(PageControl);
    auto* v = new QVBoxLayout(pageLogin);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(4);
    v->addStretch(1);
    auto* caption = new QLabel(QStringLiteral("Kennwort eingeben:"), pageLogin);
    caption->setFont(pixelFont(16));
    caption->setAlignment(Qt::AlignCenter);
    v->addWidget(caption);

    auto* row = new QWidget(pageLogin);
    row->setFixedHeight(31);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    edtKennwort = new QLineEdit(row);
    edtKennwort->setObjectName(QStringLiteral("edtKennwort"));
    edtKennwort->setFont(pixelFont(16));
    edtKennwort->setAlignment(Qt::AlignCenter);
    edtKennwort->setEchoMode(QLineEdit::Password);
    edtKennwort->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    edtKennwort->setFixedHeight(31);
    h->addWidget(edtKennwort, 1);
    Image2 = new QLabel(row);
    Image2->setPixmap(eyePicture());
    Image2->setFixedSize(27, 31);
    Image2->setCursor(Qt::PointingHandCursor);
    Image2->setToolTip(QStringLiteral("Kennwort anzeigen"));
    Image2->installEventFilter(this);
    h->addWidget(Image2);
    v->addWidget(row);
    v->addSpacing(50);

    btnLogin = new QPushButton(QStringLiteral("Dateien entschlüsseln und anzeigen"), pageLogin);
    btnLogin->setFont(pixelFont(16));
    btnLogin->setFixedHeight(32);
    v->addWidget(btnLogin);
    v->addStretch(1);
    PageControl->addWidget(pageLogin);

    connect(btnLogin, &QPushButton::clicked, this,
            [this] { guarded([this] { btnLoginClick(); }); });
    // Enter in the password box acts as a click on the button.
    connect(edtKennwort, &QLineEdit::returnPressed, this,
            [this] { guarded([this] { btnLoginClick(); }); });
}

void TfrmMain::buildMainPage() {
    pageMain = new QWidget(PageControl);
    auto* v = new QVBoxLayout(pageMain);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* band = new QWidget(pageMain);
    band->setFixedHeight(57);
    Button1 = new QPushButton(QStringLiteral("Dateien importieren"), band);
    Button1->setGeometry(0, 3, 121, 25);
    Button2 = new QPushButton(QStringLiteral("Ordner importieren"), band);
    Button2->setGeometry(127, 3, 121, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
    rgKind = new QGroupBox(QStringLiteral("Ansicht"), band);
    rgKind->setObjectName(QStringLiteral("rgKind"));
    auto* rg = new QVBoxLayout(rgKind);
    rg->setContentsMargins(6, 0, 6, 2);
    rg->setSpacing(0);
    rbLargeIcons = new QRadioButton(QStringLiteral("Große Symbole"), rgKind);
    rbDetails = new QRadioButton(QStringLiteral("Details"), rgKind);
    rg->addWidget(rbLargeIcons);
    rg->addWidget(rbDetails);
    auto* group = new QButtonGroup(rgKind);
    group->addButton(rbLargeIcons, 0);
    group->addButton(rbDetails, 1);
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { guarded([this, id] { rgKindClick(id); }); });
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->addStretch(1);
    rgKind->setFixedWidth(142);
    bandLayout->addWidget(rgKind);
    v->addWidget(band);

    lblPath = infoLabel(pageMain);
    lblName = infoLabel(pageMain);
    lblFileSize = infoLabel(pageMain);
    v->addWidget(lblPath);
    v->addWidget(lblName);
    v->addWidget(lblFileSize);

    list = new QStackedWidget(pageMain);
    listIcons = new QListWidget(list);
    listIcons->setViewMode(QListView::IconMode);
    listIcons->setIconSize(QSize(32, 32));
    listIcons->setGridSize(QSize(96, 72));
    listIcons->setResizeMode(QListView::Adjust);
    listIcons->setMovement(QListView::Static);
    listIcons->setWordWrap(true);
    listDetails = new QTreeWidget(list);
    listDetails->setRootIsDecorated(false);
    listDetails->setUniformRowHeights(true);
    listDetails->setIconSize(QSize(16, 16));
    listDetails->setHeaderLabels(
        {QStringLiteral("Dateiname"), QStringLiteral("Größe"), QStringLiteral("Änderungsdatum")});
    listDetails->header()->setSectionsClickable(true);
    listDetails->header()->setStretchLastSection(false);
    listDetails->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    listDetails->setColumnWidth(0, 240);
    listDetails->setColumnWidth(1, 140);
    listDetails->setColumnWidth(2, 140);
    connect(listDetails->header(), &QHeaderView::sectionClicked, this,
            [this](int c) { guarded([this, c] { listColumnClick(c); }); });
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(listIcons),
                                    static_cast<QAbstractItemView*>(listDetails)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->installEventFilter(this);
        // Files and folders dropped from the desktop or the file manager.
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        view->setDropIndicatorShown(false);
        view->viewport()->installEventFilter(this);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this] { guarded([this] { listMouseDown(Qt::RightButton); }); });
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this] { guarded([this] { listDblClick(); }); });
        list->addWidget(view);
    }
    auto selectionHandler = [this](const QItemSelection& selected,
                                   const QItemSelection& deselected) {
        guarded([&] {
            for (const QModelIndex& i : deselected.indexes())
                if (i.column() == 0)
                    listSelectItem(i.row(), false);
            for (const QModelIndex& i : selected.indexes())
                if (i.column() == 0)
                    listSelectItem(i.row(), true);
        });
    };
    connect(listIcons->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            selectionHandler);
    connect(listDetails->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            selectionHandler);
    v->addWidget(list, 1);
    PageControl->addWidget(pageMain);
}

void TfrmMain::buildSettingsPage() {
    pageSettings = new QWidget(PageControl);
    auto* v = new QVBoxLayout(pageSettings);
    v->setContentsMargins(5, 5, 5, 0);
    GroupBox1 = new QGroupBox(QStringLiteral("Einstellungen"), pageSettings);
    GroupBox1->setFixedHeight(172);
    auto* g = new QVBoxLayout(GroupBox1);
    g->setSpacing(2);
    cbUseFixedPasswords = new QCheckBox(QStringLiteral("Feste Kennwörter benutzen"), GroupBox1);
    btnNewPassword = new QPushButton(QStringLiteral("Neues Kennwort hinzufügen"), GroupBox1);
    btnNewPassword->setFixedHeight(34);
    btnNewPassword->setEnabled(false);
    cbUseTempFolder = new QCheckBox(
        QStringLiteral("Verwende den lokalen TEMP Ordner (C:\\Users\\xyz\\AppData\\Local\\Temp\\)"),
        GroupBox1);
    cbFileDelete = new QCheckBox(QStringLiteral("Nachfragen,...."), GroupBox1);
    cbUseThisPath = new QCheckBox(QStringLiteral("Pfad zum [hortbox] Ordner:"), GroupBox1);
    edtUseThisPath = new QLineEdit(GroupBox1);
    edtUseThisPath->setEnabled(false);
    btnSelectPath = new QPushButton(QStringLiteral("Verzeichnis auswählen"), GroupBox1);
    btnSelectPath->setEnabled(false);
    // The vault location controls keep their state and handlers but are never shown.
    cbUseThisPath->setVisible(false);
    edtUseThisPath->setVisible(false);
    btnSelectPath->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{cbUseFixedPasswords, btnNewPassword,
                                                      cbUseTempFolder, cbFileDelete, cbUseThisPath,
                                                      edtUseThisPath, btnSelectPath})
        g->addWidget(w);
    g->addStretch(1);
    GroupBox1->setVisible(false);
    v->addWidget(GroupBox1);
    v->addStretch(1);
    Button5 = new QPushButton(QStringLiteral("<- zurück"), pageSettings);
    Button5->setFont(pixelFont(11, true));
    Button5->setFixedHeight(44);
    v->addWidget(Button5);
    PageControl->addWidget(pageSettings);

    auto handler = [this](QCheckBox* box, void (TfrmMain::*click)(bool)) {
        connect(box, &QCheckBox::clicked, this, [this, click](bool checked) {
            guarded([this, click, checked] { (this->*click)(checked); });
            syncSettingsControls();
        });
    };
    handler(cbUseFixedPasswords, &TfrmMain::cbUseFixedPasswordsClick);
    handler(cbFileDelete, &TfrmMain::cbFileDeleteClick);
    handler(cbUseTempFolder, &TfrmMain::cbUseTempFolderClick);
    handler(cbUseThisPath, &TfrmMain::cbUseThisPathClick);
    connect(btnNewPassword, &QPushButton::clicked, this,
            [this] { guarded([this] { btnNewPasswordClick(); }); });
    connect(btnSelectPath, &QPushButton::clicked, this, [this] {
        guarded([this] { btnSelectPathClick(); });
        syncSettingsControls();
    });
    connect(Button5, &QPushButton::clicked, this, [this] { guarded([this] { Button5Click(); }); });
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

void TfrmMain::buildContextMenus() {
    auto makeMenu = [this](std::initializer_list<const char*> items) {
        auto* menu = new QMenu(this);
        for (const char* text : items) {
            QAction* a = menu->addAction(QString::fromUtf8(text));
            // Commands of these menus are not available in this version yet.
            a->setEnabled(false);
        }
        return menu;
    };
    menuEmpty = makeMenu({"Neuer Ordner", "Einfügen  (Strg + V)"});
    menuFolder = makeMenu({"Ordner exportieren", "Ordner löschen", "Neuer Ordner", "Umbenennen"});
    menuFile =
        makeMenu({"Ausführen", "Exportieren als  verschlüsseltes Dateiarchiv", "Exportieren",
                  "Löschen", "Umbenennen", "Kopieren (Strg + C)", "Ausschneiden  (Strg + X)"});
}

void TfrmMain::syncSettingsControls() {
    const TSession::Settings& settings = FSession.settings();
    cbUseFixedPasswords->setChecked(settings.fixedPasswords);
    cbFileDelete->setChecked(settings.fileDelete);
    cbUseTempFolder->setChecked(settings.useTempFolder);
    cbUseThisPath->setChecked(settings.useThisPath);
    edtUseThisPath->setText(settings.vaultPathText);
    btnNewPassword->setEnabled(settings.fixedPasswords);
    btnSelectPath->setEnabled(settings.useThisPath);
}

// ---- settings page --------------------------------------------------------

void TfrmMain::cbUseFixedPasswordsClick(bool checked) {
    FSession.setOption(TSession::Option::FixedPasswords, checked);
}

void TfrmMain::cbFileDeleteClick(bool checked) {
    FSession.setOption(TSession::Option::FileDelete, checked);
}

void TfrmMain::cbUseTempFolderClick(bool checked) {
    FSession.setOption(TSession::Option::UseTempFolder, checked);
}

void TfrmMain::cbUseThisPathClick(bool checked) {
    FSession.setOption(TSession::Option::UseThisPath, checked);
}

void TfrmMain::btnNewPasswordClick() {
    const auto password = inputBox(
        QStringLiteral("Kennwort hinzufügen"),
        QStringLiteral("Geben Sie ein Kennwort ein, dass von Tresorix akzeptiert werden soll"),
        QString());
    if (password)
        showMessage(FSession.addAcceptedPassword(*password) == TSession::AddPasswordResult::Added
                        ? QStringLiteral("Kennwort wurde hinzugefügt")
                        : QStringLiteral("Kennwort zu kurz"));
}

void TfrmMain::btnSelectPathClick() {
    const auto folder = chooseFolder(QStringLiteral("Verzeichnis auswählen"));
    if (folder && !folder->isEmpty())
        FSession.setVaultParent(*folder);
}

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
               event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace) {
        guarded([this] { listBackspace(); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- login, logout, pages -------------------------------------------------

void TfrmMain::btnLoginClick() {
    if (FImportBusy) // the login page is not reachable while an import runs
        return;
    switch (FSession.login(edtKennwort->text())) {
    case TSession::LoginResult::TooShort:
        edtKennwort->clear();
        return;
    case TSession::LoginResult::NotAccepted:
        return;
    case TSession::LoginResult::LoggedIn:
        break;
    }
    applyMainLayout();
    rebuildFileList();
    const QStringList queued = FSession.takeQueuedFiles(); // the command-line files, once
    if (!queued.isEmpty()) {
        whileImporting([&] { importQueuedFiles(FSession.vault, *this, queued, offerToDelete()); });
        rebuildFileList();
    }
    sortList();
}

bool TfrmMain::offerToDelete() const {
    return FSession.settings().fileDelete;
}

void TfrmMain::Button1Click() {
    if (FImportBusy)
        return;
    const QStringList chosen = chooseFiles(QStringLiteral("Dateien importieren"));
    whileImporting([&] { importChosenFiles(FSession.vault, *this, chosen, offerToDelete()); });
    if (!chosen.isEmpty())
        rebuildFileList();
}

void TfrmMain::Button2Click() {
    if (FImportBusy)
        return;
    const auto chosen = chooseFolder(QStringLiteral("Ordner importieren"));
    const QString folder = chosen ? QDir::fromNativeSeparators(*chosen) : QString();
    whileImporting([&] {
        importFolder(FSession.vault, *this, folder, offerToDelete(), [this] { rebuildFileList(); });
    });
}

void TfrmMain::DropFileTargetDrop(const QStringList& paths) {
    if (paths.isEmpty() || FImportBusy)
        return;
    whileImporting([&] { importDroppedItems(FSession.vault, *this, paths, offerToDelete()); });
    rebuildFileList();
}

void TfrmMain::whileImporting(const std::function<void()>& operation) {
    setImportBusy(true);
    struct Done {
        TfrmMain& window;
        ~Done() { window.setImportBusy(false); }
    } done{*this};
    operation();
}

void TfrmMain::setImportBusy(bool busy) {
    FImportBusy = busy;
    list->setEnabled(!busy);
    Button1->setEnabled(!busy);
    Button2->setEnabled(!busy);
    btnLogin->setEnabled(!busy);
    actLogout->setEnabled(!busy);
}

void TfrmMain::Ausloggen1Click() {
    if (FImportBusy) // the run goes on in this folder; logging out waits for its end
        return;
    applyLoginLayout();
    edtKennwort->clear();
    edtKennwort->setFocus();
    centreOnScreen();
    FEntries.clear();
    FCurrentItem = -1;
    fillListWidgets();
}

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

bool TfrmMain::detailsView() const {
    return list->currentWidget() == listDetails;
}

void TfrmMain::rgKindClick(int index) {
    list->setCurrentWidget(index == 0 ? static_cast<QWidget*>(listIcons) : listDetails);
    rebuildFileList();
}

void TfrmMain::rebuildFileList() {
    FCurrentItem = -1;
    lblPath->setText(pathLabel(FSession.vault));
    FEntries = buildFileList(FSession.vault, detailsView());
    sortFileList(FEntries, FSort);
    fillListWidgets();
    StatusBar1->update();
}

void TfrmMain::sortList() {
    sortFileList(FEntries, FSort);
    fillListWidgets();
}

void TfrmMain::fillListWidgets() {
    const QSignalBlocker blockIcons(listIcons->selectionModel());
    const QSignalBlocker blockDetails(listDetails->selectionModel());
    FCurrentItem = -1;
    listIcons->setUpdatesEnabled(false);
    listDetails->setUpdatesEnabled(false);
    listIcons->clear();
    listDetails->clear();
    const bool details = detailsView();
    QList<QTreeWidgetItem*> rows;
    for (const TListEntry& e : FEntries) {
        const QIcon icon = e.kind == TListEntry::Kind::File ? fileIcon(e.caption) : folderIcon();
        if (details) {
            auto* item =
                new QTreeWidgetItem(QStringList{e.caption, e.hasSubItems ? e.sizeText : QString(),
                                                e.hasSubItems ? e.dateText : QString()});
            item->setIcon(0, icon);
            rows.append(item);
        } else {
            new QListWidgetItem(icon, e.caption, listIcons);
        }
    }
    listDetails->addTopLevelItems(rows);
    listIcons->setUpdatesEnabled(true);
    listDetails->setUpdatesEnabled(true);
}

QStringList TfrmMain::listCaptions() const {
    QStringList captions;
    for (const TListEntry& e : FEntries)
        captions << e.caption;
    return captions;
}

QStringList TfrmMain::selectedNames() const {
    QStringList names;
    const QAbstractItemView* view = detailsView() ? static_cast<QAbstractItemView*>(listDetails)
                                                  : static_cast<QAbstractItemView*>(listIcons);
    QList<int> rows;
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
        names << FEntries[r].caption;
    return names;
}

void TfrmMain::listColumnClick(int column) {
    // The selection and the current entry move with their entries.
    const auto identity = [](const TListEntry& e) {
        return std::tuple(int(e.kind), e.storageName, e.caption);
    };
    QAbstractItemView* view = detailsView() ? static_cast<QAbstractItemView*>(listDetails)
                                            : static_cast<QAbstractItemView*>(listIcons);
    QList<std::tuple<int, QString, QString>> selected;
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        if (i.row() < FEntries.size())
            selected << identity(FEntries[i.row()]);
    const auto identityAt = [&](int row) {
        return row >= 0 && row < FEntries.size() ? std::optional(identity(FEntries[row]))
                                                 : std::nullopt;
    };
    const auto currentIdentity = identityAt(FCurrentItem);
    const auto viewCurrentIdentity = identityAt(view->currentIndex().row());

    FSort.columnClick(column);
    sortList();

    const QSignalBlocker block(view->selectionModel());
    for (int row = 0; row < FEntries.size(); ++row) {
        const auto here = identity(FEntries[row]);
        const QModelIndex index = view->model()->index(row, 0);
        if (selected.contains(here))
            view->selectionModel()->select(index,
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (viewCurrentIdentity && here == *viewCurrentIdentity)
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        if (currentIdentity && here == *currentIdentity)
            FCurrentItem = row;
    }
}

void TfrmMain::listSelectItem(int row, bool selected) {
    if (row < 0 || row >= FEntries.size())
        return;
    if (!selected) {
        FCurrentItem = -1; // the labels keep their texts
        return;
    }
    FCurrentItem = row;
    const TListEntry& e = FEntries[row];
    if (e.kind == TListEntry::Kind::Parent) {
        lblName->clear();
        lblFileSize->clear();
        return;
    }
    lblName->setText(e.caption);
    lblFileSize->setText(formatSize(fileSize(FSession.vault.currentFolderPath() + e.storageName)));
}

void TfrmMain::listDblClick() {
    const TListEntry* current =
        FCurrentItem >= 0 && FCurrentItem < FEntries.size() ? &FEntries[FCurrentItem] : nullptr;
    const TDoubleClickOutcome outcome = doubleClickEntry(FSession.vault, current);
    if (outcome.result == DoubleClickResult::Nothing)
        return;
    // Opening stored files is not available in this version yet: the list is
    // only shown again.
    rebuildFileList();
}

void TfrmMain::listBackspace() {
    FSession.vault.leaveFolder();
    rebuildFileList();
}

void TfrmMain::listMouseDown(Qt::MouseButton button) {
    if (button != Qt::RightButton)
        return;
    FLastMenu = nullptr;
    const TListEntry* current =
        FCurrentItem >= 0 && FCurrentItem < FEntries.size() ? &FEntries[FCurrentItem] : nullptr;
    switch (contextMenuFor(FSession.vault, current)) {
    case MenuKind::EmptyArea:
        FLastMenu = menuEmpty;
        break;
    case MenuKind::Folder:
        FLastMenu = menuFolder;
        break;
    case MenuKind::File:
        FLastMenu = menuFile;
        break;
    case MenuKind::None:
        if (current && current->kind == TListEntry::Kind::Parent)
            FCurrentItem = -1;
        break;
    }
    if (FLastMenu)
        FLastMenu->popup(QCursor::pos());
}
