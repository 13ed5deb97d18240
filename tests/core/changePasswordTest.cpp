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
#include "vault/vault.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class ChangePasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("[hortbox]/"));
        QDir().mkpath(root);
        TVault v(&ui);
        v.sMainFolder = root;
        v.setPassword(QStringLiteral("alt1"));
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
        const QString plain = dir.filePath(QStringLiteral("plain/") + name);
        QDir().mkpath(QFileInfo(plain).absolutePath());
        writeFile(plain, content);
        TImportRun run(v, ui, false);
        run.importFiles({plain}, true);
    }
    // The content of a stored file found by display path under password.
    QByteArray content(const QString& password, const QStringList& path) {
        TVault v(&ui);
        v.sMainFolder = root;
        v.setPassword(password);
        v.moveTo({});
        for (qsizetype i = 0; i + 1 < path.size(); ++i) {
            v.enterFolder(v.folderStorageNameOf(path[i]));
            v.loadLookup();
        }
        const QString storage = v.fileStorageNameOf(path.last());
        if (storage.isEmpty())
            return "<missing>";
        const QString out = dir.filePath(QStringLiteral("out.bin"));
        v.exportVaultFile(v.currentFolderPath() + storage, out);
        return readFile(out);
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
