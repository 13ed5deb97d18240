// Locking the window while its user is away: after a chosen time without
// input to the program (keys, mouse, wheel, touch in any of its windows),
// and at once when the desktop locks its screen (the screen saver's
// ActiveChanged(true) on the session bus, logind's Lock of this session on
// the system bus). The lock itself is the window's; it may have to wait (an
// operation running, a dialog open): the lock is then tried again at each
// check until it is done. A desktop without those buses only has the idle
// time.
#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

class QTimer;

class TAutoLock : public QObject {
    Q_OBJECT
public:
    // Milliseconds on a clock that never goes back.
    using TClock = std::function<qint64()>;
    // Locks the window; false when it cannot be done now. True also when
    // there is nothing to lock (logged out).
    using TLock = std::function<bool()>;

    // How often the idle time is checked.
    static constexpr int kCheckIntervalMs = 5000;

    // The idle time before the lock in minutes, 0 for never: read at each check.
    using TIdleMinutes = std::function<int()>;

    // Counts the input to the whole application from now on; a steady
    // clock unless one is given.
    TAutoLock(TLock lock, TIdleMinutes idleMinutes, TClock clock = {}, QObject* parent = nullptr);
    // Measures with clock from now on (tests script it); the idle time
    // starts again.
    void setClock(TClock clock);
    // Listens to the desktop's screen lock on the session and system buses,
    // where there are such buses.
    void watchDesktopLock();

public slots:
    // Locks when the idle time has passed, or when a lock is still owed to
    // a locked screen. The timer calls it every kCheckIntervalMs.
    void checkIdle();
    // The screen saver's ActiveChanged: true locks.
    void screenSaverActiveChanged(bool active);
    // logind's Lock for this session.
    void sessionLockRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Asks logind's manager for a session (method with its argument), and
    // listens to the Lock of the session it names.
    void askForLogindSession(const QString& method, const QVariant& argument);
    // Listens to logind's Lock for the session at sessionPath.
    void watchLogindSession(const QString& sessionPath);
    void lockNow();

    TLock FLock;
    TIdleMinutes FIdleMinutes;
    TClock FClock;
    QTimer* FCheckTimer;
    qint64 FLastInput = 0;
    bool FScreenLockOwed = false;
};
