// The real main window, driven through its handlers with scripted answers,
// headless.
#include "app/session.h"
#include "app/workFolders.h"
#include "core/scriptedUi.h"
#include "crypto/securityUnit.h"
#include "ops/editFolder.h"
#include "persist/streamUnit.h"
#include "platform/rawFile.h"
#include "platform/singleInstance.h"
#include "ui/busyState.h"
#include "ui/fileCommands.h"
#include "ui/fileListPage.h"
#include "ui/fileListView.h"
#include "ui/folderMount.h"
#include "ui/loginPage.h"
#include "ui/mainWindow.h"
#include "ui/openFilesEntry.h"
#include "ui/storedFilesDrag.h"
#include "vault/vault.h"
#include "windowTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <memory>

namespace {

const QString kSamplePassword = QStringLiteral("Sommer2024");
const QString kArchiveExport = QStringLiteral("Exportieren als  verschlüsseltes Dateiarchiv");

QMenu* menu(const TMainWindow& w, const char* name) {
    return control<QMenu>(w, QLatin1String(name));
}

TFileCommands& fileCommands(const TMainWindow& w) {
    return *control<TFileCommands>(w, QStringLiteral("fileCommands"));
}

QLineEdit* passwordEdit(const TMainWindow& w) {
    return control<QLineEdit>(w, QStringLiteral("passwordEdit"));
}

void showSettings(TMainWindow& w) {
    control<QAction>(w, QStringLiteral("settingsAction"))->trigger();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TWindowTestFolder> dir;
    // Scripted user interface the window is built with: a test queues answers, text inputs, file
    // and folder choices beforehand, then reads back the messages, questions, dialog titles and
    // password box count the window produced through it.
    TScriptedUserInterface ui;

    // A window on a vault whose parent folder "path.txt" names; with the
    // sample vault copied in when asked.
    std::unique_ptr<TMainWindow> makeWindow(bool sample, QStringList args = {}) {
        // The sample vault is copied only on request, so a window made with false starts on a
        // vault with no entries, where any password the login rules accept opens an empty list.
        if (sample)
            dir->copySampleVault();
        // The args act as the command line: "-config" in either case shows the settings group, and
        // file paths are queued and imported only after the first successful login.
        return dir->makeWindow(ui, args);
    }
    QString vaultRoot() const { return dir->vaultRoot(); }

    // Waits until the program started as a process says its window is up
    // (its start log, turned on by startProgram); what it said until then.
    static QByteArray waitForWindow(QProcess& p) {
        // The start log is written to standard error, so this channel is selected before the loop
        // for waitForReadyRead to wait on the same stream that readAllStandardError drains.
        p.setReadChannel(QProcess::StandardError);
        QByteArray said;
        // Stops on the marker, or when 30 seconds pass with no new output, or when the process
        // ends, since waitForReadyRead then returns false; callers must therefore check the
        // returned text for the marker themselves.
        while (!said.contains("window shown") && p.waitForReadyRead(30000))
            said += p.readAllStandardError();
        // Everything read so far is returned, so a failing check can show what the program printed
        // before it stopped or stalled.
        return said;
    }

    // The desktop program started as a process in a working directory of
    // its own (its vault through "path.txt" below dir), runtime folder dir.
    std::unique_ptr<QProcess> startProgram(const QString& workDir, const QStringList& args) {
        // The working directory is made first, because writeFile puts "path.txt" into it; "parent"
        // below dir is created too, so the path the program reads names a folder that exists.
        QDir().mkpath(workDir);
        writeFile(workDir + QStringLiteral("/path.txt"),
                  dir->filePath(QStringLiteral("parent")).toUtf8());
        QDir().mkpath(dir->filePath(QStringLiteral("parent")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run without a display; XDG_RUNTIME_DIR pointing
        // at dir keeps its runtime files, such as the mailbox socket, inside the test folder.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir->path());
        // The program says on its error output when its window is up.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tresorix.start.info=true"));
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(workDir);
        // TRESORIX_GUI_PATH is a string macro naming the built program; start returns at once, so
        // callers wait with waitForStarted, waitForWindow or a polling check.
        p->start(QStringLiteral(TRESORIX_GUI_PATH), args);
        // The caller owns the process and must kill it or let it finish before the test ends.
        return p;
    }

private slots:
    // A fresh folder and a fresh scripted UI for every test, so answers or inputs one test left
    // unread never reach the next.
    void init() {
        dir = std::make_unique<TWindowTestFolder>();
        ui = TScriptedUserInterface();
    }
    // Releases the folder; windows each test made are destroyed when its local pointers go out of
    // scope, before this runs.
    void cleanup() { dir.reset(); }

    void loginRules_data() {
        // Columns: the typed text, whether fixed passwords are switched on, whether the file list
        // follows, the one message expected (none when empty) and the password box text
        // afterwards.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("boxAfter");
        // Without fixed passwords only the length counts, after trimming: "abcd" passes, while
        // "abc" and "  abc  " (three characters once trimmed) are refused with the same message
        // and the box is cleared.
        QTest::newRow("four characters") << "abcd" << false << true << QString() << "abcd";
        QTest::newRow("three characters") << "abc" << false << false << "Kennwort zu kurz!"
                                          << "";
        QTest::newRow("spaces trimmed") << "  abc  " << false << false << "Kennwort zu kurz!"
                                        << "";
        // With fixed passwords only a password whose hash is in "matching" passes; a refused one
        // stays in the box, unlike a too-short one, which clears it.
        QTest::newRow("fixed, accepted") << "Geheim123" << true << true << QString() << "Geheim123";
        QTest::newRow("fixed, refused")
            << "Anders123" << true << false << "Kennwort wird nicht akzeptiert!"
            << "Anders123";
    }
    void loginRules() {
        QFETCH(QString, typed);
        QFETCH(bool, fixed);
        QFETCH(bool, loggedIn);
        QFETCH(QString, message);
        QFETCH(QString, boxAfter);
        // An accepted hash in upper case still accepts its password.
        writeFile(vaultRoot() + QStringLiteral("matching"),
                  (hashPassword(QStringLiteral("Geheim123")).toUpper() + "\r\n").toLatin1());
        auto w = makeWindow(false);
        if (fixed)
            checkBox(*w, QStringLiteral("fixedPasswordsCheck"))
                ->click(); // the settings group is hidden; the box still works
        // The box is unchecked by default; the click on a hidden box must still toggle it.
        QCOMPARE(checkBox(*w, QStringLiteral("fixedPasswordsCheck"))->isChecked(), fixed);
        login(*w, typed);
        QCOMPARE(currentPage(*w) == QStringLiteral("fileListPage"), loggedIn);
        // An empty message in the data stands for no message at all, not for one empty message.
        QCOMPARE(ui.messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(passwordEdit(*w)->text(), boxAfter);
        // A login with an old line's password leaves no key in "matching".
        QFile matching(vaultRoot() + QStringLiteral("matching"));
        QVERIFY(matching.open(QIODevice::ReadOnly));
        const bool keyStored = matching.readAll().toLower().contains(
            hashPassword(QStringLiteral("Geheim123")).toLatin1());
        // Worked rows: "fixed, accepted" has loggedIn true and boxAfter "Geheim123", so the key
        // must be gone; "four characters" logs in but boxAfter is "abcd", so the line must still
        // be there, as in every refused row.
        QCOMPARE(keyStored, !(loggedIn && boxAfter == QStringLiteral("Geheim123")));
    }

    void enterInThePasswordBoxLogsIn() {
        auto w = makeWindow(true);
        passwordEdit(*w)->setText(kSamplePassword);
        // Return in the password box does what the login button does, without touching the button.
        QTest::keyClick(passwordEdit(*w), Qt::Key_Return);
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
        // Once the file list is shown, the window stays within 700 by 700 pixels.
        QCOMPARE(w->size().width() <= 700 && w->size().height() <= 700, true);
    }

    void eyeShowsThePasswordWhileHeld() {
        auto w = makeWindow(false);
        passwordEdit(*w)->setText(QStringLiteral("geheim"));
        // Press and release go to the eye label itself: normal echo only between press and
        // release, masked again as soon as the button is let go.
        QTest::mousePress(control<QLabel>(*w, QStringLiteral("showPasswordIcon")), Qt::LeftButton);
        QCOMPARE(passwordEdit(*w)->echoMode(), QLineEdit::Normal);
        QTest::mouseRelease(control<QLabel>(*w, QStringLiteral("showPasswordIcon")),
                            Qt::LeftButton);
        QCOMPARE(passwordEdit(*w)->echoMode(), QLineEdit::Password);
    }

    void sampleVaultInBothViews() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        // Details: folders first, then files by name (ASCII letters without case).
        QCOMPARE(listCaptions(*w),
                 (QStringList{QStringLiteral("Fotos"), QStringLiteral("leer.bin"),
                              QStringLiteral("Notizen.txt"), QStringLiteral("unknown")}));
        // At the vault root the path label holds only its prefix.
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: "));
        const int row = rowOf(*w, QStringLiteral("leer.bin"));
        // Column 1 is the size text; column 2 is only checked to be filled, since its value
        // depends on the file's time.
        QCOMPARE(detailsView(*w)->topLevelItem(row)->text(1), QStringLiteral("20 Bytes"));
        QVERIFY(!detailsView(*w)->topLevelItem(row)->text(2).isEmpty());

        select(*w, QStringLiteral("Fotos"));
        // Opening a folder puts the parent entry "..." first; in the details view the folder
        // "Urlaub 2021" still comes before the file "groß.dat".
        doubleClickCurrent(*w);
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: Fotos/"));
        QCOMPARE(listCaptions(*w),
                 (QStringList{QStringLiteral("..."), QStringLiteral("Urlaub 2021"),
                              QStringLiteral("groß.dat")}));
        // Large icons: folders and files mixed by name, the parent still first.
        control<QRadioButton>(*w, QStringLiteral("largeIconsButton"))->click();
        QCOMPARE(listCaptions(*w), (QStringList{QStringLiteral("..."), QStringLiteral("groß.dat"),
                                                QStringLiteral("Urlaub 2021")}));
        // Back to details, where a file of about ten megabytes shows its size in MB.
        control<QRadioButton>(*w, QStringLiteral("detailsButton"))->click();
        QCOMPARE(detailsView(*w)->topLevelItem(rowOf(*w, QStringLiteral("groß.dat")))->text(1),
                 QStringLiteral("10 MB"));
        // Backspace goes up; at the root there is no parent entry.
        QTest::keyClick(detailsView(*w), Qt::Key_Backspace);
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: "));
        QVERIFY(!listCaptions(*w).contains(QStringLiteral("...")));
    }

    void selectionLabels() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        select(*w, QStringLiteral("Notizen.txt"));
        // The band shows the current entry's name and size; "36 Bytes" is the size of the vault
        // file, while the exported plain copy of the same note has 29 bytes.
        QCOMPARE(labelText(*w, QStringLiteral("entryNameLabel")), QStringLiteral("Notizen.txt"));
        QCOMPARE(labelText(*w, QStringLiteral("entrySizeLabel")), QStringLiteral("36 Bytes"));
        select(*w, QStringLiteral("Fotos"));
        // A folder shows zero bytes rather than an empty size.
        QCOMPARE(labelText(*w, QStringLiteral("entrySizeLabel")), QStringLiteral("0 Bytes"));
        doubleClickCurrent(*w);
        select(*w, QStringLiteral("..."));
        // The parent entry "..." empties both labels, as it names no vault entry.
        QCOMPARE(labelText(*w, QStringLiteral("entryNameLabel")), QString());
        QCOMPARE(labelText(*w, QStringLiteral("entrySizeLabel")), QString());
    }

    void headerClicksSort() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        // Entries start in ascending name order, so the first click on column 0 reverses them; the
        // folder stays in front in either direction.
        clickHeader(*w, 0); // first click on the name: descending, folders still first
        QCOMPARE(listCaptions(*w),
                 (QStringList{QStringLiteral("Fotos"), QStringLiteral("unknown"),
                              QStringLiteral("Notizen.txt"), QStringLiteral("leer.bin")}));
        clickHeader(*w, 0);
        // The second click sorts ascending again; mid(1, 3) skips the folder at index 0.
        QCOMPARE(listCaptions(*w).mid(1, 3),
                 (QStringList{QStringLiteral("leer.bin"), QStringLiteral("Notizen.txt"),
                              QStringLiteral("unknown")}));
        clickHeader(*w, 1); // size, ascending; equal sizes keep their order
        // The size order puts Notizen.txt (36 bytes) after leer.bin (20 bytes); unknown stays
        // after leer.bin because entries of equal size keep the order they had.
        QCOMPARE(listCaptions(*w),
                 (QStringList{QStringLiteral("Fotos"), QStringLiteral("leer.bin"),
                              QStringLiteral("unknown"), QStringLiteral("Notizen.txt")}));
        clickHeader(*w, 1);
        // A second click on size sorts descending, so the largest file follows the folder at once.
        QCOMPARE(listCaptions(*w).mid(0, 2),
                 (QStringList{QStringLiteral("Fotos"), QStringLiteral("Notizen.txt")}));
    }

    // A header click sorts the entries and keeps the selection and the
    // current entry on the entries they were on.
    void headerClicksKeepTheSelection() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        select(*w, QStringLiteral("Notizen.txt"));
        const QModelIndex leer =
            detailsView(*w)->model()->index(rowOf(*w, QStringLiteral("leer.bin")), 0);
        // Adding leer.bin through the selection model changes the selection without moving the
        // view's current index, so the list's own current row and the view's current index now
        // point at different entries.
        detailsView(*w)->selectionModel()->select(leer, QItemSelectionModel::Select |
                                                            QItemSelectionModel::Rows);
        const QString current = listCaptions(*w).value(fileList(*w).currentRow());
        const QString viewCurrent = listCaptions(*w).value(detailsView(*w)->currentIndex().row());
        // fileList's current row follows the item selected last, while the view's current index
        // stays where the click in select put it.
        QCOMPARE(current, QStringLiteral("leer.bin")); // the item selected last
        QCOMPARE(viewCurrent, QStringLiteral("Notizen.txt"));
        // Name, size, name: each click moves rows, so both the selected set and the two current
        // markers must be mapped to the entries' new rows, not kept at their old row numbers.
        for (int column : {0, 1, 0}) {
            clickHeader(*w, column);
            const QStringList names = fileList(*w).selectedCaptions();
            QCOMPARE(QSet<QString>(names.begin(), names.end()),
                     (QSet<QString>{QStringLiteral("Notizen.txt"), QStringLiteral("leer.bin")}));
            QCOMPARE(fileList(*w).currentRow(), rowOf(*w, current));
            QCOMPARE(detailsView(*w)->currentIndex().row(), rowOf(*w, viewCurrent));
        }
    }

    // Logging out and in while an import runs must not start a second run
    // inside it: both wait for its end, and every file is stored once.
    void loginAndLogoutWaitForARunningImport() {
        QStringList files;
        // Five source files, so the import takes several steps and the zero-delay timer fires
        // while it is still running.
        for (int i = 0; i < 5; ++i) {
            files << dir->filePath(QStringLiteral("in/f%1.txt").arg(i));
            writeFile(files.last(), QByteArray::number(i));
        }
        // The paths act as command-line files, queued in the session and imported by the first
        // successful login.
        auto w = makeWindow(false, files);
        bool triedDuringImport = false;
        // The timer runs in the first event loop pass, which happens inside the import that login
        // starts; from there it records busy and tries a logout and a new login.
        QTimer::singleShot(0, w.get(), [&] {
            triedDuringImport = fileListPage(*w).busy();
            w->logOut();
            passwordEdit(*w)->setText(QStringLiteral("geheim"));
            control<TLoginPage>(*w, QStringLiteral("loginPage"))->logIn();
        });
        // This login starts the queued import; the logout and login from the timer must wait for
        // its end instead of starting a second run within it.
        login(*w, QStringLiteral("geheim"));
        QVERIFY(triedDuringImport);
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
        QCOMPARE(listCaptions(*w).size(), 5);
        QFile table(vaultRoot() + QStringLiteral("lookup"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        // The lookup table holds one CRLF-ended line per stored file, so five lines mean each
        // source went in exactly once.
        QCOMPARE(table.readAll().count("\r\n"), 5); // one line per file
        // After the import and the delayed login, both the login button and the list must be
        // usable again.
        QVERIFY(button(*w, QStringLiteral("loginButton"))->isEnabled() && fileList(*w).isEnabled());
    }

    void rightClickOpensTheFittingMenu() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        // rightClick returns the menu it opened, so the results are compared with the window's own
        // menus by pointer.
        QCOMPARE(rightClick(*w), menu(*w, "emptyAreaMenu")); // nothing current
        select(*w, QStringLiteral("Fotos"));
        QCOMPARE(rightClick(*w), menu(*w, "folderMenu"));
        select(*w, QStringLiteral("Notizen.txt"));
        QCOMPARE(rightClick(*w), menu(*w, "fileMenu"));
        select(*w, QStringLiteral("Fotos"));
        doubleClickCurrent(*w);
        select(*w, QStringLiteral("..."));
        // On the parent entry no menu opens and the current row is cleared to -1.
        QVERIFY(rightClick(*w) == nullptr);
        QCOMPARE(fileList(*w).currentRow(), -1);
        // The three menus opened above are hidden before the file menu's first action is
        // inspected.
        for (QMenu* m : {menu(*w, "emptyAreaMenu"), menu(*w, "folderMenu"), menu(*w, "fileMenu")})
            m->hide();
        // The first action of the file menu runs the file, enabled while one file is current.
        QCOMPARE(menu(*w, "fileMenu")->actions().first()->text(), QStringLiteral("Ausführen"));
        QVERIFY(menu(*w, "fileMenu")->actions().first()->isEnabled());
    }

    // A double-click on a file opens it with the program of
    // TRESORIX_OPEN_WITH; a program that returns at once leaves the file
    // open in the status bar's list; a changed copy goes back under its
    // storage name when the user ends editing.
    void doubleClickOpensAndWritesBack() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        const QByteArray lookupBefore = readAll(vaultRoot() + QStringLiteral("lookup"));
        // The window opens files with the command in TRESORIX_OPEN_WITH; this shell command writes
        // "geändert" into the copy whose path it gets as $0 and returns at once.
        qputenv("TRESORIX_OPEN_WITH", "sh -c 'printf geändert > \"$0\"'");
        select(*w, QStringLiteral("Notizen.txt"));
        doubleClickCurrent(*w);
        // Unset right after the double-click, so later opens in this process fall back to whatever
        // the window uses without it.
        qunsetenv("TRESORIX_OPEN_WITH");
        // The status bar button counts the open files and appears once one is open.
        QCOMPARE(button(*w, QStringLiteral("openFilesButton"))->text(),
                 QStringLiteral("1 Datei geöffnet"));
        QVERIFY(button(*w, QStringLiteral("openFilesButton"))->isVisibleTo(w.get()));
        // handedOn is set only after the program has been started and has returned, so QTRY_VERIFY
        // spins the event loop until then.
        QTRY_VERIFY(w->openFiles().openFiles().value(0).handedOn);
        // While the file is open there is exactly one lock file beside the vault files.
        QCOMPARE(QDir(vaultRoot()).entryList({QStringLiteral("*.lock")}, QDir::Files).size(), 1);
        // endEditing with the open record's id writes the changed copy back and ends the open,
        // which hides the button.
        control<TOpenFilesEntry>(*w, QStringLiteral("openFilesButton"))
            ->endEditing(w->openFiles().openFiles().front().id);
        QVERIFY(button(*w, QStringLiteral("openFilesButton"))->isHidden());
        // The lookup table is byte for byte as before: the write-back keeps the storage name and
        // adds no line.
        QCOMPARE(readAll(vaultRoot() + QStringLiteral("lookup")), lookupBefore);
        // The write-back leaves no current entry, so the entry is selected again before its size
        // is read.
        QCOMPARE(fileList(*w).currentRow(), -1);
        select(*w, QStringLiteral("Notizen.txt"));
        // The vault file of 9 plain bytes: a length and one padded block.
        QCOMPARE(labelText(*w, QStringLiteral("entrySizeLabel")), QStringLiteral("20 Bytes"));
        QVERIFY(QDir(vaultRoot()).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());
        QVERIFY(ui.messages.isEmpty());
        // Open copies live in "offen-*" folders under TEMP/tresorix; ending the edit removes that
        // folder as well.
        QVERIFY(QDir(QString::fromLocal8Bit(qgetenv("TEMP")) + QStringLiteral("/tresorix"))
                    .entryList({QStringLiteral("offen-*")}, QDir::Dirs)
                    .isEmpty());
    }

    // Closing and logging out while a program has a file open: the latest
    // save goes back first, then the question; No keeps the window open (or,
    // at a logout, the file open, still written back under the password it
    // was opened with).
    void closingWhileAFileIsOpen() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        // "true" returns at once and leaves the copy as exported, so the test decides what the
        // copy holds.
        qputenv("TRESORIX_OPEN_WITH", "true");
        select(*w, QStringLiteral("Notizen.txt"));
        // storageName is the entry's file name in the vault folder, used to decrypt the stored
        // file and to find its lock.
        const QString storage = fileList(*w).currentEntry()->storageName;
        doubleClickCurrent(*w);
        qunsetenv("TRESORIX_OPEN_WITH");
        QTRY_VERIFY(w->openFiles().openFiles().value(0).handedOn);
        const QString copy = w->openFiles().openFiles().front().copyPath;
        // Decrypts the vault file with the sample password into stored.txt and returns its bytes,
        // so checks see what the vault holds, not the working copy.
        const auto stored = [&] {
            return storedContent(vaultRoot() + storage, kSamplePassword,
                                 dir->filePath(QStringLiteral("stored.txt")));
        };

        writeFile(copy, "erste Fassung");
        ui.answers = {TUserInterface::Button::No};
        // With No, close() returns false and the window stays; the copy's latest content was
        // written back before the question was asked.
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QVERIFY(ui.question().contains(QStringLiteral("Notizen.txt")));
        QCOMPARE(stored(), QByteArray("erste Fassung"));

        // Logged out with the file left open, in again under another password.
        ui.answers = {TUserInterface::Button::No};
        // No at the logout keeps the file open: the login page shows and the open record remains.
        w->logOut();
        QCOMPARE(currentPage(*w), QStringLiteral("loginPage"));
        QCOMPARE(w->openFiles().count(), 1);
        // A login under another password; stored() still decrypts with the sample password, so the
        // later write-back uses the password the file was opened with.
        login(*w, QStringLiteral("anders123"));
        writeFile(copy, "zweite Fassung");
        ui.answers = {TUserInterface::Button::Yes};
        // Yes lets the window close, writing back the second version and removing the copy and its
        // lock.
        QVERIFY(w->close());
        QCOMPARE(stored(), QByteArray("zweite Fassung"));
        QVERIFY(!QFile::exists(copy));
        QVERIFY(!QFile::exists(vaultRoot() + storage + QStringLiteral(".lock")));
        // Three questions: the first close, the logout and the second close.
        QCOMPARE(ui.questions.size(), 3);
    }

    void runWithTwoSelectedAndAHeldLock() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        select(*w, QStringLiteral("Notizen.txt"));
        selectAlso(*w, QStringLiteral("leer.bin"));
        // The menu item stands still for two; the command itself refuses them.
        QCOMPARE(rightClick(*w), menu(*w, "fileMenu"));
        // With two files selected the run action is disabled; calling runSelected directly still
        // checks the count and refuses with a message.
        QVERIFY(!control<QAction>(*w, QStringLiteral("runAction"))->isEnabled());
        fileCommands(*w).runSelected();
        QCOMPARE(ui.message(), QStringLiteral("Bitte wählen Sie nur eine Datei aus!"));
        ui.messages.clear();
        // Another user holds the file.
        select(*w, QStringLiteral("Notizen.txt"));
        const QString storage = fileList(*w).currentEntry()->storageName;
        // A lock file holding another user's name and CRLF makes the run refuse with that name,
        // and the lock written by the test stays.
        writeFile(vaultRoot() + storage + QStringLiteral(".lock"), "berta\r\n");
        chooseMenuItem(*w, QStringLiteral("Ausführen"));
        QCOMPARE(ui.message(), QStringLiteral("Datei bereits geöffnet von: berta"));
        QVERIFY(QFile::exists(vaultRoot() + storage + QStringLiteral(".lock")));
    }

    void exportFilesAndRefuseFolders() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        select(*w, QStringLiteral("Fotos"));
        selectAlso(*w, QStringLiteral("Notizen.txt"));
        chooseMenuItem(*w, QStringLiteral("Exportieren"));
        // One folder in the selection refuses the whole export, and dragData returns null for the
        // same selection.
        QCOMPARE(ui.message(), QStringLiteral("Es können nur Dateien exportiert werden!"));
        QVERIFY(!fileCommands(*w).dragData()); // no drag with a folder either

        const QString out = dir->filePath(QStringLiteral("aus"));
        // The target already holds a 3-byte Notizen.txt; after the export it has the 29 bytes of
        // the decrypted note.
        writeFile(out + QStringLiteral("/Notizen.txt"), "alt");
        select(*w, QStringLiteral("Notizen.txt"));
        selectAlso(*w, QStringLiteral("leer.bin"));
        // folderChoices feeds the folder dialog, one entry per export.
        ui.folderChoices = {out};
        chooseMenuItem(*w, QStringLiteral("Exportieren"));
        QCOMPARE(readAll(out + QStringLiteral("/Notizen.txt")).size(), 29);
        QVERIFY(QFile::exists(out + QStringLiteral("/leer.bin")));

        select(*w, QStringLiteral("Fotos"));
        ui.folderChoices = {out};
        chooseMenuItem(*w, QStringLiteral("Ordner exportieren"));
        // The folder export writes groß.dat with its full 10485761 bytes but leaves out the
        // subfolder "Urlaub 2021", and the list stays at the root.
        QCOMPARE(QFileInfo(out + QStringLiteral("/Fotos/groß.dat")).size(), qint64(10485761));
        QVERIFY(!QFile::exists(out + QStringLiteral("/Fotos/Urlaub 2021")));
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")),
                 QStringLiteral("Pfad: ")); // still at the root
    }

    // "Exportieren als  verschlüsseltes Dateiarchiv" writes the selected
    // files; dropping the archive on a folder's list brings them back there.
    void archiveExportAndImportThroughTheWindow() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        // The archive export is the file menu's second action; its text has two spaces, while the
        // chooser title below has one.
        QAction* item = menu(*w, "fileMenu")->actions().at(1);
        QCOMPARE(item->text(), QStringLiteral("Exportieren als  verschlüsseltes Dateiarchiv"));
        QVERIFY(item->isEnabled());

        select(*w, QStringLiteral("Fotos"));
        selectAlso(*w, QStringLiteral("Notizen.txt"));
        // A folder in the selection refuses the archive export before any dialog opens.
        chooseMenuItem(*w, kArchiveExport);
        QCOMPARE(ui.messages,
                 QStringList{QStringLiteral("Es können nur Dateien exportiert werden!")});
        QVERIFY(ui.dialogs.isEmpty());

        const QString chooser = QStringLiteral("Exportieren als verschlüsseltes Dateiarchiv");
        const QString passwordBox = QStringLiteral("ExportFile / Passwort für Archiv");
        const QString out = dir->filePath(QStringLiteral("aus/"));
        QDir().mkpath(out);
        select(*w, QStringLiteral("Notizen.txt"));
        selectAlso(*w, QStringLiteral("leer.bin"));
        // Cancelled in the file dialog, then in the password box: nothing written.
        ui.fileToWriteChoices = {std::nullopt, out + QStringLiteral("paket")};
        ui.inputs = {std::nullopt};
        chooseMenuItem(*w, kArchiveExport);
        chooseMenuItem(*w, kArchiveExport);
        QCOMPARE(ui.dialogs, (QStringList{chooser, chooser, passwordBox}));
        QVERIFY(QDir(out).isEmpty());

        // The password is typed twice in masked boxes: Cancel at the second
        // writes nothing, two that differ are asked again.
        ui.fileToWriteChoices = {out + QStringLiteral("paket")};
        // The first password is given, the confirming second box is cancelled, and nothing is
        // written.
        ui.inputs = {QStringLiteral("Archiv!"), std::nullopt};
        chooseMenuItem(*w, kArchiveExport);
        QVERIFY(QDir(out).isEmpty());
        ui.fileToWriteChoices = {out + QStringLiteral("paket")};
        // First pair "Archiv!" and "Archiv?" differ, so both are asked again; the matching second
        // pair writes the archive, with ".trx" added to the chosen name.
        ui.inputs = {QStringLiteral("Archiv!"), QStringLiteral("Archiv?"),
                     QStringLiteral("Archiv!"), QStringLiteral("Archiv!")};
        chooseMenuItem(*w, kArchiveExport);
        QVERIFY(QFile::exists(out + QStringLiteral("paket.trx")));
        // Three messages: the refusal for the folder earlier, the mismatch and the saved path.
        QCOMPARE(ui.messages.size(), 3);
        QCOMPARE(ui.message(1), QStringLiteral("Die Passwörter stimmen nicht überein."));
        QCOMPARE(ui.message(2), QStringLiteral("Verschlüsseltes Dateiarchiv gespeichert:\n") +
                                    QDir::toNativeSeparators(out + QStringLiteral("paket.trx")));
        // Seven password boxes: one cancelled in the second export, two in the third and four in
        // the fourth.
        QCOMPARE(ui.passwordBoxes, 7);
        QCOMPARE(ui.dialogs.count(passwordBox), 7);

        // At the import a refused password is asked again, until Cancel.
        select(*w, QStringLiteral("Fotos"));
        doubleClickCurrent(*w);
        ui.inputs = {QStringLiteral("falsch"), std::nullopt};
        // Dropping the archive inside Fotos imports there; the wrong password is reported and
        // asked again, and Cancel ends with nothing imported.
        dropFiles(*w, {out + QStringLiteral("paket.trx")});
        QVERIFY(!listCaptions(*w).contains(QStringLiteral("Notizen.txt")));
        QCOMPARE(ui.messages.size(), 4);
        QCOMPARE(ui.message(3), QStringLiteral("Passwort ungültig"));
        // Wrong, then right: both files come back into Fotos. Boxes: 7 before, 2 per drop, so 11.
        ui.inputs = {QStringLiteral("falsch"), QStringLiteral("Archiv!")};
        dropFiles(*w, {out + QStringLiteral("paket.trx")});
        QVERIFY(listCaptions(*w).contains(QStringLiteral("Notizen.txt")));
        QVERIFY(listCaptions(*w).contains(QStringLiteral("leer.bin")));
        QCOMPARE(ui.messages.size(), 5);
        QCOMPARE(ui.message(4), QStringLiteral("Passwort ungültig"));
        QCOMPARE(ui.passwordBoxes, 11);
        // The archive import leaves nothing behind in the vault's import folder.
        QVERIFY(QDir(vaultRoot() + QStringLiteral("import")).isEmpty());
    }

    // Working copies whose changes never reached the vault are offered after
    // the login: "wiederherstellen" (Yes) writes them back, "verwerfen" (No)
    // deletes them, Cancel leaves them for the next time.
    void keptCopiesAreOfferedAfterTheLogin() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        select(*w, QStringLiteral("Notizen.txt"));
        const QString storage = fileList(*w).currentEntry()->storageName;
        const QString vaultFile = vaultRoot() + storage;
        // Builds what an ended session leaves: an Open edit folder in the per-user working folder
        // with an origin record (vault root, storage name, shown name and the copy's stamp when it
        // held "Stand vorher"), then new content in the copy.
        const auto keep = [&](const QByteArray& content) {
            const auto work = openPrivateFolder(w->session().perUserWorkFolder());
            TEditFolder folder(*work, TEditFolder::Kind::Open);
            const QString copy = folder.copyFolderPath() + QStringLiteral("Notizen.txt");
            writeFile(copy, "Stand vorher");
            folder.writeOrigin({vaultRoot(),
                                {},
                                storage,
                                QStringLiteral("Notizen.txt"),
                                platform::fileStamp(copy)});
            writeFile(copy, content);
            return copy;
        };
        const auto stored = [&] {
            return storedContent(vaultFile, kSamplePassword,
                                 dir->filePath(QStringLiteral("stored.txt")));
        };
        const QByteArray before = stored();
        const QString first = keep("wiederhergestellt");
        // The first login gets Cancel, which leaves the copy; the second gets Yes, which writes it
        // back; so exactly two questions, both naming the copy's path.
        for (const auto answer : {TUserInterface::Button::Cancel, TUserInterface::Button::Yes}) {
            w->logOut();
            ui.answers = {answer};
            login(*w, kSamplePassword);
        }
        QCOMPARE(ui.questions.size(), 2);
        QVERIFY(ui.question(0).contains(QStringLiteral("wiederherstellen")));
        QVERIFY(ui.question(0).contains(QDir::toNativeSeparators(first)));
        QCOMPARE(stored(), QByteArray("wiederhergestellt"));
        QVERIFY(!QFile::exists(first));

        // A second kept copy answered with No is deleted, and the stored content stays as the
        // first restore left it.
        const QString second = keep("verworfen");
        w->logOut();
        ui.answers = {TUserInterface::Button::No};
        login(*w, kSamplePassword);
        QVERIFY(!QFile::exists(second));
        QCOMPARE(stored(), QByteArray("wiederhergestellt"));
        // The stored note really changed from the sample's content.
        QVERIFY(before != stored());
        QVERIFY(ui.messages.isEmpty());
    }

    // The drag carries paths in a folder of its own in the per-user working
    // folder; the files are decrypted there when the target asks for the
    // data, not before, and removed when the drag ends without a drop.
    void dragDecryptsOnRequest() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        select(*w, QStringLiteral("Notizen.txt"));
        // The caller owns the mime data; its one path lies in the per-user working folder, but no
        // file is there yet.
        const std::unique_ptr<TStoredFilesMimeData> data(fileCommands(*w).dragData());
        QVERIFY(data);
        QCOMPARE(data->paths().size(), 1);
        const QString copy = data->paths().front();
        QVERIFY(copy.startsWith(w->session().perUserWorkFolder()));
        QVERIFY(copy.endsWith(QStringLiteral("/Notizen.txt")));
        QVERIFY(data->hasUrls());
        QVERIFY(!QFile::exists(copy));
        // urls() is the data request that decrypts: afterwards the copy exists with the note's 29
        // plain bytes.
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(copy)});
        QCOMPARE(QFileInfo(copy).size(), qint64(29));
        // Ended without a drop, the decrypted copy is deleted at once.
        fileCommands(*w).dragEnded(data.get(), false);
        QVERIFY(!QFile::exists(copy));

        // A dropped drag's files that the target left go at exit.
        const std::unique_ptr<TStoredFilesMimeData> dropped(fileCommands(*w).dragData());
        QVERIFY(dropped->hasUrls());
        (void)dropped->urls();
        fileCommands(*w).dragEnded(dropped.get(), true);
        QVERIFY(QFile::exists(dropped->paths().front()));
        w.reset();
        QVERIFY(!QFile::exists(dropped->paths().front()));
    }

    // The target asks for a drag's files while other events run: an
    // operation that holds the window then keeps them back, and the files
    // never come from a folder other than the one the drag started in.
    void dragDataWaitsForTheWindowAndItsFolder() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        select(*w, QStringLiteral("Notizen.txt"));
        // The busy state is a child of the window; the test finds it by type, not by name.
        auto* busy = w->findChild<TBusyState*>();
        QVERIFY(busy);
        const std::unique_ptr<TStoredFilesMimeData> held(fileCommands(*w).dragData());
        {
            // THold keeps the window busy for its scope; a data request in that time writes no
            // file and shows one message.
            const TBusyState::THold hold(*busy);
            (void)held->urls();
        }
        QVERIFY(!QFile::exists(held->paths().front()));
        QCOMPARE(ui.messages,
                 QStringList{QStringLiteral(
                     "Die Dateien können erst nach dem laufenden Vorgang gezogen werden.")});
        ui.messages.clear();

        // The drag is made at the root; the folder changes before the data request, which is then
        // refused instead of reading from Fotos.
        const std::unique_ptr<TStoredFilesMimeData> moved(fileCommands(*w).dragData());
        select(*w, QStringLiteral("Fotos"));
        doubleClickCurrent(*w);
        (void)moved->urls();
        QVERIFY(!QFile::exists(moved->paths().front()));
        QCOMPARE(ui.messages,
                 QStringList{QStringLiteral("Der Ordner wurde während des Ziehens gewechselt.")});
        // A refused request leaves the window not busy.
        QVERIFY(!busy->busy());
    }

    void logoutKeepsTheFolder() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        select(*w, QStringLiteral("Fotos"));
        doubleClickCurrent(*w);
        w->logOut();
        QCOMPARE(currentPage(*w), QStringLiteral("loginPage"));
        // The logout empties the list and the password box.
        QVERIFY(listCaptions(*w).isEmpty());
        QCOMPARE(passwordEdit(*w)->text(), QString());
        // Another password: same folder, whose content does not show.
        login(*w, QStringLiteral("anders123"));
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: Fotos/"));
        // The other password opens the same folder, showing only the parent entry.
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("...")});
    }

    void settingsPageAndConfigSwitch() {
        auto w = makeWindow(false);
        // Without "-config" the settings group stays hidden.
        QVERIFY(control<QGroupBox>(*w, QStringLiteral("settingsGroup"))->isHidden());
        showSettings(*w);
        QCOMPARE(currentPage(*w), QStringLiteral("settingsPage"));
        // A second trigger on the settings page must not make that page the one to return to, so
        // Back still leads to the login page.
        showSettings(*w); // again: the page to return to is kept
        QTest::mouseClick(button(*w, QStringLiteral("backButton")), Qt::LeftButton);
        QCOMPARE(currentPage(*w), QStringLiteral("loginPage"));

        // "-CONFIG" in upper case also shows the group, so the option is matched without case.
        auto c = makeWindow(false, {QStringLiteral("-CONFIG")});
        QVERIFY(!control<QGroupBox>(*c, QStringLiteral("settingsGroup"))->isHidden());
        QCOMPARE(checkBox(*c, QStringLiteral("askToDeleteSourcesCheck"))->text(),
                 QStringLiteral("Nachfragen, ob import. Datei aus dem Quellverzeichnis gelöscht "
                                "werden soll?"));
        // Adding passwords is possible only while fixed passwords are switched on.
        QVERIFY(!button(*c, QStringLiteral("addPasswordButton"))->isEnabled());
        showSettings(*c);
        checkBox(*c, QStringLiteral("fixedPasswordsCheck"))->click();
        QVERIFY(button(*c, QStringLiteral("addPasswordButton"))->isEnabled());
        checkBox(*c, QStringLiteral("askToDeleteSourcesCheck"))->click();
        // The settings file holds one ANSI string; after the two clicks it lists both options,
        // each with a bool type and its value, separated as shown.
        auto stream = memoryStreamFromFile(vaultRoot() + QStringLiteral("setting"));
        QByteArray text;
        readAnsiString(*stream, text);
        QCOMPARE(text, QByteArray("fixedpasswords:-:bool:-:tttt?filedelete:-:bool:-:tttt?"));
    }

    void errorsAreShownAndTheProgramGoesOn() {
        auto w = makeWindow(false, {QStringLiteral("-config")});
        showSettings(*w);
        checkBox(*w, QStringLiteral("fixedPasswordsCheck"))->click();
        // The root now lies in a folder that does not exist, so storing the new password cannot
        // create its file.
        w->session().vault().setRoot(dir->filePath(QStringLiteral("gone/[hortbox]/")));
        ui.inputs = {QStringLiteral("Geheim123")};
        button(*w, QStringLiteral("addPasswordButton"))->click();
        // The error reaches the general handler as one message, and the program stays on the
        // settings page.
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY2(ui.message().contains(QStringLiteral("kann nicht erstellt werden")),
                 qPrintable(ui.message()));
        QCOMPARE(currentPage(*w), QStringLiteral("settingsPage"));
    }

    void newPasswordThroughTheInputBox() {
        auto w = makeWindow(false, {QStringLiteral("-config")});
        showSettings(*w);
        checkBox(*w, QStringLiteral("fixedPasswordsCheck"))->click();
        // Inputs are trimmed: " abc " is three characters and too short; nullopt is a cancelled
        // box and shows nothing; " Geheim123 " is added without its spaces.
        ui.inputs = {QStringLiteral(" abc "), std::nullopt, QStringLiteral(" Geheim123 ")};
        for (int i = 0; i < 3; ++i)
            button(*w, QStringLiteral("addPasswordButton"))->click();
        const QString asked = QStringLiteral(
            "Kennwort hinzufügen / Geben Sie ein Kennwort ein, dass von Tresorix akzeptiert "
            "werden soll");
        // All three clicks opened the same input box.
        QCOMPARE(ui.dialogs, QStringList(3, asked));
        QCOMPARE(ui.messages, (QStringList{QStringLiteral("Kennwort zu kurz"),
                                           QStringLiteral("Kennwort wurde hinzugefügt")}));
        ui.messages.clear();
        login(*w, QStringLiteral("Anders123"));
        // With fixed passwords on, only the added password opens the list.
        QCOMPARE(ui.messages, QStringList{QStringLiteral("Kennwort wird nicht akzeptiert!")});
        login(*w, QStringLiteral("Geheim123"));
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
    }

    void folderChooserMovesTheVault() {
        auto w = makeWindow(false, {QStringLiteral("-config")});
        // The check enables the folder chooser for the vault path.
        checkBox(*w, QStringLiteral("vaultPathCheck"))->click();
        QVERIFY(button(*w, QStringLiteral("chooseVaultPathButton"))->isEnabled());
        const QString setting = vaultRoot() + QStringLiteral("setting");
        // Reads the raw settings file, or a marker text if it cannot be opened, so a missing file
        // also compares unequal.
        const auto stored = [&setting] {
            QFile f(setting);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        };
        const QByteArray before = stored();
        const QString polish = dir->filePath(QStringLiteral("Łódź"));
        const QString data = dir->filePath(QStringLiteral("Daten"));
        // Three folder dialog answers in turn: cancel, a folder with Polish letters, and an
        // ordinary folder.
        ui.folderChoices = {std::nullopt, polish, data};
        // Cancelling leaves the vault root and the edit as they were, with no message.
        button(*w, QStringLiteral("chooseVaultPathButton"))->click(); // cancelled
        QCOMPARE(w->session().vault().root(), vaultRoot());
        QCOMPARE(control<QLineEdit>(*w, QStringLiteral("vaultPathEdit"))->text(), vaultRoot());
        QVERIFY(ui.messages.isEmpty());

        // A path the settings file cannot hold: the general handler shows why,
        // and nothing changes.
        button(*w, QStringLiteral("chooseVaultPathButton"))->click();
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY2(ui.message().contains(QDir::toNativeSeparators(polish)), qPrintable(ui.message()));
        QCOMPARE(w->session().vault().root(), vaultRoot());
        QCOMPARE(control<QLineEdit>(*w, QStringLiteral("vaultPathEdit"))->text(), vaultRoot());
        QCOMPARE(stored(), before);

        button(*w, QStringLiteral("chooseVaultPathButton"))->click();
        QCOMPARE(ui.dialogs, QStringList(3, QStringLiteral("Verzeichnis auswählen")));
        // The vault root becomes the chosen folder plus "/[hortbox]/", while the edit shows the
        // chosen folder alone.
        QCOMPARE(w->session().vault().root(), data + QStringLiteral("/[hortbox]/"));
        QCOMPARE(control<QLineEdit>(*w, QStringLiteral("vaultPathEdit"))->text(), data);
        // Still one message, the one from the Polish path.
        QCOMPARE(ui.messages.size(), 1);
    }

    void commandLineFilesAfterTheFirstSuccessfulLogin() {
        writeFile(dir->filePath(QStringLiteral("in/brief.txt")), "Hallo");
        auto w = makeWindow(false, {dir->filePath(QStringLiteral("in/brief.txt"))});
        // "abc" is too short, so the queued file is not imported and no lookup table is created.
        login(*w, QStringLiteral("abc")); // refused: nothing imported
        QVERIFY(!QFile::exists(vaultRoot() + QStringLiteral("lookup")));
        login(*w, QStringLiteral("geheim"));
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("brief.txt")});
        // The successful login imports the queued file and empties the queue.
        QVERIFY(w->session().queuedFiles().isEmpty());
        w->logOut();
        // A second login imports nothing more, and no replace question is asked.
        login(*w, QStringLiteral("geheim")); // only once
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("brief.txt")});
        QVERIFY(ui.questions.isEmpty());
    }

    // A drop from a file manager: the local URLs become paths and are
    // imported, other URLs are passed over; while an import runs the list
    // takes neither the drag nor the drop.
    void dropOnTheList() {
        const QString a = dir->filePath(QStringLiteral("in/a.txt"));
        const QString tree = dir->filePath(QStringLiteral("in/X"));
        const QString late = dir->filePath(QStringLiteral("in/spät.txt"));
        writeFile(a, "a");
        writeFile(tree + QStringLiteral("/b.txt"), "b");
        writeFile(late, "spät");
        const QString queued = dir->filePath(QStringLiteral("queued/q.txt"));
        // The queued file gives login an import to run while the timer tries its drop.
        writeFile(queued, "q");
        auto w = makeWindow(false, {queued});
        TDropResult duringImport{true, true};
        // The drop tried during the import is refused at drag enter and at drop, and "spät.txt"
        // never enters the vault.
        QTimer::singleShot(0, w.get(), [&] {
            QVERIFY(fileListPage(*w).busy());
            duringImport = dropUrls(*w, {QUrl::fromLocalFile(late)});
        });
        login(*w, QStringLiteral("geheim"));
        QVERIFY(!duringImport.enterAccepted);
        QVERIFY(!duringImport.dropAccepted);
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("q.txt")});

        // Web and FTP URLs are passed over; the local file and the local folder are imported.
        const TDropResult taken = dropUrls(
            *w, {QUrl(QStringLiteral("https://example.org/web.txt")), QUrl::fromLocalFile(a),
                 QUrl(QStringLiteral("ftp://example.org/x.txt")), QUrl::fromLocalFile(tree)});
        QVERIFY(taken.enterAccepted);
        QVERIFY(taken.dropAccepted);
        QCOMPARE(listCaptions(*w), (QStringList{QStringLiteral("X"), QStringLiteral("a.txt"),
                                                QStringLiteral("q.txt")}));
        // Two files: a.txt and X/b.txt inside the folder.
        QCOMPARE(labelText(*w, QStringLiteral("overallProgressLabel")),
                 QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 2"));

        // Nothing local: nothing imported, nothing asked.
        const QByteArray table = readAll(vaultRoot() + QStringLiteral("lookup"));
        // With no local URL, the lookup table and the list stay as they were, and nothing is
        // asked.
        dropUrls(*w, {QUrl(QStringLiteral("https://example.org/spät.txt"))});
        QCOMPARE(readAll(vaultRoot() + QStringLiteral("lookup")), table);
        QCOMPARE(listCaptions(*w).size(), 3);
        QVERIFY(ui.messages.isEmpty() && ui.questions.isEmpty());
    }

    // A long operation other than an import (here a folder export, which
    // lets events through at each block it decrypts) holds the window busy:
    // the list, a drop, the import buttons, the logout and a second start's
    // files wait for its end; then all is back, and the handed-over file is
    // in the folder shown, not in the one exported.
    void longOperationsHoldTheWindowBusy() {
        const QString late = dir->filePath(QStringLiteral("in/spät.txt"));
        const QString handed = dir->filePath(QStringLiteral("in/übergeben.txt"));
        writeFile(late, "spät");
        writeFile(handed, "übergeben");
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        QAction* logout = control<QAction>(*w, QStringLiteral("logoutAction"));
        QPushButton* importFiles = button(*w, QStringLiteral("importFilesButton"));
        QPushButton* importFolder = button(*w, QStringLiteral("importFolderButton"));
        const QByteArray table = readAll(vaultRoot() + QStringLiteral("lookup"));
        bool ranDuringExport = false;
        bool listEnabled = true, buttonsEnabled = true, logoutEnabled = true;
        TDropResult duringExport{true, true};
        QString pageAfterLogout;
        // The folder export lets events through per block, so this zero-delay timer runs in the
        // middle of it and records the state the window is in.
        QTimer::singleShot(0, w.get(), [&] {
            ranDuringExport = fileListPage(*w).busy();
            listEnabled = fileList(*w).isEnabled();
            buttonsEnabled = importFiles->isEnabled() || importFolder->isEnabled();
            logoutEnabled = logout->isEnabled();
            duringExport = dropUrls(*w, {QUrl::fromLocalFile(late)});
            ui.fileChoices = {{late}};
            importFiles->click();
            // A file handed over as a second start would, while the export runs.
            w->receiveFiles({handed});
            // The logout is ignored during the export; the page stays on the list.
            w->logOut();
            pageAfterLogout = currentPage(*w);
        });
        select(*w, QStringLiteral("Fotos"));
        ui.folderChoices = {dir->filePath(QStringLiteral("aus"))};
        chooseMenuItem(*w, QStringLiteral("Ordner exportieren"));
        QVERIFY(ranDuringExport);
        QVERIFY(!listEnabled);
        QVERIFY(!buttonsEnabled);
        QVERIFY(!logoutEnabled);
        QVERIFY(!duringExport.enterAccepted && !duringExport.dropAccepted);
        QCOMPARE(pageAfterLogout, QStringLiteral("fileListPage"));
        // The one file choice is still queued: the import click never opened the file dialog.
        QCOMPARE(ui.fileChoices.size(), std::size_t(1)); // the import did not even ask
        QVERIFY(QFile::exists(dir->filePath(QStringLiteral("aus/Fotos/groß.dat"))));
        // The table is unchanged at this point: neither the dropped nor the clicked file went in.
        QCOMPARE(readAll(vaultRoot() + QStringLiteral("lookup")), table);

        // Afterwards: everything on again, the handed-over file in at the root.
        QVERIFY(!fileListPage(*w).busy());
        QVERIFY(fileList(*w).isEnabled() && importFiles->isEnabled() && importFolder->isEnabled());
        QVERIFY(logout->isEnabled());
        // The handed-over file is imported after the export; QTRY_VERIFY waits for it.
        QTRY_VERIFY(listCaptions(*w).contains(QStringLiteral("übergeben.txt")));
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: "));
        // Only the handed file is imported; the drop and the clicked import left nothing to catch
        // up on.
        QVERIFY(!listCaptions(*w).contains(QStringLiteral("spät.txt")));
        // The export's own message alone.
        QCOMPARE(ui.messages,
                 QStringList{QStringLiteral("1 Datei exportiert nach:\n") +
                             QDir::toNativeSeparators(dir->filePath(QStringLiteral("aus/Fotos")))});
    }

    // The delete of a tree and a paste hold the window busy for their time,
    // once each, and let it go afterwards.
    void deleteAndPasteHoldTheWindowBusy() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        auto* busy = w->findChild<TBusyState*>();
        QVERIFY(busy);
        // The spy records each busyChanged signal with its new value.
        QSignalSpy spy(busy, &TBusyState::busyChanged);
        // True only for exactly one hold: a true signal, then a false one, the window no longer
        // busy and the list enabled; the spy is cleared for the next check.
        const auto heldOnce = [&] {
            const bool held = spy.size() == 2 && spy.at(0).at(0).toBool() &&
                              !spy.at(1).at(0).toBool() && !busy->busy() &&
                              fileList(*w).isEnabled();
            spy.clear();
            return held;
        };
        select(*w, QStringLiteral("Notizen.txt"));
        // Ctrl+X marks the note to move; since the spy expects only the paste's two signals, the
        // cut itself does not hold the window.
        QTest::keyClick(detailsView(*w), Qt::Key_X, Qt::ControlModifier);
        select(*w, QStringLiteral("Fotos"));
        doubleClickCurrent(*w);
        // Ctrl+V in Fotos moves the note there.
        QTest::keyClick(detailsView(*w), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(listCaptions(*w).contains(QStringLiteral("Notizen.txt")));
        QVERIFY(heldOnce());

        goUp(*w);
        select(*w, QStringLiteral("Fotos"));
        ui.answers = {TUserInterface::Button::Yes};
        // With Yes the folder goes with everything in it, the moved note included, leaving
        // leer.bin and unknown.
        chooseMenuItem(*w, QStringLiteral("Ordner löschen"));
        QCOMPARE(listCaptions(*w),
                 (QStringList{QStringLiteral("leer.bin"), QStringLiteral("unknown")}));
        QVERIFY(heldOnce());
    }

    // The info band shows what the list shows: after a rename, a delete and
    // a change of folder no entry of before is named; the path is the folder's.
    void infoBandFollowsTheList() {
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        const auto band = [&] {
            return QStringList{labelText(*w, QStringLiteral("entryNameLabel")),
                               labelText(*w, QStringLiteral("entrySizeLabel"))};
        };
        select(*w, QStringLiteral("Notizen.txt"));
        QCOMPARE(band(), (QStringList{QStringLiteral("Notizen.txt"), QStringLiteral("36 Bytes")}));
        ui.inputs = {QStringLiteral("Neu.txt")};
        // The renamed entry is in the list, but the band names no entry.
        chooseMenuItem(*w, QStringLiteral("Umbenennen"));
        QVERIFY(listCaptions(*w).contains(QStringLiteral("Neu.txt")));
        QCOMPARE(band(), (QStringList{QString(), QString()}));

        select(*w, QStringLiteral("leer.bin"));
        ui.answers = {TUserInterface::Button::Yes};
        // Delete key with Yes removes the file; the band is empty again.
        QTest::keyClick(detailsView(*w), Qt::Key_Delete);
        QVERIFY(!listCaptions(*w).contains(QStringLiteral("leer.bin")));
        QCOMPARE(band(), (QStringList{QString(), QString()}));

        select(*w, QStringLiteral("Fotos"));
        doubleClickCurrent(*w);
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: Fotos/"));
        QCOMPARE(band(), (QStringList{QString(), QString()}));
        // goUp after a selection in Fotos leaves the band empty at the root.
        select(*w, QStringLiteral("groß.dat"));
        goUp(*w);
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: "));
        QCOMPARE(band(), (QStringList{QString(), QString()}));

        w->logOut();
        // After a logout all three labels are empty.
        for (const char* name : {"pathLabel", "entryNameLabel", "entrySizeLabel"})
            QCOMPARE(labelText(*w, QLatin1String(name)), QString());
    }

    // The bars start each operation empty and are empty on the login page
    // after a logout; their texts stay centred over them at any width.
    void progressBarsShowOnlyTheRunningOperation() {
        writeFile(dir->filePath(QStringLiteral("in/a.txt")), "a");
        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        auto* copyBar = control<QProgressBar>(*w, QStringLiteral("copyProgressBar"));
        auto* overallBar = control<QProgressBar>(*w, QStringLiteral("overallProgressBar"));
        auto* copyLabel = control<QLabel>(*w, QStringLiteral("copyProgressLabel"));
        auto* overallLabel = control<QLabel>(*w, QStringLiteral("overallProgressLabel"));
        // Importing one file sets the overall label to a count of one.
        dropFiles(*w, {dir->filePath(QStringLiteral("in/a.txt"))});
        QCOMPARE(overallLabel->text(),
                 QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 1"));

        // A delete reports no progress: nothing of the import stays.
        select(*w, QStringLiteral("a.txt"));
        ui.answers = {TUserInterface::Button::Yes};
        // The delete reports no progress, so label and bar are reset rather than showing the
        // import's count.
        QTest::keyClick(detailsView(*w), Qt::Key_Delete);
        QVERIFY(!listCaptions(*w).contains(QStringLiteral("a.txt")));
        QCOMPARE(overallLabel->text(), QString());
        QCOMPARE(overallBar->value(), 0);

        select(*w, QStringLiteral("Fotos"));
        ui.folderChoices = {dir->filePath(QStringLiteral("aus"))};
        // The folder export fills the copy label.
        chooseMenuItem(*w, QStringLiteral("Ordner exportieren"));
        QVERIFY(!copyLabel->text().isEmpty());
        // At both widths the copy bar spans the window, and each label covers its bar exactly, so
        // its text stays centred.
        for (int width : {900, 520}) {
            w->resize(width, w->height());
            QTRY_COMPARE(copyBar->width(), w->width());
            QTRY_COMPARE(copyLabel->geometry(), copyBar->rect());
            QCOMPARE(overallLabel->geometry(), overallBar->rect());
        }

        w->logOut();
        QCOMPARE(currentPage(*w), QStringLiteral("loginPage"));
        // After the logout both bars are at zero and both labels are empty.
        for (QProgressBar* bar : {copyBar, overallBar})
            QCOMPARE(bar->value(), 0);
        for (QLabel* label : {copyLabel, overallLabel})
            QCOMPARE(label->text(), QString());
    }

    void droppedFolderTreeAppearsInTheList() {
        writeFile(dir->filePath(QStringLiteral("in/X/a.txt")), "a");
        writeFile(dir->filePath(QStringLiteral("in/X/S/b.txt")), "b");
        auto w = makeWindow(false);
        login(*w, QStringLiteral("geheim"));
        dropFiles(*w, {dir->filePath(QStringLiteral("in/X"))});
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("X")});
        // Two files in the dropped tree: X/a.txt and X/S/b.txt.
        QCOMPARE(labelText(*w, QStringLiteral("overallProgressLabel")),
                 QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 2"));
        QVERIFY(fileList(*w).isEnabled());
        select(*w, QStringLiteral("X"));
        doubleClickCurrent(*w);
        // Inside X the subfolder S comes before a.txt.
        QCOMPARE(listCaptions(*w), (QStringList{QStringLiteral("..."), QStringLiteral("S"),
                                                QStringLiteral("a.txt")}));
    }

    void importButtonWithThreeFiles() {
        for (const char* n : {"a", "b", "c"})
            writeFile(dir->filePath(QStringLiteral("in/%1.txt").arg(QLatin1String(n))), "x");
        auto w = makeWindow(false);
        login(*w, QStringLiteral("geheim"));
        // One file dialog answer holding three paths.
        ui.fileChoices = {{dir->filePath(QStringLiteral("in/a.txt")),
                           dir->filePath(QStringLiteral("in/b.txt")),
                           dir->filePath(QStringLiteral("in/c.txt"))}};
        QTest::mouseClick(button(*w, QStringLiteral("importFilesButton")), Qt::LeftButton);
        QCOMPARE(listCaptions(*w).size(), 3);
        QCOMPARE(labelText(*w, QStringLiteral("overallProgressLabel")),
                 QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 3"));
        QCOMPARE(labelText(*w, QStringLiteral("copyProgressLabel")),
                 QStringLiteral("Verschlüsseln und Kopieren 100%"));
        QVERIFY(button(*w, QStringLiteral("importFilesButton"))->isEnabled());
    }

    // The replace question through the window: Yes, All and Cancel.
    void replaceQuestionThroughTheWindow_data() {
        // Columns: the answers given in turn, the number of questions expected and the content of
        // a.txt and b.txt afterwards.
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("aAfter");
        QTest::addColumn<QString>("bAfter");
        const int yes = int(TUserInterface::Button::Yes), all = int(TUserInterface::Button::All),
                  cancel = int(TUserInterface::Button::Cancel);
        // Yes, Yes answers each file and replaces both; All answers once for both; Cancel stops at
        // the first question and keeps both.
        QTest::newRow("Yes, Yes") << QList<int>{yes, yes} << 2 << "A2"
                                  << "B2";
        QTest::newRow("All") << QList<int>{all} << 1 << "A2"
                             << "B2";
        QTest::newRow("Cancel") << QList<int>{cancel} << 1 << "A1"
                                << "B1";
    }
    void replaceQuestionThroughTheWindow() {
        QFETCH(QList<int>, answers);
        QFETCH(int, questions);
        QFETCH(QString, aAfter);
        QFETCH(QString, bAfter);
        writeFile(dir->filePath(QStringLiteral("1/a.txt")), "A1");
        writeFile(dir->filePath(QStringLiteral("1/b.txt")), "B1");
        writeFile(dir->filePath(QStringLiteral("2/a.txt")), "A2");
        writeFile(dir->filePath(QStringLiteral("2/b.txt")), "B2");
        auto w = makeWindow(false);
        login(*w, QStringLiteral("geheim"));
        ui.fileChoices = {
            {dir->filePath(QStringLiteral("1/a.txt")), dir->filePath(QStringLiteral("1/b.txt"))},
            {dir->filePath(QStringLiteral("2/a.txt")), dir->filePath(QStringLiteral("2/b.txt"))}};
        // The first import stores A1 and B1 without any question.
        button(*w, QStringLiteral("importFilesButton"))->click();
        for (int a : answers)
            ui.answers.push_back(TUserInterface::Button(a));
        // The second import asks before replacing each file already in the folder.
        button(*w, QStringLiteral("importFilesButton"))->click();
        QCOMPARE(ui.questions.size(), questions);
        QCOMPARE(ui.question(),
                 QStringLiteral("a.txt: Diese Datei im Sicherungscontainer ersetzen?"));
        // The list still holds two entries: replacing adds none.
        QCOMPARE(listCaptions(*w), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        // What is stored now, read back through the vault.
        TVault& v = w->session().vault();
        for (const auto& [name, expected] : {std::pair{QStringLiteral("a.txt"), aAfter},
                                             std::pair{QStringLiteral("b.txt"), bAfter}}) {
            const QString out = dir->filePath(QStringLiteral("check.bin"));
            // exportVaultFile decrypts the stored file of that name into check.bin, whose bytes
            // are compared as Latin-1 text.
            v.exportVaultFile(v.currentFolderPath() + v.storageNameOf(name), out);
            QFile f(out);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromLatin1(f.readAll()), expected);
        }
    }

    void deleteQuestionAndCancelledFolderDialog() {
        writeFile(dir->filePath(QStringLiteral("in/a.txt")), "a");
        writeFile(dir->filePath(QStringLiteral("in/b.txt")), "b");
        auto w = makeWindow(false, {QStringLiteral("-config")});
        // The delete question is switched on before the login.
        checkBox(*w, QStringLiteral("askToDeleteSourcesCheck"))->click();
        login(*w, QStringLiteral("geheim"));
        ui.fileChoices = {
            {dir->filePath(QStringLiteral("in/a.txt")), dir->filePath(QStringLiteral("in/b.txt"))}};
        ui.answers = {TUserInterface::Button::Yes};
        button(*w, QStringLiteral("importFilesButton"))->click();
        // One question for both sources; Yes deletes them.
        QCOMPARE(ui.questions, QStringList{QStringLiteral("Original Datei(en) löschen?")});
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("in/a.txt"))));
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("in/b.txt"))));

        // A cancelled folder dialog still ends as an import of zero files and leaves nothing
        // queued.
        ui.folderChoices = {std::nullopt};
        button(*w, QStringLiteral("importFolderButton"))->click();
        QCOMPARE(labelText(*w, QStringLiteral("overallProgressLabel")),
                 QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 0"));
        QCOMPARE(w->session().queuedFiles().size(), 0);
    }

    // A source that cannot be read (another program holds it) ends the run:
    // the general error handler shows the error's text, the files before it
    // stay stored, and no table line points at nothing.
    void unreadableSourceEndsTheRun() {
        for (const char* n : {"a", "locked", "c"})
            writeFile(dir->filePath(QStringLiteral("in/%1.txt").arg(QLatin1String(n))), "x");
        QString reason;
        // holder keeps locked.txt open until the test ends, so the import cannot read it.
        auto holder = platform::TRawFile::open(dir->filePath(QStringLiteral("in/locked.txt")),
                                               platform::TRawFile::Mode::ReadExisting,
                                               platform::TRawFile::Permissions::Normal, &reason);
        QVERIFY(holder);
        auto w = makeWindow(false);
        login(*w, QStringLiteral("geheim"));
        ui.fileChoices = {{dir->filePath(QStringLiteral("in/a.txt")),
                           dir->filePath(QStringLiteral("in/locked.txt")),
                           dir->filePath(QStringLiteral("in/c.txt"))}};
        button(*w, QStringLiteral("importFilesButton"))->click();
        // One message from the general handler naming the file that cannot be opened.
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY2(ui.message().contains(QStringLiteral("locked.txt kann nicht geöffnet werden")),
                 qPrintable(ui.message()));
        // showFolder reloads the list from the vault: only a.txt, as the run stopped before c.txt.
        fileListPage(*w).showFolder();
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("a.txt")});
        // The table holds one line, for a.txt, and none for the file that failed.
        QCOMPARE(w->session().vault().lookup().count(), 1);
        QVERIFY(fileList(*w).isEnabled() &&
                button(*w, QStringLiteral("importFilesButton"))->isEnabled());
    }

    // A second start without "other" ends at once with status 0; with it, it runs.
    void singleInstance() {
        // path.txt is written in the test's current directory, the working directory each start
        // below uses.
        writeFile(QStringLiteral("path.txt"), dir->filePath(QStringLiteral("parent")).toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir->path());
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tresorix.start.info=true"));
        // Each call starts a new copy of the program with the same environment and working
        // directory.
        auto start = [&] {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->setWorkingDirectory(QDir::currentPath());
            p->start(QStringLiteral(TRESORIX_GUI_PATH), {});
            return p;
        };
        auto first = start();
        QVERIFY(first->waitForStarted());
        // Up once its mailbox listens beside the guard.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath(QStringLiteral("Tresorix.sock"))),
                                 30000);
        QCOMPARE(first->state(), QProcess::Running);
        auto second = start();
        // Without "other" the second copy ends within 10 seconds, normally and with status 0.
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        // With "other" in the working directory the third copy runs beside the first, up to its
        // window.
        writeFile(QStringLiteral("other"), "");
        auto third = start();
        QVERIFY(third->waitForStarted());
        QVERIFY(waitForWindow(*third).contains("window shown"));
        QCOMPARE(third->state(), QProcess::Running);
        // Both running copies are killed and reaped before the test ends.
        for (QProcess* p : {first.get(), third.get()}) {
            p->kill();
            p->waitForFinished();
        }
    }

    // What a crashed run left in the working folder and the import folder
    // goes at the next start; a working folder open to others is named and
    // not used.
    void leftoversGoAtStartAndForeignFoldersAreNamed() {
        {
            // The first window makes the working and vault folders, then is destroyed at the end
            // of its block.
            auto w = makeWindow(false); // makes the folders
        }
        // The per-user working folder lies under TEMP/tresorix/.
        const QString work = QString::fromLocal8Bit(qgetenv("TEMP")) + QStringLiteral("/tresorix/");
        writeFile(vaultRoot() + QStringLiteral("temp/brief.txt"), "klar");
        writeFile(vaultRoot() + QStringLiteral("import/eintrag.bin"), "klar");
        // The scratch folder of a killed archive import, its lock free.
        const QString scratch = vaultRoot() + QStringLiteral("import/archiv-Ab12Cd/");
        QVERIFY(QDir().mkpath(scratch + QStringLiteral("plain")));
        writeFile(scratch + QStringLiteral("in-use"), {});
        writeFile(scratch + QStringLiteral("plain/eintrag.bin"), "klar");
        {
            // The next window removes the temp and import leftovers and the scratch folder,
            // without a message.
            auto w = makeWindow(false);
            QVERIFY(!QFile::exists(vaultRoot() + QStringLiteral("temp/brief.txt")));
            QVERIFY(!QFile::exists(vaultRoot() + QStringLiteral("import/eintrag.bin")));
            QVERIFY(!QFileInfo::exists(scratch));
            QVERIFY(ui.messages.isEmpty());
        }
        // Opening the working folder to others: the next window names it in one message and leaves
        // its content, its archive folder too.
        QFile::setPermissions(work, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::WriteOther | QFileDevice::ExeOther);
        writeFile(work + QStringLiteral("fremd.txt"), "bleibt");
        QVERIFY(QDir().mkpath(work + QStringLiteral("archiv-Ef34Gh")));
        writeFile(work + QStringLiteral("archiv-Ef34Gh/in-use"), {});
        auto w = makeWindow(false);
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.message().contains(QDir::toNativeSeparators(QDir::cleanPath(work))));
        QVERIFY(QFile::exists(work + QStringLiteral("fremd.txt"))); // never emptied
        QVERIFY(QFile::exists(work + QStringLiteral("archiv-Ef34Gh/in-use")));
        // Permissions go back to owner only.
        QFile::setPermissions(work, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
    }

    // A second start with files while a first copy runs (here this test
    // process holds the guard and its mailbox) hands the files over and ends
    // once they are confirmed. A copy that ran beside it meanwhile (allowed
    // by "other") and went away has not taken the mailbox with it.
    void secondStartHandsItsFilesOver() {
        // The test process itself takes the guard and its mailbox in dir, so every started copy
        // sees a running copy.
        qputenv("XDG_RUNTIME_DIR", dir->path().toUtf8());
        const platform::TSingleInstanceGuard guard(QStringLiteral("Tresorix"));
        QVERIFY(guard.held());
        platform::TPathMailbox mailbox(guard);
        QVERIFY(mailbox.listening());
        QStringList received;
        // Collects what the mailbox delivers while the event loop runs.
        connect(&mailbox, &platform::TPathMailbox::pathsArrived, this,
                [&](const QStringList& paths) { received += paths; });

        const QString besideDir = dir->filePath(QStringLiteral("beside"));
        QDir().mkpath(besideDir);
        writeFile(besideDir + QStringLiteral("/other"), "");
        // This copy has "other" in its working directory and so runs beside the guard holder.
        auto beside = startProgram(besideDir, {});
        QVERIFY(beside->waitForStarted());
        // Up to its window, past the point where a mailbox would listen.
        const QByteArray besideSaid = waitForWindow(*beside);
        // Its log says its window is up without a mailbox listening, so the one this process holds
        // keeps working.
        QVERIFY2(besideSaid.contains("window shown, mailbox not listening"),
                 besideSaid.constData());
        QCOMPARE(beside->state(), QProcess::Running);
        beside->kill();
        beside->waitForFinished();

        const QString archive = dir->filePath(QStringLiteral("Übergabe.trx"));
        writeFile(archive, "PK");
        // The second start hands over an existing archive and a path that does not exist.
        auto second = startProgram(dir->filePath(QStringLiteral("second")),
                                   {archive, dir->filePath(QStringLiteral("gibt-es-nicht.txt"))});
        // The event loop runs meanwhile: the mailbox answers the second start.
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 30000);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // Only the existing archive arrives; the missing path never reaches the mailbox.
        QCOMPARE(received, QStringList{archive});
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // When the running copy does not take the files (here it holds the guard
    // but has no mailbox), the second start opens a window of its own.
    void undeliveredFilesOpenTheirOwnWindow() {
        qputenv("XDG_RUNTIME_DIR", dir->path().toUtf8());
        // The guard is held but no mailbox listens, so the second copy cannot hand over its file.
        const platform::TSingleInstanceGuard guard(QStringLiteral("Tresorix"));
        QVERIFY(guard.held());
        const QString file = dir->filePath(QStringLiteral("brief.txt"));
        writeFile(file, "Hallo");
        auto second = startProgram(dir->filePath(QStringLiteral("second")), {file});
        QVERIFY(second->waitForStarted());
        // It opens its own window instead of ending.
        QVERIFY(waitForWindow(*second).contains("window shown"));
        QCOMPARE(second->state(), QProcess::Running);
        second->kill();
        second->waitForFinished();
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // Files handed over reach a logged-in window at once, and a window on the
    // login page after its next login.
    void handedOverFilesAreImported() {
        writeFile(dir->filePath(QStringLiteral("in/a.txt")), "a");
        writeFile(dir->filePath(QStringLiteral("in/b.txt")), "b");
        auto w = makeWindow(false);
        // Before the login the file is queued: the list stays empty.
        w->receiveFiles({dir->filePath(QStringLiteral("in/a.txt"))});
        QVERIFY(listCaptions(*w).isEmpty());
        // The login imports the queued file.
        login(*w, QStringLiteral("geheim"));
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("a.txt")});
        // A logged-in window imports a handed file at once.
        w->receiveFiles({dir->filePath(QStringLiteral("in/b.txt"))});
        QCOMPARE(listCaptions(*w), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        // The title names the program and the vault folder "[hortbox]".
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("Tresorix – ")));
        QVERIFY(w->windowTitle().contains(QStringLiteral("[hortbox]")));
    }

    // "Als Ordner einbinden" mounts the vault under the runtime folder with
    // the names the list shows; logout and closing the window unmount it.
    void mountAsFolderUntilLogoutAndExit() {
        // Without /dev/fuse or fusermount3 the test fails on purpose, so a missing mount setup
        // does not pass unnoticed.
        if (!QFileInfo(QStringLiteral("/dev/fuse")).exists() ||
            QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
            QFAIL(
                "/dev/fuse or fusermount3 (package fuse3) is missing: the mount cannot be tested");
        const QString bin = dir->filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // A link to the CLI in a bin folder put first on PATH, so the window finds tresorix-cli
        // there.
        QVERIFY(
            QFile::link(QStringLiteral(TRESORIX_CLI_PATH), bin + QStringLiteral("/tresorix-cli")));
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
        // The mount point lies under this runtime folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->filePath(QStringLiteral("run"))));
        qputenv("TRESORIX_OPEN_WITH", "true"); // no file manager in the test
        // Restores PATH and unsets the open command when the test ends, even on failure.
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", oldPath);
            qunsetenv("TRESORIX_OPEN_WITH");
        });
        const QString point = dir->filePath(QStringLiteral("run/tresorix/[hortbox]"));

        auto w = makeWindow(true);
        login(*w, kSamplePassword);
        QPushButton* mountButton = button(*w, QStringLiteral("mountFolderButton"));
        QTest::mouseClick(mountButton, Qt::LeftButton);
        // After the click the point is a mount; on failure the recorded messages show why.
        QVERIFY2(isMountPoint(point), qPrintable(ui.messages.join(u'|')));
        QStringList shown = listCaptions(*w);
        shown.removeAll(QStringLiteral("..."));
        // Parent entry and the file without a table line are left out; the mounted folder must
        // show the same names.
        shown.removeAll(QStringLiteral("unknown")); // a file without a line has no name to show
        QStringList mounted =
            QDir(point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        shown.sort();
        mounted.sort();
        QCOMPARE(mounted.join(u'|'), shown.join(u'|'));
        auto* mountedLabel = w->findChild<QLabel*>(QStringLiteral("mountedLabel"));
        // The label showing the mount names "[hortbox]".
        QVERIFY(mountedLabel && mountedLabel->text().contains(QStringLiteral("[hortbox]")));

        w->logOut();
        // Logout unmounts and hides the label.
        QVERIFY(!isMountPoint(point));
        QVERIFY(!mountedLabel->isVisible());

        login(*w, kSamplePassword);
        QTest::mouseClick(mountButton, Qt::LeftButton);
        QVERIFY(isMountPoint(point));
        w.reset();
        // Destroying the window unmounts as well.
        QVERIFY(!isMountPoint(point));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainWindow.moc"
