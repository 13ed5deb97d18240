// The window logging out by itself, headless, on a scripted clock: after
// the idle time chosen on the settings page (input starts it again, "nie"
// never ends it), and when the desktop locks its screen; open files are
// written back first, and the lock waits for a running operation.
#include "core/scriptedUi.h"
#include "ops/openFiles.h"
#include "persist/streamUnit.h"
#include "ui/autoLock.h"
#include "ui/busyState.h"
#include "ui/fileListView.h"
#include "ui/mainWindow.h"
#include "windowTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("geheim");
constexpr qint64 kMinute = 60 * 1000;

TAutoLock& autoLock(const TMainWindow& w) {
    return *control<TAutoLock>(w, QStringLiteral("autoLock"));
}
QComboBox* autoLockChoice(const TMainWindow& w) {
    return control<QComboBox>(w, QStringLiteral("autoLockChoice"));
}

// The idle time chosen as the user chooses it on the settings page.
void chooseIdleTime(TMainWindow& w, const QString& text) {
    QComboBox* choice = autoLockChoice(w);
    const int index = choice->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    choice->setCurrentIndex(index);
    emit choice->activated(index);
}

// The record text in the vault's "setting" file.
QByteArray settingsRecord(const QString& vaultRoot) {
    auto stream = memoryStreamFromFile(vaultRoot + QStringLiteral("setting"));
    QByteArray text;
    readAnsiString(*stream, text);
    return text;
}

} // namespace

class TestAutoLock : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TWindowTestFolder> dir;
    TScriptedUserInterface ui;
    qint64 now = 0;

    // A window logged in on a vault with one stored file "Notizen.txt",
    // its auto-lock on the scripted clock now.
    std::unique_ptr<TMainWindow> loggedInWindow() {
        auto w = dir->makeWindow(ui);
        autoLock(*w).setClock([this] { return now; });
        login(*w, kPassword);
        const QString plain = dir->filePath(QStringLiteral("in/Notizen.txt"));
        writeFile(plain, "erste Fassung");
        dropFiles(*w, {plain});
        return w;
    }
    QString vaultRoot() const { return dir->vaultRoot(); }

private slots:
    void init() {
        dir = std::make_unique<TWindowTestFolder>();
        ui = TScriptedUserInterface();
        now = 1000;
    }
    void cleanup() { dir.reset(); }

    void idleTimeLogsOut_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<qint64>("idleBeforeInput"); // -1: no input
        QTest::addColumn<qint64>("idleAfter");
        QTest::addColumn<bool>("loggedOut");
        const qint64 second = 1000;
        QTest::newRow("default, just before")
            << QString() << qint64(-1) << 10 * kMinute - second << false;
        QTest::newRow("default, reached") << QString() << qint64(-1) << 10 * kMinute << true;
        QTest::newRow("1 Minute") << "1 Minute" << qint64(-1) << kMinute << true;
        QTest::newRow("60 Minuten, after 30")
            << "60 Minuten" << qint64(-1) << 30 * kMinute << false;
        QTest::newRow("nie") << "nie" << qint64(-1) << 24 * 60 * kMinute << false;
        QTest::newRow("input starts it again")
            << "5 Minuten" << 4 * kMinute << 4 * kMinute << false;
        QTest::newRow("the whole time after the input")
            << "5 Minuten" << 4 * kMinute << 5 * kMinute << true;
    }
    void idleTimeLogsOut() {
        QFETCH(QString, chosen);
        QFETCH(qint64, idleBeforeInput);
        QFETCH(qint64, idleAfter);
        QFETCH(bool, loggedOut);
        auto w = loggedInWindow();
        if (!chosen.isEmpty())
            chooseIdleTime(*w, chosen);
        if (idleBeforeInput >= 0) {
            now += idleBeforeInput;
            autoLock(*w).checkIdle();
            QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
            QTest::keyClick(detailsView(*w), Qt::Key_Down);
        }
        now += idleAfter;
        autoLock(*w).checkIdle();
        QCOMPARE(currentPage(*w),
                 loggedOut ? QStringLiteral("loginPage") : QStringLiteral("fileListPage"));
        QCOMPARE(listCaptions(*w).isEmpty(), loggedOut);
        QVERIFY(ui.questions.isEmpty());
    }

    // A dialog open (a question, a name to type) has code waiting behind
    // it: the lock waits until it is closed.
    void lockWaitsForAnOpenDialog() {
        auto w = loggedInWindow();
        auto dialog = std::make_unique<QDialog>(w.get());
        dialog->setModal(true);
        dialog->show();
        QVERIFY(QApplication::activeModalWidget() == dialog.get());
        now += 10 * kMinute;
        autoLock(*w).checkIdle();
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
        dialog->hide();
        autoLock(*w).checkIdle();
        QCOMPARE(currentPage(*w), QStringLiteral("loginPage"));
    }

    // A context menu left open does not stay over the login page (its
    // commands would act on the vault of the session that ended).
    void openMenuClosesAtTheLock() {
        auto w = loggedInWindow();
        select(*w, QStringLiteral("Notizen.txt"));
        QMenu* menu = rightClick(*w);
        QVERIFY(menu);
        menu->popup(w->mapToGlobal(QPoint(20, 20)));
        QVERIFY(menu->isVisible());
        now += 10 * kMinute;
        autoLock(*w).checkIdle();
        QCOMPARE(currentPage(*w), QStringLiteral("loginPage"));
        QVERIFY(!menu->isVisible());
    }

    // The lock writes the latest save of an open file back before it logs
    // out, without a question; the file stays open, and its later saves
    // still go back.
    void lockWritesOpenFilesBack() {
        auto w = loggedInWindow();
        select(*w, QStringLiteral("Notizen.txt"));
        const QString storage = fileList(*w).currentEntry()->storageName;
        qputenv("TRESORIX_OPEN_WITH", "true");
        doubleClickCurrent(*w);
        qunsetenv("TRESORIX_OPEN_WITH");
        QTRY_VERIFY(w->openFiles().openFiles().value(0).handedOn);
        const QString copy = w->openFiles().openFiles().front().copyPath;
        const auto stored = [&] {
            return storedContent(vaultRoot() + storage, kPassword,
                                 dir->filePath(QStringLiteral("stored.txt")));
        };
        writeFile(copy, "zweite Fassung"); // saved a moment ago: not settled yet
        now += 10 * kMinute;
        autoLock(*w).checkIdle();
        QCOMPARE(currentPage(*w), QStringLiteral("loginPage"));
        QCOMPARE(stored(), QByteArray("zweite Fassung"));
        QVERIFY(ui.questions.isEmpty());
        QCOMPARE(w->openFiles().count(), 1);
        writeFile(copy, "dritte Fassung");
        QTRY_COMPARE_WITH_TIMEOUT(stored(), QByteArray("dritte Fassung"), 10000);
    }

    // The desktop's screen lock logs out at once; a screen saver that ends
    // does not. A lock that comes while an operation holds the window busy
    // is done at the next check after its end.
    void screenLockLogsOut_data() {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("loggedOut");
        QTest::newRow("screen saver on") << "ActiveChanged(true)" << true;
        QTest::newRow("screen saver off") << "ActiveChanged(false)" << false;
        QTest::newRow("logind Lock") << "Lock" << true;
    }
    void screenLockLogsOut() {
        QFETCH(QString, signal);
        QFETCH(bool, loggedOut);
        auto w = loggedInWindow();
        const auto lockSignal = [&] {
            if (signal == QStringLiteral("Lock"))
                autoLock(*w).sessionLockRequested();
            else
                autoLock(*w).screenSaverActiveChanged(signal.contains(QStringLiteral("true")));
        };
        lockSignal();
        QCOMPARE(currentPage(*w),
                 loggedOut ? QStringLiteral("loginPage") : QStringLiteral("fileListPage"));
        if (!loggedOut)
            return;

        login(*w, kPassword);
        TBusyState* busy = w->findChild<TBusyState*>();
        QVERIFY(busy);
        {
            const TBusyState::THold operation(*busy);
            lockSignal();
            QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
            autoLock(*w).checkIdle();
            QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
        }
        autoLock(*w).checkIdle();
        QCOMPARE(currentPage(*w), QStringLiteral("loginPage"));
        // Owed once: the next session stays.
        login(*w, kPassword);
        autoLock(*w).checkIdle();
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
    }

    // The choice is kept in "setting" after the other settings and shown
    // again at the next start; a file without it shows 10 minutes.
    void choiceSurvivesARestart() {
        QDir().mkpath(vaultRoot());
        TMemoryStream old;
        writeAnsiString(old, "filedelete:-:bool:-:tttt?");
        writeFile(vaultRoot() + QStringLiteral("setting"), old.bytes());
        {
            auto w = dir->makeWindow(ui);
            QCOMPARE(autoLockChoice(*w)->currentText(), QStringLiteral("10 Minuten"));
            QCOMPARE(settingsRecord(vaultRoot()), QByteArray("filedelete:-:bool:-:tttt?"));
            chooseIdleTime(*w, QStringLiteral("nie"));
            QCOMPARE(settingsRecord(vaultRoot()),
                     QByteArray("filedelete:-:bool:-:tttt?autolock:-:int:-:0?"));
        }
        auto again = dir->makeWindow(ui);
        QCOMPARE(autoLockChoice(*again)->currentText(), QStringLiteral("nie"));
        QCOMPARE(again->session().settings().autoLockMinutes, 0);
        QVERIFY(ui.messages.isEmpty());
    }
};

QTEST_MAIN(TestAutoLock)
#include "tst_autoLock.moc"
