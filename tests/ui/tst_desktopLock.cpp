// The desktop's screen lock reaching the window over a session bus of its
// own (a dbus-daemon started for the test; skipped where there is none):
// the screen saver's ActiveChanged(true) logs out, from whichever desktop's
// screen saver it comes, and ActiveChanged(false) does not.
#include "core/scriptedUi.h"
#include "ui/mainWindow.h"
#include "windowTestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

class TestDesktopLock : public QObject {
    Q_OBJECT

private:
    QProcess FBus;
    QString FAddress;
    std::unique_ptr<TWindowTestFolder> dir;
    TScriptedUserInterface ui;

private slots:
    // The bus first: the window takes the session bus it finds at its start.
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("no dbus-daemon on this machine");
        FBus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
        QVERIFY(FBus.waitForStarted());
        while (!FBus.canReadLine())
            QVERIFY(FBus.waitForReadyRead(10000));
        FAddress = QString::fromUtf8(FBus.readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress.toUtf8());
    }
    void cleanupTestCase() {
        FBus.kill();
        FBus.waitForFinished();
    }
    void init() {
        dir = std::make_unique<TWindowTestFolder>();
        ui = TScriptedUserInterface();
    }
    void cleanup() { dir.reset(); }

    void screenSaverSignalLogsOut_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<bool>("active");
        QTest::newRow("freedesktop, on") << "/org/freedesktop/ScreenSaver"
                                         << "org.freedesktop.ScreenSaver" << true;
        QTest::newRow("freedesktop on another path") << "/ScreenSaver"
                                                     << "org.freedesktop.ScreenSaver" << true;
        QTest::newRow("GNOME, on") << "/org/gnome/ScreenSaver"
                                   << "org.gnome.ScreenSaver" << true;
        QTest::newRow("freedesktop, off") << "/org/freedesktop/ScreenSaver"
                                          << "org.freedesktop.ScreenSaver" << false;
    }
    void screenSaverSignalLogsOut() {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(bool, active);
        auto w = dir->makeWindow(ui);
        login(*w, QStringLiteral("geheim"));
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));

        // The screen saver: another connection on the same bus.
        QDBusConnection screenSaver =
            QDBusConnection::connectToBus(FAddress, QStringLiteral("screenSaver"));
        QVERIFY(screenSaver.isConnected());
        QDBusMessage signal =
            QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged"));
        signal << active;
        QVERIFY(screenSaver.send(signal));
        if (active) {
            QTRY_COMPARE(currentPage(*w), QStringLiteral("loginPage"));
        } else {
            QTest::qWait(300);
            QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("screenSaver"));
    }
};

QTEST_MAIN(TestDesktopLock)
#include "tst_desktopLock.moc"
