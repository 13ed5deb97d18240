/*
 * Tests the importer that copies chosen files, dropped paths and picked folder trees into a
 * password-protected vault, plus the free functions splitText and collectSubfolders. Each fixture
 * test builds a session on an empty vault folder and a source folder, both inside one temporary
 * directory. A scripted UI supplies file and folder choices and button answers, and records
 * progress, questions and messages. The importer is driven through Button1Click, Button2Click,
 * DropFileTargetDrop, importFiles or importPendingFiles. Results are read back from disk through a
 * separate TVault, so they show what was persisted rather than the session's in-memory state.
 */
#include "ops/importer.h"
#include "app/session.h"
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "persist/textFile.h"
#include "platform/rawFile.h"
#include "scriptedUi.h"
#include "testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;
using Button = TUserInterface::Button;

namespace {

// A logged-in session on a fresh vault, and a source folder to import from.
class ImportTest : public ::testing::Test {
protected:
    // Fresh per test; the two callbacks only record what happens, so tests can count tree rebuilds
    // and check that busy is reported as true and then false.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The path keeps a trailing slash because other paths, such as the lookup table, are built
        // by appending to it.
        session.vault.sMainFolder = root.filePath(QStringLiteral("[hortbox]/"));
        QDir().mkpath(session.vault.sMainFolder);
        session.vault.setPassword(QStringLiteral("geheim"));
        session.vault.rebuildFileList = [this] { ++rebuilds; };
        session.onImportBusy = [this](bool busy) { busyLog << busy; };
        src = root.filePath(QStringLiteral("src/"));
        QDir().mkpath(src);
    }
    // Writes a source file under src, creating any parent folders, and returns its full path for
    // use as a file choice or drop.
    QString source(const QString& relative, const QByteArray& content) {
        const QString path = src + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, content);
        return path;
    }
    // The plain content of a stored file, found by display path.
    QByteArray stored(const QString& displayPath) {
        // A second vault with the same folder and password reads only what is on disk.
        TVault v;
        v.sMainFolder = session.vault.sMainFolder;
        v.setPassword(session.vault.password());
        v.loadLookup();
        QStringList parts = displayPath.split(QLatin1Char('/'));
        const QString name = parts.takeLast();
        // Each folder part is resolved to its storage name and entered, and then that folder's own
        // lookup is loaded before the next part is looked up.
        for (const QString& p : parts) {
            v.enterFolder(v.folderStorageNameOf(p));
            v.loadLookup();
        }
        // The first line of that name that is a stored file (a folder may share it).
        const QString storage = v.fileStorageNameOf(name);
        // Tests compare against this marker to assert that a file was not stored.
        if (storage.isEmpty())
            return "<missing>";
        const QString out = root.filePath(QStringLiteral("out.bin"));
        // Each call overwrites the same out.bin, so the returned bytes belong only to this lookup.
        v.exportVaultFile(v.currentFolderPath() + storage, out);
        return readFile(out);
    }
    QStringList rootLines() {
        return loadTextLines(session.vault.sMainFolder + QStringLiteral("lookup"));
    }
    QStringList vaultFilesAtRoot() {
        // Only files are listed, so folder directories are left out; with the table removed, what
        // remains are the storage names of stored files.
        QStringList names = QDir(session.vault.sMainFolder).entryList(QDir::Files);
        names.removeAll(QStringLiteral("lookup"));
        return names;
    }

    QTemporaryDir root;
    TScriptedUserInterface ui;
    TSession session{&ui};
    TImporter importer{session};
    QString src;
    int rebuilds = 0;
    QList<bool> busyLog;
};

} // namespace

// Progress is reported once per file, rounded: 1/3 gives 33%, 2/3 gives 67% and 3/3 gives 100%,
// followed by a summary line with the count. No question comes up because no name exists yet, and
// session.files is emptied afterwards.
TEST_F(ImportTest, ChosenFilesAreStoredWithProgressAndCount) {
    ui.fileChoices = {{source(QStringLiteral("a.txt"), "A"), source(QStringLiteral("b.txt"), "B"),
                       source(QStringLiteral("c.txt"), "C")}};
    importer.Button1Click();
    QStringList texts;
    for (const auto& p : ui.allProgress)
        texts << p.second;
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Fortschritt: 33%"), QStringLiteral("Fortschritt: 67%"),
                           QStringLiteral("Fortschritt: 100%"),
                           QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 3")}));
    EXPECT_EQ(ui.allProgress.last().first, 100);
    EXPECT_EQ(stored(QStringLiteral("a.txt")), QByteArray("A"));
    EXPECT_EQ(stored(QStringLiteral("c.txt")), QByteArray("C"));
    EXPECT_EQ(rootLines().size(), 3);
    EXPECT_EQ(busyLog, (QList<bool>{true, false}));
    EXPECT_TRUE(session.files.isEmpty());
    EXPECT_TRUE(ui.questions.isEmpty());
}

// Each case first stores a.txt and b.txt with A1/B1 contents, then imports the same names with
// A2/B2. All answers once for the rest of the run, Cancel stops before any replacement, and Yes
// then Cancel replaces only a.txt.
TEST_F(ImportTest, ReplaceQuestionAnswers) {
    const struct {
        const char* what;
        std::deque<Button> answers;
        int questions;
        QByteArray a, b;
    } cases[] = {
        {"Yes to each", {Button::Yes, Button::Yes}, 2, "A2", "B2"},
        {"All", {Button::All}, 1, "A2", "B2"},
        {"Cancel", {Button::Cancel}, 1, "A1", "B1"},
        {"Yes, then Cancel", {Button::Yes, Button::Cancel}, 2, "A2", "B1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The vault is wiped for each case, so the first import never finds a name that already
        // exists.
        QDir(session.vault.sMainFolder).removeRecursively();
        QDir().mkpath(session.vault.sMainFolder);
        // Both flags live on the session and outlast an import, so they must be reset before each
        // run.
        session.bReplace = session.bCancel = false;
        session.files = {source(QStringLiteral("1/a.txt"), "A1"),
                         source(QStringLiteral("1/b.txt"), "B1")};
        importer.importFiles(false);
        const QStringList linesBefore = rootLines();
        const QStringList filesBefore = vaultFilesAtRoot();

        ui.answers = c.answers;
        ui.questions.clear();
        session.bReplace = session.bCancel = false;
        session.files = {source(QStringLiteral("2/a.txt"), "A2"),
                         source(QStringLiteral("2/b.txt"), "B2")};
        importer.importFiles(false);
        EXPECT_EQ(ui.questions.size(), c.questions);
        EXPECT_EQ(ui.question(),
                  QStringLiteral("a.txt: Diese Datei im Sicherungscontainer ersetzen?"));
        EXPECT_EQ(stored(QStringLiteral("a.txt")), c.a);
        EXPECT_EQ(stored(QStringLiteral("b.txt")), c.b);
        // Replacing keeps the storage names and the single lines.
        EXPECT_EQ(rootLines(), linesBefore);
        EXPECT_EQ(vaultFilesAtRoot(), filesBefore);
    }
}

// Once Cancel is answered, session.bCancel stays set, and later importFiles calls return without
// storing anything and without clearing session.files.
TEST_F(ImportTest, CancelHoldsForTheRestOfTheOperation) {
    session.files = {source(QStringLiteral("a.txt"), "A")};
    importer.importFiles(false);
    ui.answers = {Button::Cancel};
    session.files = {source(QStringLiteral("a.txt"), "A")};
    importer.importFiles(false);
    EXPECT_TRUE(session.bCancel);
    session.files = {source(QStringLiteral("new.txt"), "N")};
    importer.importFiles(false); // does nothing, keeps files
    EXPECT_EQ(session.files.size(), 1);
    EXPECT_EQ(stored(QStringLiteral("new.txt")), QByteArray("<missing>"));
}

// Names are matched case-sensitively, so the second file gets its own line and no replace question
// is asked.
TEST_F(ImportTest, NamesDifferingInCaseAreTwoFiles) {
    session.files = {source(QStringLiteral("x/bericht.txt"), "klein")};
    importer.importFiles(false);
    session.files = {source(QStringLiteral("y/Bericht.txt"), "GROSS")};
    importer.importFiles(false);
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(stored(QStringLiteral("bericht.txt")), QByteArray("klein"));
    EXPECT_EQ(stored(QStringLiteral("Bericht.txt")), QByteArray("GROSS"));
}

// The drop stores a.txt, S/b.txt and .dotfile, which makes 3 files. The hidden folder and
// everything in it is skipped, although a hidden file directly inside X is imported.
TEST_F(ImportTest, DroppedFolderTreeAndDroppingItAgain) {
    source(QStringLiteral("X/a.txt"), "a1");
    source(QStringLiteral("X/S/b.txt"), "b1");
    QDir().mkpath(src + QStringLiteral("X/Empty"));
    QDir().mkpath(src + QStringLiteral("X/.hidden"));
    source(QStringLiteral("X/.hidden/secret.txt"), "s");
    source(QStringLiteral("X/.dotfile"), "d");
    importer.DropFileTargetDrop({src + QStringLiteral("X")});
    EXPECT_EQ(stored(QStringLiteral("X/a.txt")), QByteArray("a1"));
    EXPECT_EQ(stored(QStringLiteral("X/S/b.txt")), QByteArray("b1"));
    EXPECT_EQ(stored(QStringLiteral("X/.dotfile")), QByteArray("d"));
    EXPECT_EQ(stored(QStringLiteral("X/.hidden/secret.txt")), QByteArray("<missing>"));
    EXPECT_EQ(ui.allProgress.last().second,
              QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 3"));
    // The importer enters folders while it works, so it must return to the vault root when it is
    // done.
    EXPECT_TRUE(session.vault.pathParts.isEmpty()); // back where it started
    EXPECT_EQ(rootLines().size(), 1);               // only X at the root

    // The empty folder is there, as an empty vault folder.
    TVault v;
    v.sMainFolder = session.vault.sMainFolder;
    v.setPassword(session.vault.password());
    v.loadLookup();
    v.enterFolder(v.folderStorageNameOf(QStringLiteral("X")));
    v.loadLookup();
    const QString empty = v.folderStorageNameOf(QStringLiteral("Empty"));
    ASSERT_FALSE(empty.isEmpty());
    EXPECT_TRUE(QDir(v.currentFolderPath() + empty).isEmpty());
    EXPECT_TRUE(v.folderStorageNameOf(QStringLiteral(".hidden")).isEmpty());

    // Again: merged, replaced without a question, no new folders or lines.
    const QStringList xLines = loadTextLines(v.currentFolderPath() + QStringLiteral("lookup"));
    source(QStringLiteral("X/a.txt"), "a2");
    source(QStringLiteral("X/S/b.txt"), "b2");
    session.setOption(TSession::Option::FileDelete, true); // a dropped folder never asks to delete
    // The second drop merges into the existing X folder and replaces a.txt and S/b.txt silently,
    // without a replace question.
    importer.DropFileTargetDrop({src + QStringLiteral("X")});
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(stored(QStringLiteral("X/a.txt")), QByteArray("a2"));
    EXPECT_EQ(stored(QStringLiteral("X/S/b.txt")), QByteArray("b2"));
    EXPECT_EQ(rootLines().size(), 1);
    EXPECT_EQ(loadTextLines(v.currentFolderPath() + QStringLiteral("lookup")), xLines);
}

// Picking a folder imports its tree just like a drop. The rebuild callback fires several times
// during the run, not just once at the end.
TEST_F(ImportTest, FolderDialogRebuildsTheTreeAndWalksBack) {
    source(QStringLiteral("Fotos/1.jpg"), "one");
    source(QStringLiteral("Fotos/2021/2.jpg"), "two");
    QDir().mkpath(src + QStringLiteral("Fotos/.cache"));
    source(QStringLiteral("Fotos/.cache/c.bin"), "c");
    ui.folderChoices = {src + QStringLiteral("Fotos")};
    importer.Button2Click();
    EXPECT_EQ(stored(QStringLiteral("Fotos/1.jpg")), QByteArray("one"));
    EXPECT_EQ(stored(QStringLiteral("Fotos/2021/2.jpg")), QByteArray("two"));
    EXPECT_EQ(stored(QStringLiteral("Fotos/.cache/c.bin")), QByteArray("<missing>"));
    EXPECT_TRUE(session.vault.pathParts.isEmpty());
    EXPECT_EQ(ui.allProgress.last().second,
              QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 2"));
    EXPECT_GT(rebuilds, 2); // the user sees the tree grow

    // An empty choice means the dialog was cancelled; the run still ends with a 100% summary and a
    // count of 0.
    ui.folderChoices = {std::nullopt};
    importer.Button2Click();
    EXPECT_EQ(ui.allProgress.last(),
              qMakePair(100, QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 0")));
}

// With FileDelete on, one question about deleting the originals follows the import, and Yes
// removes both sources.
TEST_F(ImportTest, DeleteQuestionDeletesOnlyWhatThisRunStored) {
    session.setOption(TSession::Option::FileDelete, true);
    const QString a = source(QStringLiteral("a.txt"), "A");
    const QString b = source(QStringLiteral("b.txt"), "B");
    ui.answers = {Button::Yes};
    ui.fileChoices = {{a, b}};
    importer.Button1Click();
    EXPECT_EQ(ui.questions, QStringList{QStringLiteral("Original Datei(en) löschen?")});
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));

    // Cancelled at the second file: only the first original goes.
    const QString c = source(QStringLiteral("c.txt"), "C");
    const QString a2 = source(QStringLiteral("a.txt"), "A2");
    ui.questions.clear();
    // The first answer cancels the replace question for a.txt, which is already stored, and the
    // second accepts the delete. Only c.txt was stored in this run, so only c.txt is deleted and
    // a2 stays.
    ui.answers = {Button::Cancel, Button::Yes};
    ui.fileChoices = {{c, a2}};
    importer.Button1Click();
    EXPECT_EQ(ui.questions.size(), 2);
    EXPECT_FALSE(QFile::exists(c));
    EXPECT_TRUE(QFile::exists(a2));
}

// A .trx path in a drop produces one message naming it and stops the whole drop. Even the plain
// file is not imported, and no lookup table is created.
TEST_F(ImportTest, ArchivePathsAreNotImportedAsFiles) {
    const QString archive = source(QStringLiteral("box.trx"), "zip");
    const QString plain = source(QStringLiteral("a.txt"), "A");
    importer.DropFileTargetDrop({plain, archive});
    EXPECT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.message().contains(QStringLiteral("box.trx"))) << ui.message().toStdString();
    EXPECT_EQ(stored(QStringLiteral("a.txt")), QByteArray("<missing>"));
    EXPECT_FALSE(QFile::exists(session.vault.sMainFolder + QStringLiteral("lookup")));
}

TEST_F(ImportTest, AFileThatCannotBeReadEndsTheRunAndLeavesTheVaultConsistent) {
    const QString a = source(QStringLiteral("a.txt"), "A");
    const QString locked = source(QStringLiteral("locked.txt"), "L");
    const QString c = source(QStringLiteral("c.txt"), "C");
    // The test relies on this open handle making the importer's own open of locked.txt fail.
    QString reason;
    auto holder = platform::TRawFile::open(locked, platform::TRawFile::Mode::ReadExisting,
                                           platform::TRawFile::Permissions::Normal, &reason);
    ASSERT_TRUE(holder);
    ui.fileChoices = {{a, locked, c}};
    // The EAppError escapes Button1Click; a.txt, which was stored before it, stays stored, and
    // c.txt is never reached.
    try {
        importer.Button1Click();
        ADD_FAILURE() << "no error";
    } catch (const EAppError& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Datei ") + locked +
                                        QStringLiteral(" kann nicht geöffnet werden.")))
            << e.text().toStdString();
    }
    EXPECT_EQ(stored(QStringLiteral("a.txt")), QByteArray("A"));
    EXPECT_EQ(stored(QStringLiteral("c.txt")), QByteArray("<missing>"));
    // Every line points at a stored file and every stored file has a line.
    const QStringList lines = rootLines();
    ASSERT_EQ(lines.size(), 1);
    // A line holds the storage name before '='; that one name must be the only stored file, so no
    // orphan file and no dangling line remain.
    EXPECT_EQ(vaultFilesAtRoot(), QStringList{lines.front().section(QLatin1Char('='), 0, 0)});
    EXPECT_TRUE(session.files.isEmpty());
    EXPECT_EQ(busyLog, (QList<bool>{true, false}));
    // Even so, busy is switched off, session.files is cleared, and the summary shows the number of
    // chosen files, 3, not the number stored.
    EXPECT_EQ(ui.allProgress.last().second,
              QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 3"));
}

// Importing with true appends lines to the table. The appended file must match, byte for byte,
// what a fresh load followed by saveLookup writes.
TEST_F(ImportTest, AppendedTableEqualsAFullRewrite) {
    QStringList paths;
    for (int i = 0; i < 20; ++i)
        paths << source(QStringLiteral("f%1.txt").arg(i), QByteArray::number(i));
    session.files = paths;
    importer.importFiles(true);
    const QByteArray appended = readFile(session.vault.sMainFolder + QStringLiteral("lookup"));
    session.vault.loadLookup();
    session.vault.saveLookup();
    EXPECT_EQ(readFile(session.vault.sMainFolder + QStringLiteral("lookup")), appended);
    EXPECT_EQ(session.vault.lookup.count(), 20);

    // A table changed behind our back is rewritten whole, not appended to.
    writeFile(session.vault.sMainFolder + QStringLiteral("lookup"), appended + "9999999999=x\r\n");
    TLookupTable& t = session.vault.lookup;
    session.files = {source(QStringLiteral("late.txt"), "L")};
    importer.importFiles(true); // loads again first: the extra line is kept
    // 22 is the 20 files, the extra line kept by the reload, and late.txt.
    EXPECT_EQ(t.count(), 22);
    EXPECT_TRUE(readFile(session.vault.sMainFolder + QStringLiteral("lookup"))
                    .contains("9999999999=x\r\n"));
}

// A leftover bCancel does not block pending files: they are imported, cleared, and the tree is
// rebuilt exactly once.
TEST_F(ImportTest, PendingFilesAfterLogin) {
    session.files = {source(QStringLiteral("cmd.txt"), "C")};
    session.bCancel = true; // left over from an earlier operation
    importer.importPendingFiles();
    EXPECT_EQ(stored(QStringLiteral("cmd.txt")), QByteArray("C"));
    EXPECT_TRUE(session.files.isEmpty());
    EXPECT_EQ(rebuilds, 1);
    // With session.files empty, nothing runs and the rebuild count stays at 1.
    importer.importPendingFiles(); // nothing pending: nothing happens
    EXPECT_EQ(rebuilds, 1);
}

// The output list is replaced, not appended to. Empty text gives no pieces, while a leading or
// trailing separator gives an empty piece at that end.
TEST(SplitText, Pieces) {
    const struct {
        QString text;
        QStringList pieces;
    } cases[] = {{QString(), {}},
                 {QStringLiteral("a"), {QStringLiteral("a")}},
                 {QStringLiteral("a/b"), {QStringLiteral("a"), QStringLiteral("b")}},
                 {QStringLiteral("a/"), {QStringLiteral("a"), QString()}},
                 {QStringLiteral("/a b"), {QString(), QStringLiteral("a b")}}};
    for (const auto& c : cases) {
        QStringList out{QStringLiteral("old")};
        splitText(QLatin1Char('/'), c.text, out);
        EXPECT_EQ(out, c.pieces) << c.text.toStdString();
    }
}

// Subfolders come level by level: X/A and X/B, then X/A/C. The hidden .h folder and its child D
// are left out.
TEST(CollectSubfolders, ParentsFirstChildrenTogetherHiddenSkipped) {
    QTemporaryDir dir;
    for (const char* p : {"X/A/C", "X/B", "X/.h/D"})
        QDir().mkpath(dir.filePath(QStringLiteral("%1").arg(QLatin1String(p))));
    QStringList out;
    collectSubfolders(dir.filePath(QStringLiteral("X")), out);
    QStringList relative;
    // Strips the temporary path and its separator so the paths can be compared as relative ones.
    for (const QString& p : out)
        relative << p.mid(dir.path().size() + 1);
    // Listing order within one folder is the file system's; compare as sets per level.
    ASSERT_EQ(relative.size(), 3);
    EXPECT_EQ(QSet<QString>(relative.begin(), relative.begin() + 2),
              (QSet<QString>{QStringLiteral("X/A"), QStringLiteral("X/B")}));
    EXPECT_EQ(relative[2], QStringLiteral("X/A/C"));
}

// A file named like a folder of the target gets a line of its own beside the
// folder's; importing it again replaces that file, never the folder.
TEST_F(ImportTest, AFileBesideAFolderOfTheSameName) {
    // A folder named Berichte already exists at the root before a file with that name is imported.
    session.vault.createFolder(QStringLiteral("Berichte"), false);
    session.files = {source(QStringLiteral("Berichte"), "Datei")};
    importer.importFiles(false);
    EXPECT_TRUE(ui.questions.isEmpty());
    // The file gets a line of its own beside the folder's, so the root holds 2 lines.
    EXPECT_EQ(rootLines().size(), 2);
    EXPECT_EQ(stored(QStringLiteral("Berichte")), QByteArray("Datei"));
    EXPECT_FALSE(session.vault.folderStorageNameOf(QStringLiteral("Berichte")).isEmpty());

    // Importing it again asks once, replaces only the file, and leaves both lines in place.
    ui.answers = {Button::Yes};
    session.files = {source(QStringLiteral("Berichte"), "Neu")};
    importer.importFiles(false);
    EXPECT_EQ(ui.questions.size(), 1);
    EXPECT_EQ(rootLines().size(), 2);
    EXPECT_EQ(stored(QStringLiteral("Berichte")), QByteArray("Neu"));
}

TEST_F(ImportTest, LinksToFoldersAreNotFollowed) {
    source(QStringLiteral("X/a.txt"), "a");
    // X/loop points back at X. Following it would walk the tree again and again, so the count must
    // stay at 1, a.txt alone.
    ASSERT_TRUE(QFile::link(src + QStringLiteral("X"), src + QStringLiteral("X/loop")));
    importer.DropFileTargetDrop({src + QStringLiteral("X")});
    EXPECT_EQ(stored(QStringLiteral("X/a.txt")), QByteArray("a"));
    EXPECT_EQ(ui.allProgress.last().second,
              QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 1"));
}
