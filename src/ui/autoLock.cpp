#include "ui/autoLock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#ifdef TRESORIX_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>
#endif

namespace {

TAutoLock::TClock steadyClock() {
    return [timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }()] { return timer.elapsed(); };
}

// What counts as the user being there: input, not what the program does.
bool isUserInput(const QEvent* event) {
    if (!event->spontaneous())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

} // namespace

TAutoLock::TAutoLock(TLock lock, TIdleMinutes idleMinutes, TClock clock, QObject* parent)
    : QObject(parent), FLock(std::move(lock)), FIdleMinutes(std::move(idleMinutes)),
      FClock(clock ? std::move(clock) : steadyClock()), FCheckTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("autoLock"));
    FLastInput = FClock();
    FCheckTimer->setInterval(kCheckIntervalMs);
    connect(FCheckTimer, &QTimer::timeout, this, &TAutoLock::checkIdle);
    FCheckTimer->start();
    QCoreApplication::instance()->installEventFilter(this);
}

void TAutoLock::setClock(TClock clock) {
    FClock = std::move(clock);
    FLastInput = FClock();
}

void TAutoLock::checkIdle() {
    const int minutes = FIdleMinutes();
    const bool idleTooLong = minutes > 0 && FClock() - FLastInput >= qint64(minutes) * 60 * 1000;
    if (idleTooLong || FScreenLockOwed)
        lockNow();
}

void TAutoLock::screenSaverActiveChanged(bool active) {
    if (!active)
        return;
    FScreenLockOwed = true;
    lockNow();
}

void TAutoLock::sessionLockRequested() {
    screenSaverActiveChanged(true);
}

void TAutoLock::lockNow() {
    if (!FLock())
        return; // tried again at the next check
    FScreenLockOwed = false;
    FLastInput = FClock(); // the idle time of the next session starts at its lock
}

bool TAutoLock::eventFilter(QObject* watched, QEvent* event) {
    if (isUserInput(event))
        FLastInput = FClock();
    return QObject::eventFilter(watched, event);
}

void TAutoLock::watchDesktopLock() {
#ifdef TRESORIX_HAVE_DBUS
    // The screen savers of the desktops (freedesktop, and GNOME's own name
    // for it), from any sender on any path.
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
            session.connect(QString(), QString(), QLatin1String(interface),
                            QStringLiteral("ActiveChanged"), this,
                            SLOT(screenSaverActiveChanged(bool)));
    }
    // logind's Lock goes to one session's object: ask which one is ours.
    // A program that the desktop started outside the login's session (in
    // a scope of the user's service manager) belongs to none: then the
    // user's display session ("auto").
    if (QDBusConnection::systemBus().isConnected())
        askForLogindSession(QStringLiteral("GetSessionByPID"), quint32(::getpid()));
#endif
}

void TAutoLock::askForLogindSession(const QString& method, const QVariant& argument) {
#ifdef TRESORIX_HAVE_DBUS
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), method);
    question << argument;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(question), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (!reply.isError())
                    watchLogindSession(reply.value().path());
                else if (method == QLatin1String("GetSessionByPID"))
                    askForLogindSession(QStringLiteral("GetSession"), QStringLiteral("auto"));
                call->deleteLater();
            });
#else
    Q_UNUSED(method);
    Q_UNUSED(argument);
#endif
}

void TAutoLock::watchLogindSession(const QString& sessionPath) {
#ifdef TRESORIX_HAVE_DBUS
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), sessionPath,
                                         QStringLiteral("org.freedesktop.login1.Session"),
                                         QStringLiteral("Lock"), this,
                                         SLOT(sessionLockRequested()));
#else
    Q_UNUSED(sessionPath);
#endif
}
