// Opening stored files (lock files, working copies, write-back) and
// exporting them, on a vault in a temporary folder with programs that are
// small shell commands.
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "failingWrites.h"
#include "ops/exportFiles.h"
#include "ops/importRun.h"
#include "ops/lockFile.h"
#include "ops/openStoredFile.h"
#include "persist/textFile.h"
#include "platform/launcher.h"
#include "platform/privateFolder.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/passwordChangeLock.h"
#include "vault/vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

// A scripted user interface that can act while an operation lets the
// window process its events (as a user clicking meanwhile would).
class TBusyUserInterface : public TScriptedUserInterface {
public:
    std::function<void()> duringWait;
    void processEvents() override {
        TScriptedUserInterface::processEvents();
        if (auto action = std::exchange(duringWait, nullptr))
            action();
    }
};

class OpenExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        vault.sMainFolder = root.filePath(QStringLiteral("[hortbox]/"));
        QDir().mkpath(vault.sMainFolder);
        vault.setPassword(QStringLiteral("geheim"));
        work = root.filePath(QStringLiteral("work/"));
    }
    // Stores content as displayName in the current folder.
    QString store(const QString& displayName, const QByteArray& content) {
        const QString plain = root.filePath(QStringLiteral("plain/")) + displayName;
        QDir().mkpath(QFileInfo(plain).absolutePath());
        writeFile(plain, content);
        TImportRun run(vault, ui, false);
        run.importFiles({plain}, true);
        return vault.currentFolderPath() + vault.fileStorageNameOf(displayName);
    }
    QByteArray plainOf(const QString& vaultPath) {
        const QString out = root.filePath(QStringLiteral("check.bin"));
        vault.decryptVaultFile(vaultPath, out, QString());
        return readFile(out);
    }
    OpenOutcome open(const QString& name, const QString& command) {
        platform::FolderRefusal refusal;
        QString reason;
        const auto folder = platform::TPrivateFolder::open(work, true, &refusal, &reason);
        if (!folder)
            throw EAppError(reason);
        return openStoredFile(vault, ui, name, *folder, [command](const QString& path) {
            return platform::startCommandOn(command, path);
        });
    }

    QTemporaryDir root;
    TBusyUserInterface ui;
    TVault vault{&ui};
    QString work;
};

TEST_F(OpenExportTest, WriteBackOnlyWhenTheProgramChangedTheCopy) {
    const struct {
        const char* what;
        QString command;
        OpenOutcome outcome;
        QByteArray after;
    } cases[] = {
        // Written within the same two seconds as the decryption: still a change.
        {"changed at once", QStringLiteral("sh -c 'printf neu > \"$0\"'"), OpenOutcome::WrittenBack,
         "neu"},
        {"same size, later", QStringLiteral("sh -c 'sleep 0.6; printf ALT > \"$0\"'"),
         OpenOutcome::WrittenBack, "ALT"},
        {"only read", QStringLiteral("sh -c 'cat \"$0\" > /dev/null'"), OpenOutcome::Unchanged,
         "alt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString vaultPath = store(QStringLiteral("brief.txt"), "alt");
        const QStringList linesBefore = loadTextLines(vault.sMainFolder + QStringLiteral("lookup"));
        EXPECT_EQ(open(QStringLiteral("brief.txt"), c.command), c.outcome);
        EXPECT_EQ(plainOf(vaultPath), c.after);
        EXPECT_EQ(loadTextLines(vault.sMainFolder + QStringLiteral("lookup")), linesBefore);
        EXPECT_FALSE(QFile::exists(vaultPath + QStringLiteral(".lock")));
        // The working copy is owner-only.
        EXPECT_EQ(QFileInfo(work + QStringLiteral("brief.txt")).permissions() & 0x0077, 0);
    }
    EXPECT_GT(ui.eventsProcessed, 0); // the window stayed alive while waiting
}

TEST_F(OpenExportTest, AHeldLockShowsItsUserAndStays) {
    const QString vaultPath = store(QStringLiteral("a.txt"), "A");
    for (const QByteArray& lock : {QByteArray("anna\r\nzweite Zeile\r\n"), QByteArray()}) {
        writeFile(vaultPath + QStringLiteral(".lock"), lock);
        ui.messages.clear();
        EXPECT_EQ(open(QStringLiteral("a.txt"), QStringLiteral("sh -c 'printf x > \"$0\"'")),
                  OpenOutcome::Locked);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages.front(), QStringLiteral("Datei bereits geöffnet von: ") +
                                           (lock.isEmpty() ? QString() : QStringLiteral("anna")));
        EXPECT_EQ(readFile(vaultPath + QStringLiteral(".lock")), lock);
        EXPECT_FALSE(QFile::exists(work + QStringLiteral("a.txt"))); // nothing decrypted
    }
}

TEST_F(OpenExportTest, FailuresReleaseTheLock) {
    const QString vaultPath = store(QStringLiteral("a.txt"), "A");
    // No program can be started: its text is shown, the copy stays as it was.
    EXPECT_EQ(open(QStringLiteral("a.txt"), QStringLiteral("/nicht/da/programm")),
              OpenOutcome::LaunchFailed);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages.front().contains(QStringLiteral("/nicht/da/programm")));
    EXPECT_FALSE(QFile::exists(vaultPath + QStringLiteral(".lock")));
    EXPECT_EQ(plainOf(vaultPath), QByteArray("A"));

    // A vault file that does not decrypt: the error comes, the lock goes.
    QFile::resize(vaultPath, 10);
    EXPECT_THROW(open(QStringLiteral("a.txt"), QStringLiteral("true")), EAppError);
    EXPECT_FALSE(QFile::exists(vaultPath + QStringLiteral(".lock")));

    // A vanished vault file: nothing happens.
    QFile::remove(vaultPath);
    ui.messages.clear();
    EXPECT_EQ(open(QStringLiteral("a.txt"), QStringLiteral("true")), OpenOutcome::Vanished);
    EXPECT_TRUE(ui.messages.isEmpty());
}

// While a program runs, the user moves to another folder and opens a second
// file there: each open releases its own lock, and the first write-back
// goes to the folder it came from.
TEST_F(OpenExportTest, OpensInsideAWaitKeepTheirOwnPaths) {
    vault.createFolder(QStringLiteral("Ordner"));
    vault.enterFolder(vault.folderStorageNameOf(QStringLiteral("Ordner")));
    vault.loadLookup();
    const QString first = store(QStringLiteral("erste.txt"), "1");
    const TFolderPosition inFolder = vault.position();
    vault.moveTo({});
    const QString second = store(QStringLiteral("zweite.txt"), "2");
    vault.moveTo(inFolder);

    bool firstLockedMeanwhile = false, secondReleased = false;
    ui.duringWait = [&] {
        vault.moveTo({}); // the user goes back up ...
        EXPECT_EQ(
            open(QStringLiteral("zweite.txt"), QStringLiteral("sh -c 'printf zwei > \"$0\"'")),
            OpenOutcome::WrittenBack); // ... and opens another file there
        firstLockedMeanwhile = QFile::exists(first + QStringLiteral(".lock"));
        secondReleased = !QFile::exists(second + QStringLiteral(".lock"));
    };
    EXPECT_EQ(open(QStringLiteral("erste.txt"),
                   QStringLiteral("sh -c 'sleep 0.7; printf eins > \"$0\"'")),
              OpenOutcome::WrittenBack);
    EXPECT_TRUE(firstLockedMeanwhile);
    EXPECT_TRUE(secondReleased);
    EXPECT_FALSE(QFile::exists(first + QStringLiteral(".lock")));
    EXPECT_EQ(plainOf(first), QByteArray("eins"));
    EXPECT_EQ(plainOf(second), QByteArray("zwei"));
    EXPECT_TRUE(vault.atRoot()); // the window stays where the user went
    EXPECT_TRUE(vault.fileStorageNameOf(QStringLiteral("erste.txt")).isEmpty());
}

TEST_F(OpenExportTest, LockFileIsCreatedOnlyOnce) {
    const QString vaultPath = store(QStringLiteral("a.txt"), "A");
    const TLockAttempt first = acquireLockFile(vaultPath);
    const TLockAttempt second = acquireLockFile(vaultPath);
    EXPECT_TRUE(first.acquired);
    EXPECT_FALSE(second.acquired);
    EXPECT_EQ(second.userName, first.userName);
    EXPECT_EQ(readFile(vaultPath + QStringLiteral(".lock")), (first.userName + "\r\n").toLatin1());
    releaseLockFile(vaultPath);
    EXPECT_FALSE(QFile::exists(vaultPath + QStringLiteral(".lock")));
}

// The user line of a new lock file cannot be written (a full disk): the
// open fails, no lock file is left, and a later open works.
TEST_F(OpenExportTest, ALockWhoseUserLineFailsIsNotLeftBehind) {
    const QString vaultPath = store(QStringLiteral("a.txt"), "A");
    {
        TFailingWrites full(0);
        EXPECT_THROW(open(QStringLiteral("a.txt"), QStringLiteral("true")), EAppError);
    }
    EXPECT_FALSE(QFile::exists(vaultPath + QStringLiteral(".lock")));
    EXPECT_EQ(open(QStringLiteral("a.txt"), QStringLiteral("sh -c 'printf B > \"$0\"'")),
              OpenOutcome::WrittenBack);
    EXPECT_EQ(plainOf(vaultPath), QByteArray("B"));
    EXPECT_FALSE(QFile::exists(vaultPath + QStringLiteral(".lock")));
}

// A copy changed while a password change keeps writers out is not written
// back under the old password: the open fails naming the working copy,
// which keeps the changes, and the stored file and its lock are as before.
TEST_F(OpenExportTest, NoWriteBackWhileAPasswordChangeRunsOrIsUnfinished) {
    const QString vaultPath = store(QStringLiteral("a.txt"), "alt");
    const QString journal = vault.sMainFolder + QStringLiteral("passwd-journal");
    const struct {
        const char* what;
        std::function<std::shared_ptr<void>()> block;
        QString message;
    } cases[] = {
        {"running",
         [&] { return std::shared_ptr<void>(lockVaultForPasswordChange(vault.sMainFolder, 0)); },
         kPasswordChangeRunning},
        {"unfinished",
         [&] {
             writeFile(journal, "x");
             return std::shared_ptr<void>(nullptr, [&](void*) { QFile::remove(journal); });
         },
         kPasswordChangeUnfinished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<void> blocked;
        ui.duringWait = [&] { blocked = c.block(); };
        try {
            open(QStringLiteral("a.txt"), QStringLiteral("sh -c 'sleep 0.6; printf neu > \"$0\"'"));
            ADD_FAILURE() << "written back";
        } catch (const EAppError& e) {
            EXPECT_TRUE(e.text().startsWith(c.message)) << e.text().toStdString();
            EXPECT_TRUE(
                e.text().contains(QDir::toNativeSeparators(work + QStringLiteral("a.txt"))));
        }
        blocked.reset();
        EXPECT_EQ(readFile(work + QStringLiteral("a.txt")), QByteArray("neu"));
        EXPECT_EQ(plainOf(vaultPath), QByteArray("alt"));
        EXPECT_FALSE(QFile::exists(vaultPath + QStringLiteral(".lock")));
    }
}

TEST_F(OpenExportTest, ExportsReplaceAndFolderExportsTakeDirectFilesOnly) {
    store(QStringLiteral("a.txt"), "A");
    store(QStringLiteral("b.txt"), "B");
    const QString out = root.filePath(QStringLiteral("out/"));
    QDir().mkpath(out);
    writeFile(out + QStringLiteral("a.txt"), "alt");
    EXPECT_EQ(exportStoredFiles(vault, {QStringLiteral("a.txt"), QStringLiteral("b.txt")}, out), 2);
    EXPECT_EQ(readFile(out + QStringLiteral("a.txt")), QByteArray("A"));
    EXPECT_EQ(readFile(out + QStringLiteral("b.txt")), QByteArray("B"));

    vault.createFolder(QStringLiteral("F"));
    vault.createFolder(QStringLiteral("Leer"));
    vault.enterFolder(vault.folderStorageNameOf(QStringLiteral("F")));
    vault.loadLookup();
    store(QStringLiteral("f.txt"), "f");
    vault.createFolder(QStringLiteral("Unter"));
    vault.enterFolder(vault.folderStorageNameOf(QStringLiteral("Unter")));
    vault.loadLookup();
    store(QStringLiteral("u.txt"), "u");
    vault.moveTo({});

    EXPECT_EQ(exportFolderFiles(vault, QStringLiteral("F"), out), 1);
    EXPECT_EQ(readFile(out + QStringLiteral("F/f.txt")), QByteArray("f"));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("F/Unter")));
    EXPECT_EQ(exportFolderFiles(vault, QStringLiteral("Leer"), out), 0);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("Leer")));
    EXPECT_TRUE(vault.atRoot());

    const QString tree = root.filePath(QStringLiteral("tree/"));
    EXPECT_EQ(exportCurrentFolderTree(vault, tree), 4);
    EXPECT_EQ(readFile(tree + QStringLiteral("F/Unter/u.txt")), QByteArray("u"));
    EXPECT_TRUE(QFileInfo(tree + QStringLiteral("Leer")).isDir());

    // A folder export that fails still ends where it started.
    const QString blocked = root.filePath(QStringLiteral("blocked/"));
    QDir().mkpath(blocked);
    writeFile(blocked + QStringLiteral("F"), "a file where the folder would go");
    EXPECT_THROW(exportFolderFiles(vault, QStringLiteral("F"), blocked), EAppError);
    EXPECT_TRUE(vault.atRoot());
}

// A display name that would leave the destination is never used as a path.
TEST_F(OpenExportTest, NamesThatAreNoFileNamesAreRefused) {
    const QString storage = QStringLiteral("1234567890");
    appendTableLine(vault, storage, vault.sealName(QStringLiteral("../../entkommen.txt")));
    const QString plain = root.filePath(QStringLiteral("p.txt"));
    writeFile(plain, "x");
    vault.encryptFileToVault(plain, vault.sMainFolder + storage, QString());
    const QString out = root.filePath(QStringLiteral("a/b/out/"));
    QDir().mkpath(out);
    EXPECT_THROW(exportCurrentFolderTree(vault, out), EAppError);
    EXPECT_THROW(open(QStringLiteral("../../entkommen.txt"), QStringLiteral("true")), EAppError);
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("a/entkommen.txt"))));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("entkommen.txt"))));
}

} // namespace
