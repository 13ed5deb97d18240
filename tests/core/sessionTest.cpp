#include "app/session.h"
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "failingWrites.h"
#include "persist/streamUnit.h"
#include "scriptedUi.h"
#include "testSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// A program folder, a separate working directory (made current for the
// test) and the default vault root inside the program folder.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        programFolder = root.filePath(QStringLiteral("program"));
        workDir = root.filePath(QStringLiteral("work"));
        QDir().mkpath(programFolder);
        QDir().mkpath(workDir);
        oldCurrent = QDir::currentPath();
        QDir::setCurrent(workDir);
        qputenv("TEMP", root.filePath(QStringLiteral("tmp")).toUtf8());
    }
    void TearDown() override {
        QDir::setCurrent(oldCurrent);
        qunsetenv("TEMP");
    }
    QString defaultRoot() const { return programFolder + QStringLiteral("/[hortbox]/"); }
    // Writes a "setting" file holding the given record text.
    static void writeSettings(const QString& vaultRoot, const QByteArray& record) {
        QDir().mkpath(vaultRoot);
        TMemoryStream s;
        writeAnsiString(s, record);
        writeFile(vaultRoot + QStringLiteral("setting"), s.bytes());
    }
    void start(TSession& session, QStringList args = {}) {
        args.prepend(programFolder + QStringLiteral("/tresorix"));
        session.formCreate(programFolder, args);
    }

    QTemporaryDir root;
    QString programFolder, workDir, oldCurrent;
    TScriptedUserInterface ui;
};

} // namespace

TEST_F(SessionTest, DefaultVaultRootIsCreatedWithTempAndImport) {
    TSession s(&ui);
    start(s);
    EXPECT_EQ(s.vault.sMainFolder, defaultRoot());
    EXPECT_TRUE(QFileInfo(defaultRoot() + QStringLiteral("temp")).isDir());
    EXPECT_TRUE(QFileInfo(defaultRoot() + QStringLiteral("import")).isDir());
    EXPECT_EQ(s.edtUseThisPath, defaultRoot());
    EXPECT_FALSE(s.settingsGroupVisible);
    EXPECT_FALSE(s.cbUseFixedPasswords);
    EXPECT_TRUE(s.FTempPath.endsWith(QStringLiteral("/tresorix/")));
}

TEST_F(SessionTest, PathTxtNamesTheVaultsParent) {
    const QString data = root.filePath(QStringLiteral("Data"));
    QDir().mkpath(data);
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(QStringLiteral("path.txt"), c.content);
        TSession s(&ui);
        start(s);
        EXPECT_EQ(s.vault.sMainFolder, c.expected);
    }
    // Blank text names the root folder of the file system (not created here).
    writeFile(QStringLiteral("path.txt"), "   \r\n");
    EXPECT_EQ(vaultRootFromPathFile(defaultRoot()), QStringLiteral("/[hortbox]/"));
}

TEST_F(SessionTest, CommandLineQueueAndConfigSwitch) {
    writeFile(root.filePath(QStringLiteral("a.txt")), "a");
    QDir().mkpath(root.filePath(QStringLiteral("folder")));
    TSession s(&ui);
    start(s, {root.filePath(QStringLiteral("a.txt")), root.filePath(QStringLiteral("folder")),
              root.filePath(QStringLiteral("missing.txt")), root.filePath(QStringLiteral("a.txt")),
              QStringLiteral("x-CONFIGuration")});
    EXPECT_EQ(s.files, QStringList(2, root.filePath(QStringLiteral("a.txt"))));
    EXPECT_TRUE(s.settingsGroupVisible);

    TSession plain(&ui);
    start(plain, {QStringLiteral("config")});
    EXPECT_FALSE(plain.settingsGroupVisible);
}

TEST_F(SessionTest, SettingsAreReadAndTrueOnesWrittenAgainAtStart) {
    const QByteArray record = "fixedpasswords:-:bool:-:tttt?usetemp:-:bool:-:tttt?other:-:int:-:7?";
    writeSettings(defaultRoot(), record);
    const QString setting = defaultRoot() + QStringLiteral("setting");
    {
        QFile f(setting);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime);
    }
    TSession s(&ui);
    start(s);
    EXPECT_TRUE(s.cbUseFixedPasswords);
    EXPECT_TRUE(s.btnNewPasswordEnabled());
    EXPECT_TRUE(s.cbUseTempFolder);
    EXPECT_TRUE(s.bUseTempFolder);
    EXPECT_FALSE(s.cbFileDelete);
    // Written again during start-up, with the same content (unknown attributes kept).
    EXPECT_GT(QFileInfo(setting).lastModified().date().year(), 2000);
    TMemoryStream expected;
    writeAnsiString(expected, record);
    EXPECT_EQ(readFile(setting), expected.bytes());

    // A change during the run is stored but does not move the working folder.
    s.cbUseTempFolderClick(false);
    EXPECT_TRUE(s.bUseTempFolder);
    TSession again(&ui);
    start(again);
    EXPECT_FALSE(again.bUseTempFolder);
}

// A settings save that fails part-way or at the flush (a write layer that
// fails as a full disk does) leaves the old file byte for byte, and a
// settings file that is a named pipe is not waited on at start.
TEST_F(SessionTest, SettingsThatCannotBeWrittenOrReadLeaveTheOldFile) {
    writeSettings(defaultRoot(), "filedelete:-:bool:-:tttt?");
    const QString setting = defaultRoot() + QStringLiteral("setting");
    const QByteArray before = readFile(setting);
    TSession s(&ui);
    start(s);
    for (const bool failingFlush : {false, true}) {
        TFailingWrites full(failingFlush ? 1 << 30 : 0, failingFlush);
        EXPECT_THROW(s.cbUseFixedPasswordsClick(true), EAppError);
        EXPECT_EQ(readFile(setting), before);
    }
    EXPECT_EQ(QDir(defaultRoot()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("setting")});

    ASSERT_TRUE(QFile::remove(setting));
    ASSERT_EQ(::mkfifo(QFile::encodeName(setting).constData(), 0600), 0);
    TSession withPipe(&ui);
    start(withPipe); // returns at once; nothing can be read
    EXPECT_FALSE(withPipe.cbFileDelete);
}

TEST_F(SessionTest, BrokenSettingsFileReadsAsEmpty) {
    const QByteArray cases[] = {QByteArray("\x05\x00"),
                                QByteArray("\xff\xff\xff\x7f"
                                           "abc",
                                           7),
                                QByteArray()};
    for (const QByteArray& content : cases) {
        QDir().mkpath(defaultRoot());
        writeFile(defaultRoot() + QStringLiteral("setting"), content);
        TSession s(&ui);
        start(s);
        EXPECT_FALSE(s.cbUseFixedPasswords);
        EXPECT_TRUE(s.parser.values.isEmpty());
    }
}

TEST_F(SessionTest, UseThisPathMovesTheSessionButNotTheSettings) {
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    writeSettings(defaultRoot(), ("busethispath:-:bool:-:tttt?usethispath:-:string:-:" + elsewhere +
                                  QStringLiteral("?"))
                                     .toUtf8());
    writeFile(defaultRoot() + QStringLiteral("matching"),
              (hashPassword(QStringLiteral("abcd")) + "\r\n").toLatin1());
    TSession s(&ui);
    start(s);
    EXPECT_EQ(s.vault.sMainFolder, elsewhere + QStringLiteral("/[hortbox]/"));
    EXPECT_EQ(s.validKeys.size(), 1); // read from the default vault root
    EXPECT_FALSE(QFileInfo(elsewhere + QStringLiteral("/[hortbox]/temp")).exists());
    EXPECT_TRUE(s.btnSelectPathEnabled());
}

TEST_F(SessionTest, LoginRules) {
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
        TScriptedUserInterface caseUi;
        TSession s(&caseUi);
        start(s);
        if (c.fixed)
            s.cbUseFixedPasswordsClick(true);
        EXPECT_EQ(s.login(c.typed), c.result);
        EXPECT_EQ(s.vault.password(), c.password);
        EXPECT_EQ(caseUi.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

TEST_F(SessionTest, FixedPasswordsWithoutMatchingRefuseEveryLogin) {
    TSession s(&ui);
    start(s);
    s.cbUseFixedPasswordsClick(true);
    EXPECT_EQ(s.login(QStringLiteral("Geheim123")), TSession::LoginResult::NotAccepted);
}

TEST_F(SessionTest, AddingAcceptedPasswords) {
    TSession s(&ui);
    start(s);
    ui.inputs = {QStringLiteral(" Geheim123 "), QStringLiteral("Geheim123"), QStringLiteral("abc"),
                 std::nullopt};
    s.btnNewPasswordClick();
    s.btnNewPasswordClick();
    s.btnNewPasswordClick();
    s.btnNewPasswordClick();
    EXPECT_EQ(ui.messages, (QStringList{QStringLiteral("Kennwort wurde hinzugefügt"),
                                        QStringLiteral("Kennwort wurde hinzugefügt"),
                                        QStringLiteral("Kennwort zu kurz")}));
    const QByteArray line = (hashPassword(QStringLiteral("Geheim123")) + "\r\n").toLatin1();
    EXPECT_EQ(readFile(defaultRoot() + QStringLiteral("matching")), line + line);
    s.cbUseFixedPasswordsClick(true);
    EXPECT_EQ(s.login(QStringLiteral("Geheim123")), TSession::LoginResult::LoggedIn);
}

TEST_F(SessionTest, UnwritableMatchingRaisesTheCreateError) {
    TSession s(&ui);
    start(s);
    s.vault.sMainFolder = root.filePath(QStringLiteral("gone/[hortbox]/"));
    ui.inputs = {QStringLiteral("Geheim123")};
    try {
        s.btnNewPasswordClick();
        ADD_FAILURE() << "no error";
    } catch (const EAppError& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Datei \"")));
        EXPECT_TRUE(e.text().contains(QStringLiteral("\" kann nicht erstellt werden.")));
    }
    EXPECT_EQ(s.validKeys.size(), 1); // accepted for this run
}

TEST_F(SessionTest, ChoosingTheVaultParentMovesTheRootAtOnce) {
    TSession s(&ui);
    start(s);
    const QString data = root.filePath(QStringLiteral("Data"));
    ui.folderChoices = {std::nullopt, data};
    s.btnSelectPathClick(); // cancelled
    EXPECT_EQ(s.vault.sMainFolder, defaultRoot());
    s.btnSelectPathClick();
    EXPECT_EQ(s.vault.sMainFolder, data + QStringLiteral("/[hortbox]/"));
    EXPECT_EQ(s.edtUseThisPath, data);
    EXPECT_EQ(s.parser.GetString(QStringLiteral("usethispath")), data);
    // Saved to the old vault root; nothing is created at the new place.
    auto stream = memoryStreamFromFile(defaultRoot() + QStringLiteral("setting"));
    QByteArray text;
    readAnsiString(*stream, text);
    EXPECT_TRUE(text.contains(data.toUtf8()));
    EXPECT_FALSE(QFileInfo::exists(data));
}

TEST_F(SessionTest, ExitClearsTheRunsWorkingFolderAndImport) {
    TSession s(&ui);
    start(s);
    writeFile(defaultRoot() + QStringLiteral("temp/copy.txt"), "x");
    writeFile(defaultRoot() + QStringLiteral("import/x.txt"), "x");
    s.formDestroy();
    EXPECT_FALSE(QFile::exists(defaultRoot() + QStringLiteral("temp/copy.txt")));
    EXPECT_FALSE(QFile::exists(defaultRoot() + QStringLiteral("import/x.txt")));
}
