// Opening stored files in programs: each open in a folder of its own, every
// save written back while it lasts, nothing deleted that holds an edit. The
// programs are scripted (they end when the test says so and "save" by
// writing the working copy), and so is the clock.
#include "ops/openFiles.h"
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "failingWrites.h"
#include "ops/editFolder.h"
#include "ops/importRun.h"
#include "ops/recoverCopies.h"
#include "persist/textFile.h"
#include "platform/privateFolder.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/vault.h"
#include "vaultFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// A program the test ends by setting ended.
struct TProgramState {
    QString copy;
    bool ended = false;
};

class TScriptedProgram : public platform::TStartedProgram {
public:
    explicit TScriptedProgram(std::shared_ptr<TProgramState> state) : FState(std::move(state)) {}
    bool waitForEnd(int) override { return FState->ended; }

private:
    std::shared_ptr<TProgramState> FState;
};

// Saves content as programs do: into a new file renamed over the copy.
void saveByRename(const QString& copy, const QByteArray& content) {
    const QString temp = QFileInfo(copy).absolutePath() + QStringLiteral("/.sichern.tmp");
    writeFile(temp, content);
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(copy).constData()),
              0);
}

class OpenFilesTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        work = root.filePath(QStringLiteral("work/"));
        platform::FolderRefusal refusal;
        QString reason;
        workFolder = platform::TPrivateFolder::open(work, true, &refusal, &reason);
        ASSERT_TRUE(workFolder);
        opens = makeOpenFiles();
    }
    std::unique_ptr<TOpenFiles> makeOpenFiles() {
        return std::make_unique<TOpenFiles>(
            ui,
            [this](const QString& copy) -> std::unique_ptr<platform::TStartedProgram> {
                if (!startFails.isEmpty())
                    throw EAppError(startFails);
                auto state = std::make_shared<TProgramState>();
                state->copy = copy;
                programs.push_back(state);
                return std::make_unique<TScriptedProgram>(state);
            },
            [this] { return now; });
    }
    OpenOutcome open(const QString& name) { return opens->open(vault, name, *workFolder); }
    // Lets ms pass and checks, as the window's timer does.
    void advance(qint64 ms) {
        now += ms;
        opens->poll();
    }
    // A save that settles: seen, then unchanged for the settle time.
    void saveAndSettle(const QString& copy, const QByteArray& content) {
        saveByRename(copy, content);
        advance(100);
        advance(TOpenFiles::kSettleMs);
    }
    int lastId() const { return opens->openFiles().back().id; }
    QString lastCopy() const { return opens->openFiles().back().copyPath; }
    QStringList editFolders() const {
        return QDir(work).entryList({QStringLiteral("offen-*")}, QDir::Dirs);
    }
    static bool locked(const QString& vaultPath) {
        return QFile::exists(vaultPath + QStringLiteral(".lock"));
    }

    QString work;
    std::unique_ptr<platform::TPrivateFolder> workFolder;
    qint64 now = 1000000;
    QString startFails;
    std::vector<std::shared_ptr<TProgramState>> programs;
    std::unique_ptr<TOpenFiles> opens;
};

// A changed copy goes back when its program ends after the handed-on time;
// a copy only read, or saved with the same bytes' stamp, does not.
TEST_F(OpenFilesTest, WriteBackOnlyWhenTheProgramChangedTheCopy) {
    const struct {
        const char* what;
        std::optional<QByteArray> save; // what the program saves before it ends
        EndOutcome outcome;
        QByteArray after;
    } cases[] = {
        {"changed", QByteArray("neu"), EndOutcome::WrittenBack, "neu"},
        {"same size", QByteArray("ALT"), EndOutcome::WrittenBack, "ALT"},
        {"only read", std::nullopt, EndOutcome::Unchanged, "alt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString vaultPath = store(QStringLiteral("brief.txt"), "alt");
        const QStringList linesBefore = loadTextLines(vault.root() + QStringLiteral("lookup"));
        ASSERT_EQ(open(QStringLiteral("brief.txt")), OpenOutcome::Started);
        const QString copy = lastCopy();
        EXPECT_EQ(readFile(copy), QByteArray("alt"));
        EXPECT_TRUE(locked(vaultPath));
        // The working copy and its folders are owner-only.
        ASSERT_TRUE(QFileInfo(copy).isFile()) << "no working copy";
        EXPECT_EQ(QFileInfo(copy).permissions() & 0x0077, 0);
        EXPECT_EQ(QFileInfo(QFileInfo(copy).absolutePath()).permissions() & 0x0077, 0);
        if (c.save)
            saveByRename(copy, *c.save);
        now += 5000;
        programs.back()->ended = true; // a program that ran for five seconds
        opens->poll();
        EXPECT_EQ(opens->count(), 0);
        EXPECT_EQ(opens->lastEnd(), c.outcome);
        EXPECT_EQ(plainOf(vaultPath), c.after);
        EXPECT_EQ(loadTextLines(vault.root() + QStringLiteral("lookup")), linesBefore);
        EXPECT_FALSE(locked(vaultPath));
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_TRUE(editFolders().isEmpty());
    }
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.message().toStdString();
}

// Situation 1: the program hands the file to a running window and returns
// at once. The open stays, every save that settles goes back, and only the
// user ends it.
TEST_F(OpenFilesTest, AProgramThatReturnsAtOnceDoesNotEndTheOpen) {
    const QString vaultPath = store(QStringLiteral("notiz.txt"), "eins");
    ASSERT_EQ(open(QStringLiteral("notiz.txt")), OpenOutcome::Started);
    const QString copy = lastCopy();
    const int id = lastId();
    now += 400;
    programs.back()->ended = true;
    opens->poll();
    ASSERT_EQ(opens->count(), 1);
    EXPECT_TRUE(opens->openFiles().front().handedOn);
    EXPECT_TRUE(locked(vaultPath));

    // Saved much later by the window that got the file: back once settled.
    now += 60000;
    saveByRename(copy, "zwei");
    advance(100);
    EXPECT_EQ(plainOf(vaultPath), QByteArray("eins")); // not settled yet
    advance(TOpenFiles::kSettleMs);
    EXPECT_EQ(plainOf(vaultPath), QByteArray("zwei"));
    // A file still being written (its stamp moving) waits.
    saveByRename(copy, "drei, halb");
    advance(600);
    saveByRename(copy, "drei, ganz");
    advance(600);
    EXPECT_EQ(plainOf(vaultPath), QByteArray("zwei"));
    advance(TOpenFiles::kSettleMs);
    EXPECT_EQ(plainOf(vaultPath), QByteArray("drei, ganz"));

    // The last save needs no settling when the user ends editing.
    saveByRename(copy, "vier");
    EXPECT_EQ(opens->end(id), EndOutcome::WrittenBack);
    EXPECT_EQ(plainOf(vaultPath), QByteArray("vier"));
    EXPECT_FALSE(locked(vaultPath));
    EXPECT_TRUE(editFolders().isEmpty());
    EXPECT_EQ(vault.lookup().count(), 1);
}

// Situation 2: equal display names in two folders, open at once, each in a
// folder of its own; each write-back goes to its own stored file.
TEST_F(OpenFilesTest, EqualNamesInTwoFoldersDoNotMeet) {
    const QString inRoot = store(QStringLiteral("brief.txt"), "A");
    vault.createFolder(QStringLiteral("Ordner"));
    vault.enterFolder(vault.folderStorageNameOf(QStringLiteral("Ordner")));
    vault.loadLookup();
    const QString inFolder = store(QStringLiteral("brief.txt"), "B");

    vault.moveTo({});
    ASSERT_EQ(open(QStringLiteral("brief.txt")), OpenOutcome::Started);
    const int first = lastId();
    const QString firstCopy = lastCopy();
    vault.enterFolder(vault.folderStorageNameOf(QStringLiteral("Ordner")));
    vault.loadLookup();
    ASSERT_EQ(open(QStringLiteral("brief.txt")), OpenOutcome::Started);
    const QString secondCopy = lastCopy();
    EXPECT_NE(firstCopy, secondCopy);
    EXPECT_EQ(readFile(firstCopy), QByteArray("A"));
    EXPECT_EQ(readFile(secondCopy), QByteArray("B"));
    EXPECT_EQ(opens->openFiles().back().displayPath, QStringLiteral("Ordner/brief.txt"));

    vault.moveTo({}); // the user goes elsewhere meanwhile
    saveAndSettle(secondCopy, "B2");
    EXPECT_EQ(opens->end(first), EndOutcome::Unchanged);
    opens->endAll();
    EXPECT_EQ(plainOf(inRoot), QByteArray("A"));
    EXPECT_EQ(plainOf(inFolder), QByteArray("B2"));
    EXPECT_TRUE(vault.atRoot());
}

// Situation 3: a clean-up (another window starting, or exiting) while a
// file is open leaves that open alone; folders of ended runs go unless
// their copy holds an edit.
TEST_F(OpenFilesTest, CleanUpRemovesOnlyWhatNoOneHoldsAndNoEdit) {
    const QString vaultPath = store(QStringLiteral("text.txt"), "Anfang");
    ASSERT_EQ(open(QStringLiteral("text.txt")), OpenOutcome::Started);
    const QString copy = lastCopy();

    // Folders of a run that ended without removing them.
    TWorkOrigin origin{vault.root(),
                       {},
                       vault.fileStorageNameOf(QStringLiteral("text.txt")),
                       QStringLiteral("alt.txt"),
                       {}};
    QString unchangedCopy, editedCopy;
    for (QString* path : {&unchangedCopy, &editedCopy}) {
        TEditFolder leftover(*workFolder, TEditFolder::Kind::Open);
        *path = leftover.copyFolderPath() + origin.copyName;
        writeFile(*path, "Kopie");
        origin.inStep = platform::fileStamp(*path);
        leftover.writeOrigin(origin);
    }
    saveByRename(editedCopy, "Kopie, bearbeitet");
    {
        TEditFolder dragged(*workFolder, TEditFolder::Kind::Drag);
        writeFile(dragged.copyFolderPath() + QStringLiteral("gezogen.txt"), "klar");
    }

    const QList<TLeftoverCopy> kept = sweepEditFolders(work);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.front().copyPath, editedCopy);
    EXPECT_EQ(kept.front().origin.storageName, origin.storageName);
    EXPECT_TRUE(QFile::exists(copy)); // the running open's copy stays
    EXPECT_FALSE(QFile::exists(unchangedCopy));
    EXPECT_TRUE(QDir(work).entryList({QStringLiteral("ziehen-*")}, QDir::Dirs).isEmpty());

    // The open goes on as before: its next save holds all of it.
    saveByRename(copy, "Anfang und mehr");
    opens->endAll();
    EXPECT_EQ(plainOf(vaultPath), QByteArray("Anfang und mehr"));
}

// Situation 4: before closing, the latest saves go back at once, settled or
// not, and the open goes on until it is ended.
TEST_F(OpenFilesTest, LatestSavesGoBackBeforeClosing) {
    const QString vaultPath = store(QStringLiteral("a.txt"), "1");
    ASSERT_EQ(open(QStringLiteral("a.txt")), OpenOutcome::Started);
    saveByRename(lastCopy(), "2");
    opens->writeBackAll();
    EXPECT_EQ(plainOf(vaultPath), QByteArray("2"));
    EXPECT_EQ(opens->count(), 1);
    EXPECT_TRUE(locked(vaultPath));
    // Ending with nothing saved since writes nothing more and removes the copy.
    opens->endAll();
    EXPECT_EQ(opens->lastEnd(), EndOutcome::WrittenBack);
    EXPECT_TRUE(editFolders().isEmpty());
}

// Situation 5: a write-back that fails keeps the edit and says where; the
// copy stays after the end, a new open does not touch it, and recovery
// writes it back later.
TEST_F(OpenFilesTest, AFailedWriteBackKeepsTheCopyForRecovery) {
    const QString vaultPath = store(QStringLiteral("bericht.txt"), "alt");
    ASSERT_EQ(open(QStringLiteral("bericht.txt")), OpenOutcome::Started);
    const QString copy = lastCopy();
    saveByRename(copy, "neu");
    {
        const TFailingWrites fullDisk(0);
        advance(100);
        advance(TOpenFiles::kSettleMs);
        advance(500); // the same failing save is reported once
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.message().contains(copy)) << ui.message().toStdString();
        EXPECT_EQ(opens->end(lastId()), EndOutcome::Kept);
    }
    EXPECT_EQ(ui.messages.size(), 2); // the end says it again
    EXPECT_TRUE(ui.message(1).contains(copy));
    EXPECT_EQ(plainOf(vaultPath), QByteArray("alt"));
    EXPECT_EQ(readFile(copy), QByteArray("neu"));
    EXPECT_FALSE(locked(vaultPath));

    // Opening the file again makes a copy of its own.
    ASSERT_EQ(open(QStringLiteral("bericht.txt")), OpenOutcome::Started);
    EXPECT_NE(lastCopy(), copy);
    opens->endAll();
    EXPECT_EQ(readFile(copy), QByteArray("neu"));

    // Under another password the copy is not offered; under its own it is.
    EXPECT_TRUE(findRecoverableCopies({work}, vault.root(), QStringLiteral("anders")).isEmpty());
    const QList<TRecoverableCopy> found =
        findRecoverableCopies({work}, vault.root(), QStringLiteral("geheim"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.front().displayPath, QStringLiteral("bericht.txt"));
    EXPECT_EQ(found.front().copyPath, copy);
    recoverCopy(found.front(), QStringLiteral("geheim"), ui);
    EXPECT_EQ(plainOf(vaultPath), QByteArray("neu"));
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(findRecoverableCopies({work}, vault.root(), QStringLiteral("geheim")).isEmpty());
}

// Situation 5, other ways to fail: a copy that is no regular file any more
// (the import would skip it) and a folder of origin that is gone are never
// reported as written back.
TEST_F(OpenFilesTest, ACopyThatCannotBeStoredIsNeverReportedAsWrittenBack) {
    const struct {
        const char* what;
        std::function<void(const QString& copy, const QString& folderPath)> spoil;
    } cases[] = {
        {"copy replaced by a pipe",
         [](const QString& copy, const QString&) {
             QFile::remove(copy);
             ASSERT_EQ(::mkfifo(QFile::encodeName(copy).constData(), 0600), 0);
         }},
        {"folder of origin deleted",
         [](const QString& copy, const QString& folderPath) {
             saveByRename(copy, "neu");
             QDir(folderPath).removeRecursively();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.messages.clear();
        vault.moveTo({});
        const QString folderName = QString::fromLatin1(c.what).left(4);
        vault.createFolder(folderName);
        vault.enterFolder(vault.folderStorageNameOf(folderName));
        vault.loadLookup();
        store(QStringLiteral("x.txt"), "x");
        ASSERT_EQ(open(QStringLiteral("x.txt")), OpenOutcome::Started);
        const QString copy = lastCopy();
        c.spoil(copy, vault.currentFolderPath());
        EXPECT_EQ(opens->end(lastId()), EndOutcome::Kept);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.message().contains(copy));
        EXPECT_TRUE(QFileInfo::exists(copy));
    }
}

// Situation 6: a logout and a login with another password meanwhile; the
// save goes back under the password the file was opened with, in its line.
// A stored file re-encrypted under another password meanwhile is not
// written over with the old key: the edit is kept.
TEST_F(OpenFilesTest, WriteBackUsesThePasswordOfTheOpen) {
    const QString vaultPath = store(QStringLiteral("geheim.txt"), "alt");
    ASSERT_EQ(open(QStringLiteral("geheim.txt")), OpenOutcome::Started);
    vault.setPassword(QStringLiteral("anderes Kennwort"));
    vault.loadLookup();
    saveAndSettle(lastCopy(), "neu");
    EXPECT_EQ(plainOf(vaultPath), QByteArray("neu"));
    EXPECT_EQ(loadTextLines(vault.root() + QStringLiteral("lookup")).size(), 1);
    opens->endAll();

    vault.setPassword(QStringLiteral("geheim"));
    ASSERT_EQ(open(QStringLiteral("geheim.txt")), OpenOutcome::Started);
    const QString storage = QFileInfo(vaultPath).fileName();
    TLookupTable table;
    table.update(vault.root(), [&](TLookupTable& t) {
        t.renameStorage(storage, sealText(QStringLiteral("geheim.txt"), deriveKey("neu123")));
    });
    saveByRename(lastCopy(), "nach passwd");
    EXPECT_EQ(opens->end(lastId()), EndOutcome::Kept);
    EXPECT_EQ(plainOf(vaultPath), QByteArray("neu"));
    EXPECT_EQ(loadTextLines(vault.root() + QStringLiteral("lookup")).size(), 1);
    EXPECT_TRUE(ui.message().contains(QStringLiteral("anderen Kennwort")));
}

// Situation 7 and the ways an open fails: nothing plain stays behind, and
// the lock goes.
TEST_F(OpenFilesTest, FailuresAndEndsLeaveNothingBehind) {
    const QString vaultPath = store(QStringLiteral("a.txt"), "A");
    startFails = QStringLiteral("Das Programm \"/nicht/da\" kann nicht gestartet werden.");
    EXPECT_EQ(open(QStringLiteral("a.txt")), OpenOutcome::LaunchFailed);
    EXPECT_EQ(ui.message(), startFails);
    EXPECT_FALSE(locked(vaultPath));
    EXPECT_TRUE(editFolders().isEmpty());
    startFails.clear();

    // A held lock: its user is named, nothing is decrypted.
    writeFile(vaultPath + QStringLiteral(".lock"), "anna\r\n");
    EXPECT_EQ(open(QStringLiteral("a.txt")), OpenOutcome::Locked);
    EXPECT_EQ(ui.message(1), QStringLiteral("Datei bereits geöffnet von: anna"));
    EXPECT_TRUE(editFolders().isEmpty());
    QFile::remove(vaultPath + QStringLiteral(".lock"));

    // A vault file that does not decrypt: the error comes, lock and copy go.
    QFile::resize(vaultPath, 10);
    EXPECT_THROW(open(QStringLiteral("a.txt")), EAppError);
    EXPECT_FALSE(locked(vaultPath));
    EXPECT_TRUE(editFolders().isEmpty());

    QFile::remove(vaultPath);
    ui.messages.clear();
    EXPECT_EQ(open(QStringLiteral("a.txt")), OpenOutcome::Vanished);
    EXPECT_TRUE(ui.messages.isEmpty());

    // Opens still running when their owner goes end with it.
    const QString other = store(QStringLiteral("b.txt"), "B");
    ASSERT_EQ(open(QStringLiteral("b.txt")), OpenOutcome::Started);
    saveByRename(lastCopy(), "B2");
    opens.reset();
    EXPECT_EQ(plainOf(other), QByteArray("B2"));
    EXPECT_FALSE(locked(other));
    EXPECT_TRUE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(OriginRecordTest, ReadsBackAndRefusesNamesThatWouldBePaths) {
    const TWorkOrigin origin{QStringLiteral("/v/[hortbox]/"),
                             {QStringLiteral("0123456789"), QStringLiteral("9876543210")},
                             QStringLiteral("1111111111"),
                             QStringLiteral("Brief an Ämter.txt"),
                             {true, 1, 2, 3, 4}};
    EXPECT_EQ(parseOriginRecord(originRecordText(origin)), origin);
    for (const auto& [key, value] :
         {std::pair{"datei=1111111111", "datei=../../x"},
          std::pair{"kopie=Brief an Ämter.txt", "kopie=../x"}, std::pair{"9876543210", "98765"}}) {
        QByteArray text = originRecordText(origin);
        text.replace(key, value);
        EXPECT_FALSE(parseOriginRecord(text)) << value;
    }
}

} // namespace
