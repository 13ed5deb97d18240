#include "ui/loginPage.h"

#include "app/session.h"
#include "base/userInterface.h"
#include "ui/guarded.h"
#include "ui/widgetLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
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

TLoginPage::TLoginPage(TSession& session, TUserInterface& ui, QWidget* parent)
    : QWidget(parent), FSession(session), FUi(ui) {
    setObjectName(QStringLiteral("loginPage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(4);
    v->addStretch(1);
    auto* caption = new QLabel(QStringLiteral("Kennwort eingeben:"), this);
    caption->setFont(pixelFont(16));
    caption->setAlignment(Qt::AlignCenter);
    v->addWidget(caption);

    auto* row = new QWidget(this);
    row->setFixedHeight(31);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    FPasswordEdit = new QLineEdit(row);
    FPasswordEdit->setObjectName(QStringLiteral("passwordEdit"));
    FPasswordEdit->setFont(pixelFont(16));
    FPasswordEdit->setAlignment(Qt::AlignCenter);
    FPasswordEdit->setEchoMode(QLineEdit::Password);
    FPasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    FPasswordEdit->setFixedHeight(31);
    h->addWidget(FPasswordEdit, 1);
    FShowPasswordIcon = new QLabel(row);
    FShowPasswordIcon->setObjectName(QStringLiteral("showPasswordIcon"));
    FShowPasswordIcon->setPixmap(eyePicture());
    FShowPasswordIcon->setFixedSize(27, 31);
    FShowPasswordIcon->setCursor(Qt::PointingHandCursor);
    FShowPasswordIcon->setToolTip(QStringLiteral("Kennwort anzeigen"));
    FShowPasswordIcon->installEventFilter(this);
    h->addWidget(FShowPasswordIcon);
    v->addWidget(row);
    v->addSpacing(50);

    FLoginButton = new QPushButton(QStringLiteral("Dateien entschlüsseln und anzeigen"), this);
    FLoginButton->setObjectName(QStringLiteral("loginButton"));
    FLoginButton->setFont(pixelFont(16));
    FLoginButton->setFixedHeight(32);
    v->addWidget(FLoginButton);
    v->addStretch(1);

    connect(FLoginButton, &QPushButton::clicked, this, &TLoginPage::logIn);
    connect(FPasswordEdit, &QLineEdit::returnPressed, this, &TLoginPage::logIn);
}

void TLoginPage::logIn() {
    runGuarded(FUi, [this] {
        if (FBusy) // the login page is not reachable while an operation runs
            return;
        switch (FSession.login(FPasswordEdit->text())) {
        case TSession::LoginResult::TooShort:
            FPasswordEdit->clear();
            return;
        case TSession::LoginResult::NotAccepted:
            return;
        case TSession::LoginResult::LoggedIn:
            emit loggedIn();
            return;
        }
    });
}

void TLoginPage::clearPassword() {
    FPasswordEdit->clear();
}

void TLoginPage::focusPassword() {
    FPasswordEdit->setFocus();
}

void TLoginPage::holdWhileBusy(bool busy) {
    FBusy = busy;
    FLoginButton->setEnabled(!busy);
}

bool TLoginPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FShowPasswordIcon) {
        if (event->type() == QEvent::MouseButtonPress) {
            FPasswordEdit->setEchoMode(QLineEdit::Normal);
            FPasswordEdit->deselect();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            FPasswordEdit->setEchoMode(QLineEdit::Password);
            FPasswordEdit->deselect();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
