// The password change of a whole vault, without stops (the kill test in
// tests/passwd-crash-test.sh covers stopped runs).
#include "ops/changePassword.h"
#include "base/error.h"
#include "crypto/passwordCheck.h"
#include "crypto/securityUnit.h"
#include "ops/importRun.h"
#include "persist/textFile.h"
#include "platform/rawFile.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/passwordChangeLock.h"
#include "vault/vault.h"
#include "vaultFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

class ChangePasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        TVault v(&ui);
        makeVault(v, dir.path(), QStringLiteral("alt1"));
        root = v.root();
        store(v, QStringLiteral("a.txt"), "A");
        v.createFolder(QStringLiteral("Ordner"));
        v.enterFolder(v.folderStorageNameOf(QStringLiteral("Ordner")));
        v.loadLookup();
        store(v, QStringLiteral("b.bin"), pattern(20000));
        // A name and file of another password at the root.
        v.moveTo({});
        appendTableLine(v, QStringLiteral("1111111111"),
                        sealText(QStringLiteral("fremd"), deriveKey(QStringLiteral("anders"))));
        writeFile(root + QStringLiteral("1111111111"), "unberührt");
    }
    void store(TVault& v, const QString& name, const QByteArray& content) {
        storeFile(v, ui, dir.filePath(QStringLiteral("plain")), name, content);
    }
    // The content of a stored file found by display path under password.
    QByteArray content(const QString& password, const QStringList& path) {
        return storedContent(root, password, path.join(QLatin1Char('/')), dir.path());
    }

    QTemporaryDir dir;
    QString root;
    TScriptedUserInterface ui;
};

TEST_F(ChangePasswordTest, FilesAndNamesMoveToTheNewPassword) {
    const QString matching = root + QStringLiteral("matching");
    saveTextLines(matching, {hashPassword(QStringLiteral("alt1")),
                             makePasswordCheck(QStringLiteral("jemand"))});
    const TPasswordChange change =
        changePassword(root, QStringLiteral("alt1"), QStringLiteral("neu2"), matching, &ui);
    EXPECT_EQ(change.files, 2);
    EXPECT_EQ(change.names, 3);
    EXPECT_FALSE(change.resumed);
    EXPECT_EQ(content(QStringLiteral("neu2"), {QStringLiteral("a.txt")}), QByteArray("A"));
    EXPECT_EQ(content(QStringLiteral("neu2"), {QStringLiteral("Ordner"), QStringLiteral("b.bin")}),
              pattern(20000));
    EXPECT_EQ(content(QStringLiteral("alt1"), {QStringLiteral("a.txt")}), QByteArray("<missing>"));
    EXPECT_EQ(readFile(root + QStringLiteral("1111111111")), QByteArray("unberührt"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("passwd-journal")));
    const TStringList lines = loadTextLines(matching);
    EXPECT_EQ(findAcceptingLine(lines, QStringLiteral("alt1")), -1);
    EXPECT_GE(findAcceptingLine(lines, QStringLiteral("neu2")), 0);
    EXPECT_EQ(lines.size(), 2); // the other password's line stays
    // Nothing left behind that verify would call a problem.
    EXPECT_TRUE(QDir(root).entryList({QStringLiteral("*.passwd~")}, QDir::Files).isEmpty());

    // Running it again does nothing more.
    const TPasswordChange again =
        changePassword(root, QStringLiteral("alt1"), QStringLiteral("neu2"), matching, &ui);
    EXPECT_EQ(again.files, 0);
    EXPECT_EQ(again.names, 0);
}

// A repeated run killed while it saved its journal leaves the file beside
// it; the run that finishes (here with no table left to change) removes it,
// but not one a writer still holds.
TEST_F(ChangePasswordTest, TheFinishingRunRemovesTheJournalsLeftoverTemp) {
    changePassword(root, QStringLiteral("alt1"), QStringLiteral("neu2"), {}, &ui);
    const QString leftover = root + QStringLiteral("passwd-journal.tmp~0badc0de");
    const QString held = root + QStringLiteral("lookup.tmp~12345678");
    writeFile(leftover, "tresorix-passwd 1\r\n");
    writeFile(held, "");
    const auto writer = platform::TRawFile::open(held, platform::TRawFile::Mode::ReadExisting,
                                                 platform::TRawFile::Permissions::Normal, nullptr);
    ASSERT_TRUE(writer);
    changePassword(root, QStringLiteral("alt1"), QStringLiteral("neu2"), {}, &ui);
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(held));
    EXPECT_EQ(content(QStringLiteral("neu2"), {QStringLiteral("a.txt")}), QByteArray("A"));
}

TEST_F(ChangePasswordTest, RefusesWhileAFileIsOpenOrAnotherChangeIsUnfinished) {
    const QByteArray tableBefore = readFile(root + QStringLiteral("lookup"));
    const QString lock = root +
                         QDir(root).entryList({QStringLiteral("??????????")}, QDir::Files).first() +
                         QStringLiteral(".lock");
    writeFile(lock, "anna\r\n");
    EXPECT_THROW(changePassword(root, QStringLiteral("alt1"), QStringLiteral("neu2"), {}, &ui),
                 EAppError);
    EXPECT_EQ(readFile(root + QStringLiteral("lookup")), tableBefore);
    QFile::remove(lock);

    // A journal of a change to another new password.
    saveTextLines(root + QStringLiteral("passwd-journal"),
                  {QStringLiteral("tresorix-passwd 1"), makePasswordCheck(QStringLiteral("alt1")),
                   makePasswordCheck(QStringLiteral("drittes"))});
    EXPECT_THROW(changePassword(root, QStringLiteral("alt1"), QStringLiteral("neu2"), {}, &ui),
                 EAppError);
    EXPECT_EQ(readFile(root + QStringLiteral("lookup")), tableBefore);
}

} // namespace

namespace {

// A change stopped on purpose at its k-th file (a folder stands where that
// file's temp goes) says that repeating it finishes the change; repeated
// with the same passwords, every file decrypts to its bytes under the new
// password, the first ones finished before the stop included.
TEST(ChangePasswordStopped, RepeatingFinishesWhereTheStopLeftOff) {
    for (const int k : {1, 3}) {
        SCOPED_TRACE(k);
        QTemporaryDir dir;
        TScriptedUserInterface ui;
        TVault v(&ui);
        makeVault(v, dir.path(), QStringLiteral("alt1"));
        const QString root = v.root();
        QStringList names;
        for (int i = 1; i <= 5; ++i) {
            names << QStringLiteral("f%1.bin").arg(i);
            storeFile(v, ui, dir.path(), names.back(), pattern(1000 * i + 7));
        }
        v.loadLookup();
        const QString blocked = root + v.lookup().storageNameAt(k - 1) + QStringLiteral(".passwd~");
        ASSERT_TRUE(QDir().mkpath(blocked));
        try {
            changePassword(root, QStringLiteral("alt1"), QStringLiteral("neu2"), {}, &ui);
            ADD_FAILURE() << "no stop";
        } catch (const EAppError& e) {
            EXPECT_TRUE(e.text().endsWith(QStringLiteral(
                "wiederholen Sie passwd mit denselben Kennwörtern, um ihn abzuschließen.")))
                << e.text().toStdString();
        }
        // Meanwhile other writers are refused, naming the repeat as well.
        try {
            v.createFolder(QStringLiteral("Neu"));
            ADD_FAILURE() << "written during an unfinished change";
        } catch (const EAppError& e) {
            EXPECT_EQ(e.text(), kPasswordChangeUnfinished);
        }
        ASSERT_TRUE(QDir().rmdir(blocked));
        const TPasswordChange change =
            changePassword(root, QStringLiteral("alt1"), QStringLiteral("neu2"), {}, &ui);
        EXPECT_TRUE(change.resumed);
        TVault after(&ui);
        after.setRoot(root);
        after.setPassword(QStringLiteral("neu2"));
        after.loadLookup();
        for (int i = 1; i <= 5; ++i) {
            const QString storage = after.fileStorageNameOf(names[i - 1]);
            ASSERT_FALSE(storage.isEmpty()) << names[i - 1].toStdString();
            const QString out = dir.filePath(QStringLiteral("out.bin"));
            after.exportVaultFile(root + storage, out);
            EXPECT_EQ(readFile(out), pattern(1000 * i + 7)) << names[i - 1].toStdString();
        }
        EXPECT_EQ(QDir(root).entryList({QStringLiteral("*.passwd~"), QStringLiteral("passwd*")},
                                       QDir::AllEntries | QDir::Hidden),
                  QStringList());
    }
}

// While a change runs, writers are refused at once with a clear message;
// while writers hold their share, a change does not begin.
TEST_F(ChangePasswordTest, ChangeAndOtherWritersKeepEachOtherOut) {
    TVault writer(&ui);
    writer.setRoot(root);
    writer.setPassword(QStringLiteral("alt1"));
    {
        const auto changing = lockVaultForPasswordChange(root, 0);
        const QString plain = dir.filePath(QStringLiteral("neu.txt"));
        writeFile(plain, "neu");
        const QByteArray tableBefore = readFile(root + QStringLiteral("lookup"));
        for (const auto& write : std::initializer_list<std::function<void()>>{
                 [&] { writer.createFolder(QStringLiteral("X")); },
                 [&] { TImportRun(writer, ui, false).importFiles({plain}, true); },
                 [&] { writer.removeEntry(writer.lookup().storageNameAt(0)); }}) {
            try {
                write();
                ADD_FAILURE() << "written while the password changes";
            } catch (const EAppError& e) {
                EXPECT_EQ(e.text(), kPasswordChangeRunning);
            }
        }
        EXPECT_EQ(readFile(root + QStringLiteral("lookup")), tableBefore);
    }
    {
        const auto writing = writer.beginWriting();
        try {
            lockVaultForPasswordChange(root, 200);
            ADD_FAILURE() << "began beside a writer";
        } catch (const EAppError& e) {
            EXPECT_TRUE(e.text().startsWith(QStringLiteral("Andere Programme ändern gerade")));
        }
    }
    EXPECT_NO_THROW(changePassword(root, QStringLiteral("alt1"), QStringLiteral("neu2"), {}, &ui));
    EXPECT_EQ(content(QStringLiteral("neu2"), {QStringLiteral("Ordner"), QStringLiteral("b.bin")}),
              pattern(20000));
}

} // namespace
