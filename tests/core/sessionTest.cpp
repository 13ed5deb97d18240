/*
 * Tests for TSession: where it puts the vault root, how it reads and writes its settings record,
 * how it checks logins against the accepted password lines, and how it clears scratch and working
 * folders. The fixture builds a program folder and a separate work folder inside a temporary root,
 * and makes the work folder current. It also points TEMP and XDG_RUNTIME_DIR into that root, so
 * nothing the session derives from them leaves it. Each test builds a TSession over a scripted
 * user interface and calls start before anything else. Tests that start several sessions in a row
 * show what one session leaves on disk for the next.
 */
#include "app/session.h"
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "failingWrites.h"
#include "persist/codePage.h"
#include "persist/streamUnit.h"
#include "persist/textFile.h"
#include "platform/rawFile.h"
#include "scriptedUi.h"
#include "testSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace testsupport;

namespace {

// A program folder, a separate working directory (made current for the
// test) and the default vault root inside the program folder.
class SessionTest : public ::testing::Test {
protected:
    // ASSERT stops the test at once if the temporary root could not be made; every path below
    // lives inside it.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        programFolder = root.filePath(QStringLiteral("program"));
        workDir = root.filePath(QStringLiteral("work"));
        QDir().mkpath(programFolder);
        QDir().mkpath(workDir);
        // The old current folder is kept so TearDown can restore it. Making workDir current means
        // relative writes such as "path.txt" land there, where start finds them.
        oldCurrent = QDir::currentPath();
        QDir::setCurrent(workDir);
        // Both variables point at root/tmp, so any temporary or runtime folder the session builds
        // from them is removed with the root.
        qputenv("TEMP", root.filePath(QStringLiteral("tmp")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("tmp")).toUtf8());
    }
    // The variables are unset rather than restored; the current folder goes back first, before
    // root is deleted.
    void TearDown() override {
        QDir::setCurrent(oldCurrent);
        qunsetenv("TEMP");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    // The vault root start picks when nothing else is configured, with the trailing slash that
    // vault().root() returns.
    QString defaultRoot() const { return programFolder + QStringLiteral("/[hortbox]/"); }
    // Writes a "setting" file holding the given record text.
    static void writeSettings(const QString& vaultRoot, const QByteArray& record) {
        QDir().mkpath(vaultRoot);
        // The record is framed by writeAnsiString, the same way the tests build the expected
        // bytes, so whole files can be compared byte for byte.
        TMemoryStream s;
        writeAnsiString(s, record);
        writeFile(vaultRoot + QStringLiteral("setting"), s.bytes());
    }
    // The program path goes in front as the first argument, like argv[0], so a test lists only the
    // arguments it means.
    void start(TSession& session, QStringList args = {}) {
        args.prepend(programFolder + QStringLiteral("/tresorix"));
        session.start(programFolder, args);
    }

    // The temporary root is deleted with everything in it after each test.
    QTemporaryDir root;
    QString programFolder, workDir, oldCurrent;
    // Shared scripted interface; its messages list collects what the session shows to the user.
    TScriptedUserInterface ui;
};

} // namespace

// With no path.txt and no settings file, start creates the default root with its temp and import
// folders, keeps the settings group hidden and leaves fixed passwords off.
TEST_F(SessionTest, DefaultVaultRootIsCreatedWithTempAndImport) {
    TSession s(&ui);
    start(s);
    EXPECT_EQ(s.vault().root(), defaultRoot());
    EXPECT_TRUE(QFileInfo(defaultRoot() + QStringLiteral("temp")).isDir());
    EXPECT_TRUE(QFileInfo(defaultRoot() + QStringLiteral("import")).isDir());
    EXPECT_EQ(s.settings().vaultPathText, defaultRoot());
    EXPECT_FALSE(s.settingsGroupVisible());
    EXPECT_FALSE(s.settings().fixedPasswords);
    // The per-user work folder is a separate place from the vault's temp folder, named by the
    // program.
    EXPECT_TRUE(s.perUserWorkFolder().endsWith(QStringLiteral("/tresorix/")));
}

// An installed program (in a system folder: below /usr or /opt, or one the
// user does not own) keeps its vault in the user's data folder, even where
// it could write (as root it can write everywhere); a program in a folder
// of the user's own keeps its vault beside itself.
TEST_F(SessionTest, DefaultVaultOfAnInstalledProgram) {
    // XDG_DATA_HOME is redirected so the data parent is inside the root. The expected value is its
    // program subfolder with a trailing slash.
    const QString data = root.filePath(QStringLiteral("data"));
    qputenv("XDG_DATA_HOME", data.toUtf8());
    const QString dataParent = data + QStringLiteral("/tresorix/");
    const QString own = programFolder + QLatin1Char('/');
    const QString withVault = root.filePath(QStringLiteral("mitTresor"));
    // This folder already holds a vault folder and is owned by the user, so its own path is
    // expected back.
    QDir().mkpath(withVault + QStringLiteral("/[hortbox]"));
    const QString linkToUsr = root.filePath(QStringLiteral("bin-link"));
    // A link in the root pointing at /usr/bin must be treated like /usr/bin itself, so the check
    // has to look through links.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin"), linkToUsr));
    const struct {
        const char* what;
        QString programFolder, expected;
    } cases[] = {
        {"a folder that does not exist", root.filePath(QStringLiteral("usr/bin")), dataParent},
        {"/usr/bin", QStringLiteral("/usr/bin"), dataParent},
        {"a link to /usr/bin", linkToUsr, dataParent},
        {"the user's own folder", programFolder, own},
        {"the user's own folder with a vault", withVault, withVault + QLatin1Char('/')},
    };
    // SCOPED_TRACE puts the case text into any failure raised inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(defaultVaultParent(c.programFolder), c.expected);
    }
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(SessionTest, DefaultVaultOfAProgramInAFolderOfAnotherUser) {
    // Giving a folder to another user id needs root privileges, so other runs skip.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const QString data = root.filePath(QStringLiteral("data"));
    qputenv("XDG_DATA_HOME", data.toUtf8());
    const QString foreign = root.filePath(QStringLiteral("fremd"));
    QDir().mkpath(foreign + QStringLiteral("/[hortbox]")); // with a vault
    // Gives the folder to a user id other than the caller's.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 4242, 4242), 0);
    // Even with a vault inside it, a folder owned by someone else gives the data parent, not the
    // folder itself.
    EXPECT_EQ(defaultVaultParent(foreign), data + QStringLiteral("/tresorix/"));
    qunsetenv("XDG_DATA_HOME");
}

// path.txt in the current folder names the parent of the vault. Cases check trimming of CR LF,
// blanks and tabs, fallback to the default root, and three encodings of the same non-ASCII path.
TEST_F(SessionTest, PathTxtNamesTheVaultsParent) {
    const QString data = root.filePath(QStringLiteral("Data"));
    QDir().mkpath(data);
    const QString umlauts = root.filePath(QStringLiteral("Grüße"));
    QDir().mkpath(umlauts);
    const struct {
        const char* what;
        QByteArray content;
        QString expected;
    } cases[] = {
        {"one existing folder", (data + QStringLiteral("\r\n")).toUtf8(),
         data + QStringLiteral("/[hortbox]/")},
        {"surrounding blanks and a tab", ("  \t" + data + QStringLiteral("  \n")).toUtf8(),
         data + QStringLiteral("/[hortbox]/")},
        {"two non-empty lines", (data + QStringLiteral("\r\n") + data).toUtf8(), defaultRoot()},
        {"a folder that does not exist", QByteArray("/no/such/folder"), defaultRoot()},
        {"UTF-8 without a mark", umlauts.toUtf8(), umlauts + QStringLiteral("/[hortbox]/")},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + umlauts.toUtf8(),
         umlauts + QStringLiteral("/[hortbox]/")},
        {"Windows-1252", toCodePage(umlauts), umlauts + QStringLiteral("/[hortbox]/")},
    };
    // Each case overwrites path.txt and starts a fresh session, so no case sees another's state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(QStringLiteral("path.txt"), c.content);
        TSession s(&ui);
        start(s);
        EXPECT_EQ(s.vault().root(), c.expected);
    }
    // Blank text names the root folder of the file system (not created here).
    writeFile(QStringLiteral("path.txt"), "   \r\n");
    EXPECT_EQ(vaultRootFromPathFile(defaultRoot()), QStringLiteral("/[hortbox]/"));
}

// Existing files are queued in order, duplicates included; a folder and a missing file are
// dropped.
TEST_F(SessionTest, CommandLineQueueAndConfigSwitch) {
    writeFile(root.filePath(QStringLiteral("a.txt")), "a");
    QDir().mkpath(root.filePath(QStringLiteral("folder")));
    TSession s(&ui);
    start(s, {root.filePath(QStringLiteral("a.txt")), root.filePath(QStringLiteral("folder")),
              root.filePath(QStringLiteral("missing.txt")), root.filePath(QStringLiteral("a.txt")),
              QStringLiteral("x-CONFIGuration")});
    // a.txt was passed twice and appears twice in the queue.
    EXPECT_EQ(s.queuedFiles(), QStringList(2, root.filePath(QStringLiteral("a.txt"))));
    // "x-CONFIGuration" shows the settings group, so the match ignores case and allows text around
    // the word; plain "config" below is not enough.
    EXPECT_TRUE(s.settingsGroupVisible());

    TSession plain(&ui);
    start(plain, {QStringLiteral("config")});
    EXPECT_FALSE(plain.settingsGroupVisible());
}

TEST_F(SessionTest, SettingsAreReadAndTrueOnesWrittenAgainAtStart) {
    // Entries are "name:-:type:-:value?". "tttt" reads as true, and the unknown "other" entry must
    // survive the rewrite.
    const QByteArray record = "fixedpasswords:-:bool:-:tttt?usetemp:-:bool:-:tttt?other:-:int:-:7?";
    writeSettings(defaultRoot(), record);
    const QString setting = defaultRoot() + QStringLiteral("setting");
    {
        QFile f(setting);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Backdating the file to 2000 lets the test see that start writes it again, through a
        // newer modification time.
        f.setFileTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime);
    }
    TSession s(&ui);
    start(s);
    EXPECT_TRUE(s.settings().fixedPasswords);
    EXPECT_TRUE(s.settings().useTempFolder);
    // The per-user work folder is used because usetemp was true when start ran.
    EXPECT_TRUE(s.workCopiesInPerUserFolder());
    // Attributes missing from the record read as false.
    EXPECT_FALSE(s.settings().fileDelete);
    EXPECT_FALSE(s.settings().useThisPath);
    // Written again during start-up, with the same content (unknown attributes kept).
    EXPECT_GT(QFileInfo(setting).lastModified().date().year(), 2000);
    TMemoryStream expected;
    writeAnsiString(expected, record);
    // The rewritten file equals the original record, the unknown "other" entry included.
    EXPECT_EQ(readFile(setting), expected.bytes());

    // A change during the run is stored but does not move the working folder.
    s.setOption(TSession::Option::UseTempFolder, false);
    EXPECT_FALSE(s.settings().useTempFolder);
    EXPECT_TRUE(s.workCopiesInPerUserFolder());
    TSession again(&ui);
    start(again);
    // Only a new start picks up the changed setting.
    EXPECT_FALSE(again.workCopiesInPerUserFolder());
}

// The idle time before the window logs out by itself: the whole number
// "autolock" (minutes, 0 for never) after the record's other attributes,
// which stay byte for byte; a record without it, or with a value that is no
// such number, reads as 10 minutes.
TEST_F(SessionTest, AutoLockTimeIsReadWithItsDefaultAndStoredAfterTheOthers) {
    // Five attributes and no autolock entry; this record is reused below to check that appending
    // keeps it intact.
    const QByteArray five = "fixedpasswords:-:bool:-:ffff?filedelete:-:bool:-:tttt?usetemp:-:bool:"
                            "-:ffff?busethispath:-:bool:-:ffff?usethispath:-:string:-:/daten?";
    const struct {
        const char* record;
        int minutes;
    } cases[] = {
        {"", 10},
        {five.constData(), 10},
        {"autolock:-:int:-:0?", 0},
        {"filedelete:-:bool:-:ffff?autolock:-:int:-:30?", 30},
        {"autolock:-:int:-:-5?", 10},
        {"autolock:-:string:-:5?", 10},
        {"autolock:-:int:-:fünf?", 10},
    };
    for (const auto& c : cases) {
        writeSettings(defaultRoot(), QByteArray(c.record));
        TSession s(&ui);
        start(s);
        EXPECT_EQ(s.settings().autoLockMinutes, c.minutes) << c.record;
    }

    const QString setting = defaultRoot() + QStringLiteral("setting");
    writeSettings(defaultRoot(), five);
    TSession s(&ui);
    start(s);
    // The new entry is appended after the five existing attributes, which stay byte for byte.
    s.setAutoLockMinutes(5);
    TMemoryStream expected;
    writeAnsiString(expected, five + "autolock:-:int:-:5?");
    EXPECT_EQ(readFile(setting), expected.bytes());
    TSession again(&ui);
    start(again);
    // A fresh start reads back 5, and the other attributes are still intact.
    EXPECT_EQ(again.settings().autoLockMinutes, 5);
    EXPECT_TRUE(again.settings().fileDelete);
    EXPECT_EQ(again.settingsRecord().GetString(QStringLiteral("usethispath")),
              QStringLiteral("/daten"));
    // Storing 0 must read back as 0, not fall back to 10.
    again.setAutoLockMinutes(0);
    TSession third(&ui);
    start(third);
    EXPECT_EQ(third.settings().autoLockMinutes, 0);

    // A hand-written value of another type is replaced by the number.
    writeSettings(defaultRoot(), "autolock:-:string:-:5?filedelete:-:bool:-:tttt?");
    TSession typed(&ui);
    start(typed);
    typed.setAutoLockMinutes(60);
    TMemoryStream replaced;
    writeAnsiString(replaced, "filedelete:-:bool:-:tttt?autolock:-:int:-:60?");
    EXPECT_EQ(readFile(setting), replaced.bytes());
}

// A settings save that fails part-way or at the flush (a write layer that
// fails as a full disk does) leaves the old file byte for byte, and a
// settings file that is a named pipe is not waited on at start.
TEST_F(SessionTest, SettingsThatCannotBeWrittenOrReadLeaveTheOldFile) {
    // A record exists first, so a failed save has old bytes to keep.
    writeSettings(defaultRoot(), "filedelete:-:bool:-:tttt?");
    const QString setting = defaultRoot() + QStringLiteral("setting");
    const QByteArray before = readFile(setting);
    TSession s(&ui);
    start(s);
    // One round fails part-way through the write and one at the flush. Each TFailingWrites lasts
    // only for its loop body.
    for (const bool failingFlush : {false, true}) {
        TFailingWrites full(failingFlush ? 1 << 30 : 0, failingFlush);
        // The save reports the failure as EAppError instead of leaving a half-written file.
        EXPECT_THROW(s.setOption(TSession::Option::FixedPasswords, true), EAppError);
        EXPECT_EQ(readFile(setting), before);
    }
    // Hidden files are listed too, so a leftover temporary file from either failed save would show
    // up here.
    EXPECT_EQ(QDir(defaultRoot()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("setting")});

    ASSERT_TRUE(QFile::remove(setting));
    // With a named pipe and no writer, a blocking open would hang start; start must return and
    // read nothing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(setting).constData(), 0600), 0);
    TSession withPipe(&ui);
    start(withPipe); // returns at once; nothing can be read
    // Nothing was read, so the defaults apply.
    EXPECT_FALSE(withPipe.settings().fileDelete);
}

TEST_F(SessionTest, BrokenSettingsFileReadsAsEmpty) {
    // Three contents the reader cannot accept, the last an empty file; each must give an empty
    // record and default settings.
    const QByteArray cases[] = {QByteArray("\x05\x00"),
                                QByteArray("\xff\xff\xff\x7f"
                                           "abc",
                                           7),
                                QByteArray()};
    // The vault root is made again each round before the file is written; each round then checks
    // the defaults.
    for (const QByteArray& content : cases) {
        QDir().mkpath(defaultRoot());
        writeFile(defaultRoot() + QStringLiteral("setting"), content);
        TSession s(&ui);
        start(s);
        EXPECT_FALSE(s.settings().fixedPasswords);
        EXPECT_TRUE(s.settingsRecord().values.isEmpty());
    }
}

TEST_F(SessionTest, UseThisPathMovesTheSessionButNotTheSettings) {
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // The record points the session at elsewhere, while the old-style hash of "abcd" is written to
    // the default root's matching file.
    writeSettings(defaultRoot(), ("busethispath:-:bool:-:tttt?usethispath:-:string:-:" + elsewhere +
                                  QStringLiteral("?"))
                                     .toUtf8());
    writeFile(defaultRoot() + QStringLiteral("matching"),
              (hashPassword(QStringLiteral("abcd")) + "\r\n").toLatin1());
    TSession s(&ui);
    start(s);
    EXPECT_EQ(s.vault().root(), elsewhere + QStringLiteral("/[hortbox]/"));
    // Accepted lines are read from the default root even though the vault moved.
    EXPECT_EQ(s.acceptedPasswordHashes().size(), 1); // read from the default vault root
    // Moving the vault does not create its temp folder at the new place.
    EXPECT_FALSE(QFileInfo(elsewhere + QStringLiteral("/[hortbox]/temp")).exists());
    EXPECT_TRUE(s.settings().useThisPath);
    // An old line is replaced in the file it was read from.
    EXPECT_EQ(s.login(QStringLiteral("abcd")), TSession::LoginResult::LoggedIn);
    EXPECT_TRUE(readFile(defaultRoot() + QStringLiteral("matching")).startsWith("pbkdf2-sha256$"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/[hortbox]/matching")));
}

TEST_F(SessionTest, LoginRules) {
    // The hash is stored in upper case to check that old lines compare hex without regard to case.
    QDir().mkpath(defaultRoot());
    // An accepted hash in upper-case hex still accepts its password.
    writeFile(defaultRoot() + QStringLiteral("matching"),
              (hashPassword(QStringLiteral("Geheim123")).toUpper() + "\r\n").toLatin1());
    struct Case {
        const char* what;
        bool fixed;
        QString typed;
        TSession::LoginResult result;
        QString password;
        QString message;
    };
    // The typed text is trimmed before the length check, and at least four characters are needed.
    // The vault password is set to the trimmed text even when the login is refused, as each case's
    // password column shows.
    const Case cases[] = {
        {"four characters",
         false,
         QStringLiteral("abcd"),
         TSession::LoginResult::LoggedIn,
         QStringLiteral("abcd"),
         {}},
        {"three characters", false, QStringLiteral("abc"), TSession::LoginResult::TooShort,
         QStringLiteral("abc"), QStringLiteral("Kennwort zu kurz!")},
        {"trimmed",
         false,
         QStringLiteral("  abcd \t"),
         TSession::LoginResult::LoggedIn,
         QStringLiteral("abcd"),
         {}},
        {"four blanks",
         false,
         QStringLiteral("    "),
         TSession::LoginResult::TooShort,
         {},
         QStringLiteral("Kennwort zu kurz!")},
        {"fixed, accepted",
         true,
         QStringLiteral("Geheim123"),
         TSession::LoginResult::LoggedIn,
         QStringLiteral("Geheim123"),
         {}},
        {"fixed, not accepted", true, QStringLiteral("anders1"), TSession::LoginResult::NotAccepted,
         QStringLiteral("anders1"), QStringLiteral("Kennwort wird nicht akzeptiert!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh interface per case, so messages holds only the message of that case.
        TScriptedUserInterface caseUi;
        TSession s(&caseUi);
        start(s);
        if (c.fixed)
            s.setOption(TSession::Option::FixedPasswords, true);
        EXPECT_EQ(s.login(c.typed), c.result);
        EXPECT_EQ(s.vault().password(), c.password);
        // A successful login shows nothing; each refusal shows exactly one message.
        EXPECT_EQ(caseUi.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

// With fixed passwords on and no matching file, no password is accepted.
TEST_F(SessionTest, FixedPasswordsWithoutMatchingRefuseEveryLogin) {
    TSession s(&ui);
    start(s);
    s.setOption(TSession::Option::FixedPasswords, true);
    EXPECT_EQ(s.login(QStringLiteral("Geheim123")), TSession::LoginResult::NotAccepted);
}

TEST_F(SessionTest, AddingAcceptedPasswords) {
    TSession s(&ui);
    start(s);
    using Result = TSession::AddPasswordResult;
    // Surrounding blanks are trimmed, so " Geheim123 " adds the same password as the call after
    // it.
    EXPECT_EQ(s.addAcceptedPassword(QStringLiteral(" Geheim123 ")), Result::Added);
    EXPECT_EQ(s.addAcceptedPassword(QStringLiteral("Geheim123")), Result::Added);
    const QString matching = defaultRoot() + QStringLiteral("matching");
    const QByteArray written = readFile(matching);
    // " abc\t" trims to three characters and is refused without writing the file.
    EXPECT_EQ(s.addAcceptedPassword(QStringLiteral(" abc\t")), Result::TooShort);
    EXPECT_EQ(readFile(matching), written); // nothing stored
    // TooShort is only returned; showing the message is left to the caller.
    EXPECT_TRUE(ui.messages.isEmpty());     // the caller tells the user

    // One salted line per addition (no duplicate check), CR LF after each,
    // and nowhere the password's key.
    const QStringList lines = s.acceptedPasswordHashes();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(written,
              (lines[0] + QStringLiteral("\r\n") + lines[1] + QStringLiteral("\r\n")).toLatin1());
    // The same password added twice gives two different lines, so each line carries its own salt.
    EXPECT_NE(lines[0], lines[1]);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("pbkdf2-sha256$"))) << line.toStdString();
    // The file is lowered so an upper-case old-style hash of the password would be caught too.
    EXPECT_FALSE(written.toLower().contains(hashPassword(QStringLiteral("Geheim123")).toLatin1()));
    s.setOption(TSession::Option::FixedPasswords, true);
    // A salted line accepts its password once fixed passwords are on.
    EXPECT_EQ(s.login(QStringLiteral("Geheim123")), TSession::LoginResult::LoggedIn);
}

// An old line is the key of its password. The first login with that
// password replaces it by a salted line, whether fixed passwords are on or
// not; lines of other passwords wait for their own login.
TEST_F(SessionTest, OldLinesLogInAndAreReplacedBySaltedLines) {
    QDir().mkpath(defaultRoot());
    const QString matching = defaultRoot() + QStringLiteral("matching");
    const QString geheim = hashPassword(QStringLiteral("Geheim123"));
    const QString anders = hashPassword(QStringLiteral("Anders123"));
    // One upper-case line for another password, the old line for Geheim123 twice, and a blank line
    // between them.
    const QByteArray before =
        (anders.toUpper() + "\r\n" + geheim + "\r\n\r\n" + geheim + "\r\n").toLatin1();
    writeFile(matching, before);
    {
        TSession s(&ui);
        start(s);
        s.setOption(TSession::Option::FixedPasswords, true);
        // A refused login writes nothing.
        EXPECT_EQ(s.login(QStringLiteral("Falsch123")), TSession::LoginResult::NotAccepted);
        EXPECT_EQ(readFile(matching), before);
        // The trimmed password matches, and every old line for it is replaced.
        EXPECT_EQ(s.login(QStringLiteral(" Geheim123 ")), TSession::LoginResult::LoggedIn);
        // The in-memory list is kept equal to what was written.
        EXPECT_EQ(s.acceptedPasswordHashes(), loadTextLines(matching));
    }
    QStringList lines = loadTextLines(matching);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], anders.toUpper());
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("pbkdf2-sha256$"))) << lines[1].toStdString();
    // The blank line and the other password's line keep their places. Both Geheim123 lines became
    // the same salted line.
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3], lines[1]);
    // No trace of the old Geheim123 hash is left in the file.
    EXPECT_FALSE(readFile(matching).toLower().contains(geheim.toLatin1()));

    // The salted line accepts its password at the next start, and no other.
    TSession next(&ui);
    start(next);
    next.setOption(TSession::Option::FixedPasswords, true);
    EXPECT_EQ(next.login(QStringLiteral("Geheim123")), TSession::LoginResult::LoggedIn);
    // A salted line accepts its own password only, not a longer one.
    EXPECT_EQ(next.login(QStringLiteral("Geheim1234")), TSession::LoginResult::NotAccepted);

    // Without fixed passwords the old line of a password that logs in goes too.
    TSession loose(&ui);
    start(loose);
    loose.setOption(TSession::Option::FixedPasswords, false);
    // With fixed passwords off, a login that matches an old line still rewrites it.
    EXPECT_EQ(loose.login(QStringLiteral("Anders123")), TSession::LoginResult::LoggedIn);
    lines = loadTextLines(matching);
    ASSERT_EQ(lines.size(), 4);
    // The upper-case line for Anders123 is now salted.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("pbkdf2-sha256$"))) << lines[0].toStdString();
    EXPECT_FALSE(readFile(matching).toLower().contains(anders.toLatin1()));
}

TEST_F(SessionTest, AMatchingThatCannotBeWrittenDoesNotStopTheLogin) {
    QDir().mkpath(defaultRoot());
    const QByteArray before = (hashPassword(QStringLiteral("Geheim123")) + "\r\n").toLatin1();
    writeFile(defaultRoot() + QStringLiteral("matching"), before);
    TSession s(&ui);
    start(s);
    s.setOption(TSession::Option::FixedPasswords, true);
    const QString away = root.filePath(QStringLiteral("away"));
    // The vault root is moved away after start, so rewriting the old line must fail.
    ASSERT_TRUE(QDir().rename(defaultRoot(), away));
    // The failed rewrite is swallowed: the login still succeeds and no message is shown.
    EXPECT_EQ(s.login(QStringLiteral("Geheim123")), TSession::LoginResult::LoggedIn);
    EXPECT_TRUE(ui.messages.isEmpty());
    // The vault root is not created again by the failed write.
    EXPECT_FALSE(QFileInfo::exists(defaultRoot()));
    // The moved file still holds the old line, untouched.
    EXPECT_EQ(readFile(away + QStringLiteral("/matching")), before);
}

TEST_F(SessionTest, UnwritableMatchingRaisesTheCreateError) {
    TSession s(&ui);
    start(s);
    s.setOption(TSession::Option::FixedPasswords, true);
    // The new root's parent does not exist, so the matching file cannot be created.
    s.vault().setRoot(root.filePath(QStringLiteral("gone/[hortbox]/")));
    try {
        s.addAcceptedPassword(QStringLiteral("Geheim123"));
        ADD_FAILURE() << "no error";
    } catch (const EAppError& e) {
        // The error carries the create-failure text naming the file.
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Datei \"")));
        EXPECT_TRUE(e.text().contains(QStringLiteral("\" kann nicht erstellt werden.")));
    }
    // The hash is kept in memory even though saving failed, so the password works for the rest of
    // this run.
    EXPECT_EQ(s.acceptedPasswordHashes().size(), 1); // accepted for this run
    EXPECT_EQ(s.login(QStringLiteral("Geheim123")), TSession::LoginResult::LoggedIn);
}

TEST_F(SessionTest, ChoosingTheVaultParentMovesTheRootAtOnce) {
    TSession s(&ui);
    start(s);
    const QString data = root.filePath(QStringLiteral("Data"));
    // An empty choice is ignored: the root stays and no settings file is written.
    s.setVaultParent(QString()); // nothing chosen
    EXPECT_EQ(s.vault().root(), defaultRoot());
    EXPECT_FALSE(QFileInfo::exists(defaultRoot() + QStringLiteral("setting")));
    // The trailing slash is dropped in the stored text and the usethispath entry.
    s.setVaultParent(data + QStringLiteral("/"));
    EXPECT_EQ(s.vault().root(), data + QStringLiteral("/[hortbox]/"));
    EXPECT_EQ(s.settings().vaultPathText, data);
    EXPECT_EQ(s.settingsRecord().GetString(QStringLiteral("usethispath")), data);
    // Saved to the old vault root; nothing is created at the new place.
    auto stream = memoryStreamFromFile(defaultRoot() + QStringLiteral("setting"));
    QByteArray text;
    readAnsiString(*stream, text);
    EXPECT_TRUE(text.contains(data.toUtf8()));
    // The chosen folder is not created by this call.
    EXPECT_FALSE(QFileInfo::exists(data));
}

// A folder path that the settings record cannot hold unchanged is refused
// before anything changes: "setting" stays byte for byte, the vault stays.
TEST_F(SessionTest, VaultParentTheSettingsCannotHoldIsRefused) {
    TSession s(&ui);
    start(s);
    // Turning on an option writes the settings file first, so "before" has real bytes to compare.
    s.setOption(TSession::Option::FileDelete, true);
    const QString setting = defaultRoot() + QStringLiteral("setting");
    const QByteArray before = readFile(setting);
    const struct {
        const char* what;
        QString folder;
        QString named; // the characters the message names
    } cases[] = {
        {"letters outside the code page", root.filePath(QStringLiteral("Łódź/Łoś")),
         QStringLiteral("Łźś")},
        {"a character outside the BMP", root.filePath(QStringLiteral("Fotos \U0001F4F7")),
         QStringLiteral("\U0001F4F7")},
        {"the record's tag marker", root.filePath(QStringLiteral("a:-:string:-:b")), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            s.setVaultParent(c.folder);
            ADD_FAILURE() << "not refused";
        } catch (const EAppError& e) {
            // The message shows the folder with native separators and names the settings file.
            EXPECT_TRUE(e.text().contains(QDir::toNativeSeparators(c.folder))) << e.what();
            EXPECT_TRUE(e.text().contains(QStringLiteral("Einstellungsdatei"))) << e.what();
            if (!c.named.isEmpty()) {
                EXPECT_TRUE(e.text().contains(QStringLiteral("\"%1\"").arg(c.named))) << e.what();
            }
        }
        // After each refusal the file, the vault root, the path text and the record are all
        // unchanged.
        EXPECT_EQ(readFile(setting), before);
        EXPECT_EQ(s.vault().root(), defaultRoot());
        EXPECT_EQ(s.settings().vaultPathText, defaultRoot());
        EXPECT_EQ(s.settingsRecord().GetString(QStringLiteral("usethispath")), QString());
    }

    // What the code page holds is stored and read back.
    const QString western = root.filePath(QStringLiteral("Müller €"));
    QDir().mkpath(western);
    // UseThisPath is turned on so the next start uses the stored folder as the vault parent.
    s.setOption(TSession::Option::UseThisPath, true);
    s.setVaultParent(western);
    TSession again(&ui);
    start(again);
    EXPECT_EQ(again.settingsRecord().GetString(QStringLiteral("usethispath")), western);
    EXPECT_EQ(again.vault().root(), western + QStringLiteral("/[hortbox]/"));
}

// Scratch folders of archive runs that were killed go from every place such
// runs make them; those of runs still going stay, and a link of such a name
// is never followed.
TEST_F(SessionTest, AbandonedScratchFoldersGoThoseInUseStay) {
    TSession s(&ui);
    // Scratch folders are planted in three places: the vault's import and temp folders and the
    // per-user work folder.
    start(s);
    const QString target = root.filePath(QStringLiteral("ziel/"));
    QDir().mkpath(target);
    // The target holds files, so following the link during removal would touch them; wichtig.txt
    // must stay.
    writeFile(target + QStringLiteral("in-use"), {});
    writeFile(target + QStringLiteral("wichtig.txt"), "bleibt");
    // held keeps each returned file object alive across the cleanup call, marking its run as still
    // going.
    std::vector<std::unique_ptr<platform::TRawFile>> held;
    const QStringList parents = {defaultRoot() + QStringLiteral("import/"),
                                 defaultRoot() + QStringLiteral("temp/"), s.perUserWorkFolder()};
    for (const QString& parent : parents) {
        held.push_back(plantRunFolders(parent));
        ASSERT_TRUE(held.back());
        // Each parent also gets an archiv-link pointing at the target.
        ASSERT_TRUE(QFile::link(QDir::cleanPath(target), parent + QStringLiteral("archiv-link")));
    }
    s.removeAbandonedScratchFolders();
    for (const QString& parent : parents) {
        SCOPED_TRACE(parent.toStdString());
        // The abandoned folder goes, the one in use keeps its contents, and the link itself stays
        // in place.
        EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("archiv-alt")));
        EXPECT_TRUE(QFile::exists(parent + QStringLiteral("archiv-laeuft/plain/geheim.txt")));
        EXPECT_TRUE(QFileInfo(parent + QStringLiteral("archiv-link")).isSymLink());
    }
    // Nothing behind the link was touched.
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("wichtig.txt")));
}

TEST_F(SessionTest, ExitClearsTheRunsWorkingFolderAndImport) {
    TSession s(&ui);
    start(s);
    writeFile(defaultRoot() + QStringLiteral("temp/copy.txt"), "x");
    writeFile(defaultRoot() + QStringLiteral("import/x.txt"), "x");
    // Exit cleanup empties the temp and import folders of the files the run left there.
    s.cleanUpAtExit();
    EXPECT_FALSE(QFile::exists(defaultRoot() + QStringLiteral("temp/copy.txt")));
    EXPECT_FALSE(QFile::exists(defaultRoot() + QStringLiteral("import/x.txt")));
}
