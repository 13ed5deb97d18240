/*
 * Builds the login page and turns an accepted login into the loggedIn signal. logIn runs guarded
 * and asks the session to log in. For an empty vault it then calls confirmFirstPassword, whose
 * refusal resets the vault's password and empties the box. holdWhileBusy sets the flag that logIn
 * checks. The eye label's events go through the page's event filter, and changeEvent redraws the
 * eye for a new palette.
 */
#include "ui/loginPage.h"

#include "app/session.h"
#include "base/userInterface.h"
#include "ui/guarded.h"
#include "ui/widgetLook.h"
#include "vault/passwordHints.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The eye shown at the right end of the password box, in the colours of
// the box's text and ground.
QPixmap eyePicture(const QPalette& palette, qreal devicePixelRatio) {
    // 27 by 31 logical pixels, matching the label's fixed width and the box's minimum height; the
    // device ratio keeps it sharp on scaled screens.
    QPixmap pm(QSize(27, 31) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // Two quadratic curves join the left point to the right one, bulging up and then down around
    // the pupil's centre at 13.5, 15.5.
    outline.moveTo(2, 15.5);
    outline.quadTo(13.5, 4, 25, 15.5);
    outline.quadTo(13.5, 27, 2, 15.5);
    p.setPen(QPen(palette.color(QPalette::Text), 1.6));
    p.setBrush(palette.color(QPalette::Base));
    p.drawPath(outline);
    p.setBrush(palette.color(QPalette::Text));
    p.drawEllipse(QPointF(13.5, 15.5), 4.2, 4.2);
    return pm;
}

// The larger texts of the page, after the desktop's font.
constexpr qreal kLargeText = 1.45;

} // namespace

TLoginPage::TLoginPage(TSession& session, TUserInterface& ui, QWidget* parent)
    : QWidget(parent), FSession(session), FUi(ui) {
    setObjectName(QStringLiteral("loginPage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(4);
    v->addStretch(1);
    auto* caption = new QLabel(QStringLiteral("Kennwort eingeben:"), this);
    caption->setObjectName(QStringLiteral("passwordCaption"));
    caption->setFont(scaledFont(kLargeText));
    caption->setAlignment(Qt::AlignCenter);
    v->addWidget(caption);

    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    FPasswordEdit = new QLineEdit(row);
    FPasswordEdit->setObjectName(QStringLiteral("passwordEdit"));
    FPasswordEdit->setFont(scaledFont(kLargeText));
    FPasswordEdit->setAlignment(Qt::AlignCenter);
    FPasswordEdit->setEchoMode(QLineEdit::Password);
    FPasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    FPasswordEdit->setMinimumHeight(31);
    h->addWidget(FPasswordEdit, 1);
    FShowPasswordIcon = new QLabel(row);
    FShowPasswordIcon->setObjectName(QStringLiteral("showPasswordIcon"));
    // Drawn in the page's palette at construction; changeEvent draws it again after a palette
    // change.
    FShowPasswordIcon->setPixmap(eyePicture(palette(), devicePixelRatioF()));
    FShowPasswordIcon->setFixedWidth(27);
    FShowPasswordIcon->setAlignment(Qt::AlignCenter);
    FShowPasswordIcon->setCursor(Qt::PointingHandCursor);
    FShowPasswordIcon->setToolTip(QStringLiteral("Kennwort anzeigen"));
    // The page filters the label's events, so eventFilter sees its presses and releases.
    FShowPasswordIcon->installEventFilter(this);
    h->addWidget(FShowPasswordIcon);
    v->addWidget(row);
    v->addSpacing(50);

    FLoginButton = new QPushButton(QStringLiteral("Dateien entschlüsseln und anzeigen"), this);
    FLoginButton->setObjectName(QStringLiteral("loginButton"));
    FLoginButton->setToolTip(QStringLiteral("Mit diesem Kennwort anmelden"));
    FLoginButton->setFont(scaledFont(kLargeText));
    FLoginButton->setMinimumHeight(32);
    v->addWidget(FLoginButton);
    v->addStretch(1);

    connect(FLoginButton, &QPushButton::clicked, this, &TLoginPage::logIn);
    connect(FPasswordEdit, &QLineEdit::returnPressed, this, &TLoginPage::logIn);
}

void TLoginPage::logIn() {
    runGuarded(FUi, [this] {
        if (FBusy) // the login page is not reachable while an operation runs
            return;
        // TooShort empties the box for a fresh try; NotAccepted leaves the typed text in place.
        switch (FSession.login(FPasswordEdit->text())) {
        case TSession::LoginResult::TooShort:
            FPasswordEdit->clear();
            return;
        case TSession::LoginResult::NotAccepted:
            return;
        case TSession::LoginResult::LoggedIn:
            // A refused confirmation undoes the login by giving the vault an empty password, and
            // loggedIn is not emitted.
            if (!confirmFirstPassword()) {
                FSession.vault().setPassword(QString());
                FPasswordEdit->clear();
                return;
            }
            emit loggedIn();
            return;
        }
    });
}

bool TLoginPage::confirmFirstPassword() {
    // Fixed passwords let only known ones in; a vault with entries shows
    // at once whether they are named under this password.
    if (FSession.settings().fixedPasswords || !vaultHasNoEntries(FSession.vault().root()))
        return true;
    const auto again = FUi.inputPassword(
        QStringLiteral("Kennwort wiederholen"),
        QStringLiteral("Der Sicherungscontainer ist noch leer.\nGeben Sie das Kennwort zur "
                       "Bestätigung noch einmal ein:"));
    // Cancelling the dialog gives no value and ends the login without a message.
    if (!again)
        return false;
    // The repeated text is trimmed before it is compared with the password the vault now holds.
    if (trimText(*again) == FSession.vault().password())
        return true;
    FUi.showMessage(QStringLiteral("Die Passwörter stimmen nicht überein."));
    return false;
}

void TLoginPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The null check covers a palette change that arrives before the icon label exists.
    if (event->type() == QEvent::PaletteChange && FShowPasswordIcon)
        FShowPasswordIcon->setPixmap(eyePicture(palette(), devicePixelRatioF()));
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
        // Returning true keeps the press and release from the label; deselect clears any selection
        // in the box after the switch.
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
    // Events of other objects, and the label's other events, go on to the base handling.
    return QWidget::eventFilter(watched, event);
}
