// The login page: the password box with the eye that shows the password
// while it is held, and the button that logs in. A login that the session
// accepts is reported; the window then shows the file list. Into a vault
// without entries the password is typed twice.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TSession;
class TUserInterface;

class TLoginPage : public QWidget {
    Q_OBJECT
public:
    TLoginPage(TSession& session, TUserInterface& ui, QWidget* parent = nullptr);

    // After a logout: an empty password box with the keyboard focus.
    void clearPassword();
    void focusPassword();
    // While a long operation runs in the vault a login waits for its end: the
    // button is disabled and a login does nothing.
    void holdWhileBusy(bool busy);

public slots:
    // "Dateien entschlüsseln und anzeigen", and Enter in the password box.
    void logIn();

signals:
    void loggedIn();

protected:
    // The eye: the password in clear text while the mouse button is down.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The eye drawn anew in the colours of a new palette.
    void changeEvent(QEvent* event) override;

private:
    // A vault without entries takes its first password only when it is typed
    // a second time alike (masked): nothing is stored under a mistyped one.
    // False (after a message when they differ) when the login is to end.
    bool confirmFirstPassword();

    TSession& FSession;
    TUserInterface& FUi;
    QLineEdit* FPasswordEdit;
    QLabel* FShowPasswordIcon = nullptr;
    QPushButton* FLoginButton;
    bool FBusy = false;
};
