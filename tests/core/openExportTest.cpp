// Lock files of opened stored files, names that cannot be working copies,
// and exporting stored files, on a vault in a temporary folder (the opens
// themselves: openFilesTest.cpp).
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "failingWrites.h"
#include "ops/exportFiles.h"
#include "ops/importRun.h"
#include "ops/lockFile.h"
#include "ops/openFiles.h"
#include "persist/textFile.h"
#include "platform/launcher.h"
#include "platform/privateFolder.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/vault.h"
#include "vaultFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace testsupport;

namespace {

// Takes the lock file of vaultPath in a child process that then waits to be
// killed; its process id once it holds the lock, -1 when it got none.
int lockInChild(const QString& vaultPath) {
    return startHoldingChild([&]() -> std::shared_ptr<void> {
        if (!acquireLockFile(vaultPath).acquired)
            return nullptr;
        return std::make_shared<int>(0);
    });
}

class OpenExportTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        work = root.filePath(QStringLiteral("work/"));
    }
    OpenOutcome open(const QString& name, const QString& command) {
        platform::FolderRefusal refusal;
        QString reason;
        const auto folder = platform::TPrivateFolder::open(work, true, &refusal, &reason);
        if (!folder)
            throw EAppError(reason);
        TOpenFiles opens(
            ui, [command](const QString& path) { return platform::startCommandOn(command, path); });
        return opens.open(vault, name, *folder);
    }

    QString work;
};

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

// A lock file whose run was killed (kill -9), or whose machine went down
// with it, is removed by the next one who wants the file; one whose holder
// still runs, and one that someone else wrote after the kill, stay.
TEST_F(OpenExportTest, ALockFileLeftByAKilledRunIsTakenOverAndNoOtherIs) {
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    const QString runtime = root.filePath(QStringLiteral("laufzeit"));
    const QString state = root.filePath(QStringLiteral("zustand"));
    QDir().mkpath(runtime);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_STATE_HOME", state.toUtf8());
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        qputenv("XDG_STATE_HOME", stateBefore);
    });
    const QString vaultPath = store(QStringLiteral("a.txt"), "A");
    const QString lockPath = vaultPath + QStringLiteral(".lock");
    const QString records = state + QStringLiteral("/tresorix/sperren");

    struct Case {
        const char* what;
        std::function<void()> afterKill;
        bool takenOver;
    };
    const Case cases[] = {
        {"left as the killed run left it", [] {}, true},
        // A restart empties the runtime folder; the records are elsewhere.
        {"after a restart of the machine",
         [&] {
             QDir(runtime).removeRecursively();
             QDir().mkpath(runtime);
         },
         true},
        {"made anew by another program",
         [&] {
             QFile::remove(lockPath);
             writeFile(lockPath, "bertram\r\n");
         },
         false},
        {"written over by another program", [&] { writeFile(lockPath, "bertram\r\n"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int holder = lockInChild(vaultPath);
        ASSERT_GT(holder, 0);
        const auto end = qScopeGuard([&] {
            if (holder > 0)
                killChild(holder);
        });
        // While its holder runs, the lock holds for everyone.
        const TLockAttempt meanwhile = acquireLockFile(vaultPath);
        EXPECT_FALSE(meanwhile.acquired);
        EXPECT_FALSE(meanwhile.userName.isEmpty());
        EXPECT_TRUE(isLockFilePresent(vaultPath));
        removeLeftoverLockFiles();
        EXPECT_TRUE(QFile::exists(lockPath));
        killChild(std::exchange(holder, -1));
        c.afterKill();
        EXPECT_EQ(isLockFilePresent(vaultPath), !c.takenOver);
        const TLockAttempt after = acquireLockFile(vaultPath);
        EXPECT_EQ(after.acquired, c.takenOver);
        if (!c.takenOver) {
            EXPECT_EQ(after.userName, QStringLiteral("bertram"));
        }
        releaseLockFile(vaultPath);
        EXPECT_FALSE(QFile::exists(lockPath));
    }
    // The clean-up at start finds the lock files of killed runs by their
    // records and leaves no record behind.
    const int holder = lockInChild(vaultPath);
    ASSERT_GT(holder, 0);
    killChild(holder);
    removeLeftoverLockFiles();
    EXPECT_FALSE(QFile::exists(lockPath));
    EXPECT_TRUE(QDir(records).isEmpty(QDir::Files | QDir::Hidden));
    // A lock file that this program never held is no leftover.
    writeFile(lockPath, "bertram\r\n");
    removeLeftoverLockFiles();
    EXPECT_TRUE(isLockFilePresent(vaultPath));
    EXPECT_FALSE(acquireLockFile(vaultPath).acquired);
}

// The user line of a new lock file cannot be written (a full disk): the
// lock fails, no lock file is left, and a later lock and open work.
TEST_F(OpenExportTest, ALockWhoseUserLineFailsIsNotLeftBehind) {
    const QString vaultPath = store(QStringLiteral("a.txt"), "A");
    {
        TFailingWrites full(0);
        EXPECT_THROW(acquireLockFile(vaultPath), EAppError);
        EXPECT_GT(full.writes(), 0);
    }
    EXPECT_FALSE(QFile::exists(vaultPath + QStringLiteral(".lock")));
    EXPECT_TRUE(acquireLockFile(vaultPath).acquired);
    releaseLockFile(vaultPath);
    EXPECT_EQ(open(QStringLiteral("a.txt"), QStringLiteral("true")), OpenOutcome::Started);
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

// A storage name that is a link is neither a file nor a folder to export:
// what it points to stays where it is, inside the vault or outside.
TEST_F(OpenExportTest, ExportFollowsNoLinkInTheVault) {
    const QString stored = store(QStringLiteral("a.txt"), "A");
    const QString outside = root.filePath(QStringLiteral("outside/"));
    QDir().mkpath(outside);
    writeFile(outside + QStringLiteral("fremd.txt"), "fremd");
    const struct {
        QString storage, name, target;
    } links[] = {
        {QStringLiteral("1111111111"), QStringLiteral("dateilink.txt"), stored},
        {QStringLiteral("2222222222"), QStringLiteral("ordnerlink"), outside},
    };
    for (const auto& link : links) {
        appendTableLine(vault, link.storage, vault.sealName(link.name));
        ASSERT_TRUE(QFile::link(link.target, vault.root() + link.storage));
    }
    vault.loadLookup();

    const QString tree = root.filePath(QStringLiteral("tree/"));
    EXPECT_EQ(exportCurrentFolderTree(vault, tree), 1);
    EXPECT_EQ(readFile(tree + QStringLiteral("a.txt")), QByteArray("A"));
    for (const auto& link : links)
        EXPECT_FALSE(QFileInfo::exists(tree + link.name)) << link.name.toStdString();
    EXPECT_EQ(exportFolderTree(vault, QStringLiteral("ordnerlink"), tree), 0);
    EXPECT_EQ(exportFolderFiles(vault, QStringLiteral("ordnerlink"), tree), 0);
    EXPECT_FALSE(QFileInfo::exists(tree + QStringLiteral("ordnerlink")));
}

// A display name that would leave the destination is never used as a path.
TEST_F(OpenExportTest, NamesThatAreNoFileNamesAreRefused) {
    const QString storage = QStringLiteral("1234567890");
    appendTableLine(vault, storage, vault.sealName(QStringLiteral("../../entkommen.txt")));
    const QString plain = root.filePath(QStringLiteral("p.txt"));
    writeFile(plain, "x");
    vault.encryptFileToVault(plain, vault.root() + storage, QString());
    const QString out = root.filePath(QStringLiteral("a/b/out/"));
    QDir().mkpath(out);
    EXPECT_THROW(exportCurrentFolderTree(vault, out), EAppError);
    EXPECT_THROW(open(QStringLiteral("../../entkommen.txt"), QStringLiteral("true")), EAppError);
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("a/entkommen.txt"))));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("entkommen.txt"))));
}

} // namespace
