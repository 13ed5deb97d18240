// The login page: the password box with its eye, the login and the logout.
#include "ui/mainWindow.h"

#include "base/error.h"
#include "ops/importSources.h"
#include "ui/nameDialog.h"
#include "ui/widgetLook.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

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

} // namespace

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
    FLoggedIn = true;
    applyMainLayout();
    rebuildFileList();
    importQueued(); // the command-line files, once
    sortList();
    offerRecovery();
}

void TfrmMain::importQueued() {
    const QStringList queued = FSession.takeQueuedFiles();
    if (queued.isEmpty())
        return;
    whileImporting([&] { importQueuedFiles(FSession.vault(), *this, queued, offerToDelete()); });
    rebuildFileList();
}

void TfrmMain::receiveFiles(const QStringList& paths) {
    FSession.queueFiles(paths);
    raise();
    activateWindow();
    // Logged in and idle: in at once, as after a login; otherwise they wait
    // in the queue for the next login or the end of the running import.
    if (FLoggedIn && !FImportBusy)
        guarded([this] { importQueued(); });
}

void TfrmMain::Ausloggen1Click() {
    if (FImportBusy) // the run goes on in this folder; logging out waits for its end
        return;
    if (!confirmEndOfEditing(true))
        return;
    FLoggedIn = false;
    unmountFolder(); // the mount works under the password of this login
    frmName->hide(); // a folder is named only while logged in
    applyLoginLayout();
    edtKennwort->clear();
    edtKennwort->setFocus();
    centreOnScreen();
    FEntries.clear();
    FCurrentItem = -1;
    fillListWidgets();
}
