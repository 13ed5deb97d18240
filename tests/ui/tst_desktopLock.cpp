// The desktop's screen lock reaching the window over buses of the test's
// own (dbus-daemons started for it; skipped where there is none): the
// screen saver's ActiveChanged(true) on the session bus logs out, from
// whichever desktop's screen saver it comes, and ActiveChanged(false) does
// not; on the system bus, logind's Lock logs out when it is for the
// session logind names for this process, and not for another session.
#include "core/scriptedUi.h"
#include "ui/mainWindow.h"
#include "windowTestSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const QString kProcessSession = QStringLiteral("/org/freedesktop/login1/session/_31");
const QString kDisplaySession = QStringLiteral("/org/freedesktop/login1/session/_35");

// logind's manager as far as the window asks it: the session of a process
// (none when refuseProcess is set, as for a program outside any session),
// and the user's display session.
class TFakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    bool refuseProcess = false;
    QStringList asked;
public slots:
    QDBusObjectPath GetSessionByPID(uint pid) {
        asked << QStringLiteral("GetSessionByPID %1").arg(pid);
        if (refuseProcess) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                           QStringLiteral("PID does not belong to any known session"));
            return {};
        }
        return QDBusObjectPath(kProcessSession);
    }
    QDBusObjectPath GetSession(const QString& id) {
        asked << QStringLiteral("GetSession ") + id;
        return QDBusObjectPath(kDisplaySession);
    }
};

// A bus daemon of the test's own; its address, "" when none could start.
QString startBus(QProcess& bus) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return {};
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
    if (!bus.waitForStarted())
        return {};
    while (!bus.canReadLine())
        if (!bus.waitForReadyRead(10000))
            return {};
    return QString::fromUtf8(bus.readLine().trimmed());
}

} // namespace

class TestDesktopLock : public QObject {
    Q_OBJECT

private:
    QProcess FBus;
    QProcess FSystemBus;
    QString FAddress;
    QString FSystemAddress;
    TFakeLogind FLogind;
    std::unique_ptr<TWindowTestFolder> dir;
    TScriptedUserInterface ui;

    // Sends the lock signal until the window has logged out (it listens
    // once the bus has its match rule), then logs in again after the
    // signals still on their way.
    static void expectLogout(TMainWindow& w, const std::function<bool()>& sendLockSignal) {
        QTRY_VERIFY(sendLockSignal() && currentPage(w) == QStringLiteral("loginPage"));
        QTest::qWait(300);
        login(w, QStringLiteral("geheim"));
        QCOMPARE(currentPage(w), QStringLiteral("fileListPage"));
    }

private slots:
    // The buses first: the window takes the buses it finds at its start.
    void initTestCase() {
        FAddress = startBus(FBus);
        FSystemAddress = startBus(FSystemBus);
        if (FAddress.isEmpty() || FSystemAddress.isEmpty())
            QSKIP("no dbus-daemon on this machine");
        qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress.toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", FSystemAddress.toUtf8());
        QDBusConnection logind =
            QDBusConnection::connectToBus(FSystemAddress, QStringLiteral("logind"));
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        QVERIFY(logind.registerObject(QStringLiteral("/org/freedesktop/login1"), &FLogind,
                                      QDBusConnection::ExportAllSlots));
    }
    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
        for (QProcess* bus : {&FBus, &FSystemBus}) {
            bus->kill();
            bus->waitForFinished();
        }
    }
    void init() {
        dir = std::make_unique<TWindowTestFolder>();
        ui = TScriptedUserInterface();
    }
    void cleanup() { dir.reset(); }

    // ActiveChanged(true) logs out; once the window is known to listen (it
    // logged out), ActiveChanged(false) leaves the next session alone.
    void screenSaverSignalLogsOut_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::newRow("freedesktop") << "/org/freedesktop/ScreenSaver"
                                     << "org.freedesktop.ScreenSaver";
        QTest::newRow("freedesktop on another path") << "/ScreenSaver"
                                                     << "org.freedesktop.ScreenSaver";
        QTest::newRow("GNOME") << "/org/gnome/ScreenSaver"
                               << "org.gnome.ScreenSaver";
    }
    void screenSaverSignalLogsOut() {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        auto w = dir->makeWindow(ui);
        login(*w, QStringLiteral("geheim"));
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));

        // The screen saver: another connection on the same bus.
        QDBusConnection screenSaver =
            QDBusConnection::connectToBus(FAddress, QStringLiteral("screenSaver"));
        QVERIFY(screenSaver.isConnected());
        const auto sendActive = [&](bool active) {
            QDBusMessage signal =
                QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged"));
            signal << active;
            return screenSaver.send(signal);
        };
        expectLogout(*w, [&] { return sendActive(true); });
        QVERIFY(sendActive(false));
        QTest::qWait(300);
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
        QDBusConnection::disconnectFromBus(QStringLiteral("screenSaver"));
    }

    // The window asks logind for the session of its process (else for the
    // user's display session) and listens to that session's Lock alone.
    void logindLockOfThisSessionLogsOut_data() {
        QTest::addColumn<bool>("inASession");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QStringList>("asked");
        const QString byPid =
            QStringLiteral("GetSessionByPID %1").arg(QCoreApplication::applicationPid());
        QTest::newRow("the process's session") << true << kProcessSession << QStringList{byPid};
        QTest::newRow("outside any session: the display session")
            << false << kDisplaySession << QStringList{byPid, QStringLiteral("GetSession auto")};
    }
    void logindLockOfThisSessionLogsOut() {
        QFETCH(bool, inASession);
        QFETCH(QString, session);
        QFETCH(QStringList, asked);
        FLogind.refuseProcess = !inASession;
        FLogind.asked.clear();
        auto w = dir->makeWindow(ui);
        login(*w, QStringLiteral("geheim"));
        QTRY_COMPARE(FLogind.asked, asked);
        QDBusConnection logind(QStringLiteral("logind"));
        const auto sendLock = [&](const QString& path) {
            return logind.send(QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock")));
        };
        expectLogout(*w, [&] { return sendLock(session); });
        for (const QString& other : {kProcessSession, kDisplaySession,
                                     QStringLiteral("/org/freedesktop/login1/session/_32")})
            if (other != session)
                QVERIFY(sendLock(other));
        QTest::qWait(300);
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
    }
};

QTEST_MAIN(TestDesktopLock)
#include "tst_desktopLock.moc"
