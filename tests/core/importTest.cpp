#include "base/error.h"
#include "crypto/securityUnit.h"
#include "ops/importRun.h"
#include "ops/importSources.h"
#include "ops/importTree.h"
#include "ops/sourceTree.h"
#include "persist/textFile.h"
#include "platform/rawFile.h"
#include "platform/writeFaults.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/entryName.h"
#include "vault/storeBatch.h"
#include "vault/vault.h"
#include "vault/vaultFileReader.h"
#include "vaultFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using Button = TUserInterface::Button;

namespace {

// A vault with its password set, and a source folder to import from.
class ImportTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        src = root.filePath(QStringLiteral("src/"));
        QDir().mkpath(src);
    }
    // One run of the import loop as its own operation.
    TImportSummary importFiles(const QStringList& paths, bool quiet = false) {
        TImportRun run(vault, ui, offerToDelete);
        run.importFiles(paths, quiet);
        return run.summary();
    }
    TImportSummary drop(const QStringList& paths) {
        return importDroppedItems(vault, ui, paths, offerToDelete);
    }
    TImportSummary choose(const QStringList& paths) {
        return importChosenFiles(vault, ui, paths, offerToDelete);
    }
    QString source(const QString& relative, const QByteArray& content) {
        const QString path = src + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, content);
        return path;
    }
    QStringList rootLines() { return loadTextLines(vault.root() + QStringLiteral("lookup")); }
    QStringList vaultFilesAtRoot() {
        QStringList names = QDir(vault.root()).entryList(QDir::Files);
        names.removeAll(QStringLiteral("lookup"));
        return names;
    }

    bool offerToDelete = false;
    QString src;
};

} // namespace

TEST_F(ImportTest, ChosenFilesAreStoredWithProgressAndCount) {
    ui.fileChoices = {{source(QStringLiteral("a.txt"), "A"), source(QStringLiteral("b.txt"), "B"),
                       source(QStringLiteral("c.txt"), "C")}};
    choose(ui.fileChoices.front());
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
    EXPECT_TRUE(ui.questions.isEmpty());
}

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
        QDir(vault.root()).removeRecursively();
        QDir().mkpath(vault.root());
        importFiles(
            {source(QStringLiteral("1/a.txt"), "A1"), source(QStringLiteral("1/b.txt"), "B1")});
        const QStringList linesBefore = rootLines();
        const QStringList filesBefore = vaultFilesAtRoot();

        ui.answers = c.answers;
        ui.questions.clear();
        importFiles(
            {source(QStringLiteral("2/a.txt"), "A2"), source(QStringLiteral("2/b.txt"), "B2")});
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

TEST_F(ImportTest, CancelHoldsForTheRestOfTheOperation) {
    importFiles({source(QStringLiteral("a.txt"), "A")});
    TImportRun run(vault, ui, false);
    ui.answers = {Button::Cancel};
    run.importFiles({source(QStringLiteral("a.txt"), "A")}, false);
    EXPECT_TRUE(run.cancelled());
    run.importFiles({source(QStringLiteral("new.txt"), "N")}, false); // does nothing
    EXPECT_EQ(run.stored(), 0);
    EXPECT_EQ(stored(QStringLiteral("new.txt")), QByteArray("<missing>"));
    // The next operation starts afresh.
    importFiles({source(QStringLiteral("new.txt"), "N")});
    EXPECT_EQ(stored(QStringLiteral("new.txt")), QByteArray("N"));
}

TEST_F(ImportTest, NamesDifferingInCaseAreTwoFiles) {
    importFiles({source(QStringLiteral("x/bericht.txt"), "klein")});
    importFiles({source(QStringLiteral("y/Bericht.txt"), "GROSS")});
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(stored(QStringLiteral("bericht.txt")), QByteArray("klein"));
    EXPECT_EQ(stored(QStringLiteral("Bericht.txt")), QByteArray("GROSS"));
}

TEST_F(ImportTest, DroppedFolderTreeAndDroppingItAgain) {
    source(QStringLiteral("X/a.txt"), "a1");
    source(QStringLiteral("X/S/b.txt"), "b1");
    QDir().mkpath(src + QStringLiteral("X/Empty"));
    QDir().mkpath(src + QStringLiteral("X/.hidden"));
    source(QStringLiteral("X/.hidden/secret.txt"), "s");
    source(QStringLiteral("X/.dotfile"), "d");
    drop({src + QStringLiteral("X")});
    EXPECT_EQ(stored(QStringLiteral("X/a.txt")), QByteArray("a1"));
    EXPECT_EQ(stored(QStringLiteral("X/S/b.txt")), QByteArray("b1"));
    EXPECT_EQ(stored(QStringLiteral("X/.dotfile")), QByteArray("d"));
    EXPECT_EQ(stored(QStringLiteral("X/.hidden/secret.txt")), QByteArray("<missing>"));
    EXPECT_EQ(ui.allProgress.last().second,
              QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 3"));
    EXPECT_TRUE(vault.atRoot());      // back where it started
    EXPECT_EQ(rootLines().size(), 1); // only X at the root

    // The empty folder is there, as an empty vault folder.
    TVault v;
    v.setRoot(vault.root());
    v.setPassword(vault.password());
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
    offerToDelete = true; // a dropped folder never asks to delete
    drop({src + QStringLiteral("X")});
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(stored(QStringLiteral("X/a.txt")), QByteArray("a2"));
    EXPECT_EQ(stored(QStringLiteral("X/S/b.txt")), QByteArray("b2"));
    EXPECT_EQ(rootLines().size(), 1);
    EXPECT_EQ(loadTextLines(v.currentFolderPath() + QStringLiteral("lookup")), xLines);
}

TEST_F(ImportTest, FolderDialogRebuildsTheTreeAndWalksBack) {
    source(QStringLiteral("Fotos/1.jpg"), "one");
    source(QStringLiteral("Fotos/2021/2.jpg"), "two");
    QDir().mkpath(src + QStringLiteral("Fotos/.cache"));
    source(QStringLiteral("Fotos/.cache/c.bin"), "c");
    int changes = 0;
    importFolder(vault, ui, src + QStringLiteral("Fotos"), false, [&] { ++changes; });
    EXPECT_EQ(stored(QStringLiteral("Fotos/1.jpg")), QByteArray("one"));
    EXPECT_EQ(stored(QStringLiteral("Fotos/2021/2.jpg")), QByteArray("two"));
    EXPECT_EQ(stored(QStringLiteral("Fotos/.cache/c.bin")), QByteArray("<missing>"));
    EXPECT_TRUE(vault.atRoot());
    EXPECT_EQ(ui.allProgress.last().second,
              QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 2"));
    EXPECT_GT(changes, 2); // the user sees the tree grow

    importFolder(vault, ui, QString(), false); // nothing chosen
    EXPECT_EQ(ui.allProgress.last(),
              qMakePair(100, QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 0")));
}

// A file that cannot be read ends the folder dialog's import with its error:
// the files before it are stored, no count is shown, and the vault is back
// in the folder the import started in (the list shows where it is).
TEST_F(ImportTest, AfterAnErrorTheFolderDialogIsBackWhereItStarted) {
    source(QStringLiteral("Fotos/1.jpg"), "one");
    const QString locked = source(QStringLiteral("Fotos/2021/locked.jpg"), "L");
    QString reason;
    auto holder = platform::TRawFile::open(locked, platform::TRawFile::Mode::ReadExisting,
                                           platform::TRawFile::Permissions::Normal, &reason);
    ASSERT_TRUE(holder) << reason.toStdString();
    EXPECT_THROW(importFolder(vault, ui, src + QStringLiteral("Fotos"), false), EAppError);
    EXPECT_TRUE(vault.atRoot());
    EXPECT_EQ(stored(QStringLiteral("Fotos/1.jpg")), QByteArray("one"));
    EXPECT_EQ(stored(QStringLiteral("Fotos/2021/locked.jpg")), QByteArray("<missing>"));
    for (const auto& progress : ui.allProgress)
        EXPECT_FALSE(progress.second.startsWith(QStringLiteral("Datei(en) hinzugefügt")));
}

TEST_F(ImportTest, DeleteQuestionDeletesOnlyWhatThisRunStored) {
    offerToDelete = true;
    const QString a = source(QStringLiteral("a.txt"), "A");
    const QString b = source(QStringLiteral("b.txt"), "B");
    ui.answers = {Button::Yes};
    choose({a, b});
    EXPECT_EQ(ui.questions, QStringList{QStringLiteral("Original Datei(en) löschen?")});
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));

    // Cancelled at the second file: only the first original goes.
    const QString c = source(QStringLiteral("c.txt"), "C");
    const QString a2 = source(QStringLiteral("a.txt"), "A2");
    ui.questions.clear();
    ui.answers = {Button::Cancel, Button::Yes};
    choose({c, a2});
    EXPECT_EQ(ui.questions.size(), 2);
    EXPECT_FALSE(QFile::exists(c));
    EXPECT_TRUE(QFile::exists(a2));
}

TEST_F(ImportTest, ArchivePathsGoToTheArchiveImport) {
    const QString archive = source(QStringLiteral("box.trx"), "zip");
    const QString plain = source(QStringLiteral("a.txt"), "A");
    const QString password = QStringLiteral("ExportFile / Passwort für Archiv");
    // A drop ends with the archive: the file before it is not imported.
    ui.inputs = {std::nullopt};
    drop({plain, archive});
    EXPECT_EQ(ui.dialogs, QStringList{password});
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.message().toStdString();
    EXPECT_EQ(stored(QStringLiteral("a.txt")), QByteArray("<missing>"));
    EXPECT_FALSE(QFile::exists(vault.root() + QStringLiteral("lookup")));

    // Chosen files: the archive at once (no archive at all: "Passwort
    // ungültig", and the password is asked again until Cancel), the other
    // files after it.
    ui.dialogs.clear();
    ui.inputs = {QStringLiteral("Archiv!"), std::nullopt};
    choose({archive, plain});
    EXPECT_EQ(ui.dialogs, (QStringList{password, password}));
    EXPECT_EQ(ui.messages, QStringList{QStringLiteral("Passwort ungültig")});
    EXPECT_EQ(stored(QStringLiteral("a.txt")), QByteArray("A"));
}

TEST_F(ImportTest, AFileThatCannotBeReadEndsTheRunAndLeavesTheVaultConsistent) {
    const QString a = source(QStringLiteral("a.txt"), "A");
    const QString locked = source(QStringLiteral("locked.txt"), "L");
    const QString c = source(QStringLiteral("c.txt"), "C");
    QString reason;
    auto holder = platform::TRawFile::open(locked, platform::TRawFile::Mode::ReadExisting,
                                           platform::TRawFile::Permissions::Normal, &reason);
    ASSERT_TRUE(holder);
    try {
        choose({a, locked, c});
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
    EXPECT_EQ(vaultFilesAtRoot(), QStringList{lines.front().section(QLatin1Char('='), 0, 0)});
    EXPECT_EQ(ui.allProgress.last().second,
              QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 3"));
}

TEST_F(ImportTest, AppendedTableEqualsAFullRewrite) {
    QStringList paths;
    for (int i = 0; i < 20; ++i)
        paths << source(QStringLiteral("f%1.txt").arg(i), QByteArray::number(i));
    importFiles(paths, true);
    const QByteArray appended = readFile(vault.root() + QStringLiteral("lookup"));
    vault.loadLookup();
    TLookupTable whole; // a change that writes the table whole and leaves its lines
    whole.update(vault.root(), [](TLookupTable& t) {
        t.append(QStringLiteral("9999999999"), QStringLiteral("x"));
        t.removeStorage(QStringLiteral("9999999999"));
    });
    EXPECT_EQ(readFile(vault.root() + QStringLiteral("lookup")), appended);
    EXPECT_EQ(vault.lookup().count(), 20);

    // A table changed behind our back is rewritten whole, not appended to.
    writeFile(vault.root() + QStringLiteral("lookup"), appended + "9999999999=x\r\n");
    importFiles({source(QStringLiteral("late.txt"), "L")}, true); // loads again first
    EXPECT_EQ(vault.lookup().count(), 22);                        // the extra line is kept
    EXPECT_TRUE(readFile(vault.root() + QStringLiteral("lookup")).contains("9999999999=x\r\n"));
}

TEST_F(ImportTest, QueuedFilesAfterLogin) {
    const TImportSummary summary =
        importQueuedFiles(vault, ui, {source(QStringLiteral("cmd.txt"), "C")}, false);
    EXPECT_EQ(summary.stored, 1);
    EXPECT_EQ(stored(QStringLiteral("cmd.txt")), QByteArray("C"));
    EXPECT_TRUE(ui.allProgress.last().second.startsWith(QStringLiteral("Fortschritt")));
}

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

TEST(CollectSubfolders, ParentsFirstChildrenTogetherHiddenSkipped) {
    QTemporaryDir dir;
    for (const char* p : {"X/A/C", "X/B", "X/.h/D"})
        QDir().mkpath(dir.filePath(QStringLiteral("%1").arg(QLatin1String(p))));
    QStringList out;
    collectSubfolders(dir.filePath(QStringLiteral("X")), out);
    QStringList relative;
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
    vault.createFolder(QStringLiteral("Berichte"));
    importFiles({source(QStringLiteral("Berichte"), "Datei")});
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(rootLines().size(), 2);
    EXPECT_EQ(stored(QStringLiteral("Berichte")), QByteArray("Datei"));
    EXPECT_FALSE(vault.folderStorageNameOf(QStringLiteral("Berichte")).isEmpty());

    ui.answers = {Button::Yes};
    importFiles({source(QStringLiteral("Berichte"), "Neu")});
    EXPECT_EQ(ui.questions.size(), 1);
    EXPECT_EQ(rootLines().size(), 2);
    EXPECT_EQ(stored(QStringLiteral("Berichte")), QByteArray("Neu"));
}

TEST_F(ImportTest, LinksToFoldersAreNotFollowed) {
    source(QStringLiteral("X/a.txt"), "a");
    ASSERT_TRUE(QFile::link(src + QStringLiteral("X"), src + QStringLiteral("X/loop")));
    drop({src + QStringLiteral("X")});
    EXPECT_EQ(stored(QStringLiteral("X/a.txt")), QByteArray("a"));
    EXPECT_EQ(ui.allProgress.last().second,
              QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: 1"));
}

// Two names of one file (hard links) are two files to the user: both are
// stored, also when they are read in the same batch. A writer of the file
// still keeps the import out.
TEST_F(ImportTest, HardLinksOfOneFileAreEachStored) {
    const QString first = source(QStringLiteral("X/a.txt"), "gleich");
    const QString second = src + QStringLiteral("X/b.txt");
    ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()),
              0);
    // As the window's drop and as the command line's tree import do it.
    EXPECT_EQ(drop({src + QStringLiteral("X")}).stored, 2);
    {
        TTreeImport import(vault, ui, false);
        import.importTree(src + QStringLiteral("X"), {ExistingName::Replace});
        import.finish();
        EXPECT_EQ(import.run().stored(), 2);
    }
    EXPECT_EQ(stored(QStringLiteral("X/a.txt")), QByteArray("gleich"));
    EXPECT_EQ(stored(QStringLiteral("X/b.txt")), QByteArray("gleich"));

    QString reason;
    const auto writer = platform::TRawFile::open(first, platform::TRawFile::Mode::CreateTruncate,
                                                 platform::TRawFile::Permissions::Normal, &reason);
    ASSERT_TRUE(writer) << reason.toStdString();
    EXPECT_THROW(choose({second}), EAppError);
}

// Only the leading path of a dropped folder is taken off its sub-folders:
// a tree that holds the path of its own parent again inside is rebuilt as
// it is, not cut where that path recurs.
TEST_F(ImportTest, ATreeThatRepeatsItsParentPathInside) {
    const QString inner = QStringLiteral("backup/") + src.mid(1) + QStringLiteral("notes/n.txt");
    source(inner, "n");
    const TImportSummary summary = drop({src + QStringLiteral("backup")});
    EXPECT_EQ(summary.stored, 1);
    EXPECT_EQ(stored(inner), QByteArray("n"));
    EXPECT_EQ(rootLines().size(), 1); // only "backup" at the root
}

TEST(SourceFolderTree, ComponentsBelowTheRoot) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Fotos"));
    for (const char* p : {"Fotos/2021/Fotos", "Fotos/.versteckt"})
        QDir().mkpath(dir.filePath(QLatin1String(p)));
    QMap<QString, QStringList> byPath;
    for (const TSourceFolder& f : sourceFolderTree(root + QLatin1Char('/')))
        byPath[f.path.mid(dir.path().size() + 1)] = f.components;
    const QMap<QString, QStringList> expected{
        {QStringLiteral("Fotos"), {QStringLiteral("Fotos")}},
        {QStringLiteral("Fotos/2021"), {QStringLiteral("Fotos"), QStringLiteral("2021")}},
        {QStringLiteral("Fotos/2021/Fotos"),
         {QStringLiteral("Fotos"), QStringLiteral("2021"), QStringLiteral("Fotos")}}};
    EXPECT_EQ(byPath, expected);
}

// Entries that are not regular files (a named pipe) and names that do not
// read back from the file system are skipped and named; the rest is stored.
TEST_F(ImportTest, SkippedEntriesAreNamed) {
    source(QStringLiteral("X/gut.txt"), "g");
    const QString pipe = src + QStringLiteral("X/pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray badName = QFile::encodeName(src + QStringLiteral("X/")) + "schlecht\xff.txt";
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    const TImportSummary summary = drop({src + QStringLiteral("X")});
    EXPECT_EQ(summary.stored, 1);
    EXPECT_EQ(stored(QStringLiteral("X/gut.txt")), QByteArray("g"));
    ASSERT_EQ(summary.skipped.size(), 2);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages.front().contains(QStringLiteral("pipe")));
    EXPECT_TRUE(ui.messages.front().contains(QStringLiteral("schlecht")));

    // A pipe given directly is skipped the same way instead of blocking the run.
    ui.messages.clear();
    EXPECT_EQ(drop({pipe}).skipped.size(), 1);
    EXPECT_EQ(ui.messages.size(), 1);
    ::unlink(badName.constData()); // a name the temporary folder's clean-up cannot spell
}

// The folder-tree import that the dialog, the drop and the command line
// share: a tree into a target folder made on the way, under each policy for
// a name stored already; a folder named with dots and blanks only is named
// and left out; the vault ends where it started.
TEST_F(ImportTest, TheTreeImportKeepsItsPolicyForExistingNames) {
    source(QStringLiteral("X/a.txt"), "neu");
    source(QStringLiteral("X/b.txt"), "b");
    source(QStringLiteral("X/ ../c.txt"), "c");
    const QString old = source(QStringLiteral("alt/a.txt"), "alt");
    const struct {
        ExistingName existing;
        QString target;
        QStringList questions, messages;
        QByteArray a;
    } cases[] = {
        {ExistingName::Ask,
         QStringLiteral("Fragen"),
         {QStringLiteral("a.txt: Diese Datei im Sicherungscontainer ersetzen?")},
         {},
         "neu"},
        {ExistingName::Replace, QStringLiteral("Ersetzen"), {}, {}, "neu"},
        {ExistingName::Skip,
         QStringLiteral("Lassen"),
         {},
         {QStringLiteral("Übersprungen, bereits vorhanden: Ziel/Lassen/X/a.txt")},
         "alt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const QStringList target{QStringLiteral("Ziel"), c.target};
        const QString x = QStringLiteral("Ziel/") + c.target + QStringLiteral("/X/");
        {
            TTreeImport before(vault, ui, false);
            before.importFiles({old},
                               {ExistingName::Replace, target + QStringList{QStringLiteral("X")}});
        }
        ASSERT_EQ(stored(x + QStringLiteral("a.txt")), QByteArray("alt"));
        ui.questions.clear();
        ui.messages.clear();
        ui.answers = {Button::Yes};
        {
            TTreeImport import(vault, ui, false);
            import.importTree(src + QStringLiteral("X"), {c.existing, target});
            import.finish();
            EXPECT_EQ(import.run().skipped(),
                      QStringList{QDir::toNativeSeparators(src + QStringLiteral("X/ ..")) +
                                  QStringLiteral(": ") + kForbiddenNameMessage});
        }
        EXPECT_TRUE(vault.atRoot());
        EXPECT_EQ(ui.questions, c.questions);
        EXPECT_EQ(ui.messages, c.messages);
        EXPECT_EQ(stored(x + QStringLiteral("a.txt")), c.a);
        EXPECT_EQ(stored(x + QStringLiteral("b.txt")), QByteArray("b"));
        EXPECT_EQ(stored(x + QStringLiteral(" ../c.txt")), QByteArray("<missing>"));
    }
}

// A new name whose vault file cannot be written (the disk fills up while it
// is encrypted) gets no table line: no line points at nothing.
TEST_F(ImportTest, ANewNameWhoseFileFailsLeavesNoLine) {
    importFiles({source(QStringLiteral("alt.txt"), "alt")});
    const QByteArray tableBefore = readFile(vault.root() + QStringLiteral("lookup"));
    const QString big = source(QStringLiteral("neu.bin"), pattern(300000));
    {
        // The vault file's second write fails, everything after it goes
        // through again (the table could be written).
        struct TOneFailingWrite : platform::TWriteFaults {
            int writes = 0;
            bool shouldFail(Operation operation) override {
                return operation == Operation::Write && ++writes == 2;
            }
        } oneFails;
        platform::setWriteFaultsForTesting(&oneFails);
        EXPECT_THROW(importFiles({big}), EAppError);
        platform::setWriteFaultsForTesting(nullptr);
    }
    EXPECT_EQ(readFile(vault.root() + QStringLiteral("lookup")), tableBefore);
    EXPECT_EQ(stored(QStringLiteral("neu.bin")), QByteArray("<missing>"));
    EXPECT_EQ(vaultFilesAtRoot().size(), 1);
}

// Small files are written on several threads at once: when one of them
// fails, exactly the files before it are stored, each with its line.
TEST_F(ImportTest, OfSmallFilesWrittenSideBySideThoseBeforeAFailedOneAreStored) {
    const int count = 40;
    const auto nameOf = [](int i) {
        return QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
    };
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << source(nameOf(i), "f" + QByteArray::number(i));
    struct TOneFailingWrite : platform::TWriteFaults {
        std::atomic<int> writes{0};
        bool shouldFail(Operation operation) override {
            return operation == Operation::Write && ++writes == count / 2;
        }
    } oneFails;
    platform::setWriteFaultsForTesting(&oneFails);
    EXPECT_THROW(importFiles(paths), EAppError);
    platform::setWriteFaultsForTesting(nullptr);
    int storedCount = 0;
    while (storedCount < count && stored(nameOf(storedCount)) != QByteArray("<missing>"))
        ++storedCount;
    EXPECT_LT(storedCount, count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(stored(nameOf(i)),
                  i < storedCount ? "f" + QByteArray::number(i) : QByteArray("<missing>"))
            << i;
    EXPECT_EQ(rootLines().size(), storedCount);
    EXPECT_EQ(vaultFilesAtRoot().size(), storedCount);
}

// New storage names of a batch are drawn against one reading of their
// folder. A name that another program creates after that reading stays its
// own: the new file goes under another free name, and its line with it.
TEST_F(ImportTest, ANameTakenAfterTheFolderWasReadIsLeftToItsCreator) {
    const QString path = source(QStringLiteral("neu.txt"), "neu");
    vault.loadLookup();
    QStringList draws{QStringLiteral("1111111111"), QStringLiteral("2222222222")};
    const auto randomName = [&draws] { return draws.size() > 1 ? draws.takeFirst() : draws[0]; };
    TStoreBatch batch(vault.sessionKey());
    batch.addNew(platform::openPlainFile(path), vault.root(),
                 vault.sealName(QStringLiteral("neu.txt")), vault.lookup(), randomName, path);
    // The other program, between the reading and putting the file in place.
    writeFile(vault.root() + QStringLiteral("1111111111"), "fremd");
    batch.write({}, [](qsizetype) {});
    QStringList storedSources;
    batch.store(randomName, &storedSources);

    EXPECT_EQ(storedSources, QStringList{path});
    EXPECT_EQ(rootLines(), QStringList{QStringLiteral("2222222222=") +
                                       vault.sealName(QStringLiteral("neu.txt"))});
    EXPECT_EQ(readFile(vault.root() + QStringLiteral("1111111111")), QByteArray("fremd"));
    EXPECT_EQ(stored(QStringLiteral("neu.txt")), QByteArray("neu"));
    EXPECT_EQ(vaultFilesAtRoot(),
              (QStringList{QStringLiteral("1111111111"), QStringLiteral("2222222222")}));
}

// A tree of more files than a batch holds: the full batch goes in place on
// a thread of its own while the next files are gathered. A second tree into
// the same vault folder, in the same operation, replaces files of that
// batch (of four names at most three are outside it): each name keeps one
// line, each file its last content, and no file is left without its line.
TEST_F(ImportTest, ATreeLargerThanABatchIsStoredWholeAndReplacedInTheSameOperation) {
    const int count = TStoreBatch::maxFiles() + 3;
    const int replaced = 4;
    for (int i = 0; i < count; ++i)
        source(QStringLiteral("A/X/f%1").arg(i), "a" + QByteArray::number(i));
    for (int i = 0; i < replaced; ++i)
        source(QStringLiteral("B/X/f%1").arg(i), "b" + QByteArray::number(i));
    {
        TTreeImport import(vault, ui, false);
        import.importTree(src + QStringLiteral("A/X"), {ExistingName::Replace});
        import.importTree(src + QStringLiteral("B/X"), {ExistingName::Replace});
        import.finish();
        EXPECT_EQ(import.run().stored(), count + replaced);
    }
    enter(QStringLiteral("X"));
    const TLookupTable& table = vault.lookup();
    ASSERT_EQ(table.count(), count);
    QSet<QString> names;
    for (qsizetype i = 0; i < table.count(); ++i) {
        const QString name = table.displayNameAt(i, vault.sessionKey());
        names.insert(name);
        const int number = name.mid(1).toInt();
        TVaultFileReader reader(vault.currentFolderPath() + table.storageNameAt(i),
                                vault.sessionKey());
        QByteArray plain(int(reader.size()), Qt::Uninitialized);
        reader.read(0, plain.data(), plain.size());
        ASSERT_EQ(plain, (number < replaced ? "b" : "a") + QByteArray::number(number))
            << name.toStdString();
    }
    EXPECT_EQ(names.size(), count);
    EXPECT_EQ(QDir(vault.currentFolderPath()).entryList(QDir::Files).size(), count + 1);
}

// A batch put in place in the background answers for its files until it
// is waited for; its error comes with the wait, and it leaves no line
// without its file.
TEST_F(ImportTest, ABatchStoredInTheBackgroundAnswersForItsFilesAndRaisesAtTheWait) {
    vault.loadLookup();
    const auto randomName = [this] { return vault.randomStorageName(); };
    const QString a = source(QStringLiteral("a.txt"), "a");
    const QString b = source(QStringLiteral("b.txt"), "b");
    const QString sealedA = vault.sealName(QStringLiteral("a.txt"));
    const QString sealedB = vault.sealName(QStringLiteral("b.txt"));
    TStoreBatch batch(vault.sessionKey());
    batch.addNew(platform::openPlainFile(a), vault.root(), sealedA, vault.lookup(), randomName, a);
    batch.write({}, [](qsizetype) {});
    batch.startStore([] { return QStringLiteral("3333333333"); });
    EXPECT_TRUE(batch.isStoring());
    EXPECT_TRUE(batch.isEmpty());
    EXPECT_TRUE(batch.holdsNew(vault.root(), sealedA));

    batch.addNew(platform::openPlainFile(b), vault.root(), sealedB, vault.lookup(), randomName, b);
    batch.write({}, [](qsizetype) {});
    QStringList storedSources;
    batch.awaitStore(&storedSources);
    EXPECT_EQ(storedSources, QStringList{a});
    EXPECT_FALSE(batch.isStoring());
    EXPECT_FALSE(batch.holdsNew(vault.root(), sealedA));
    EXPECT_TRUE(batch.holdsNew(vault.root(), sealedB));
    const QStringList linesBefore = rootLines();
    const QStringList filesBefore = vaultFilesAtRoot();

    // Its flush fails on the other thread.
    struct TFailingSync : platform::TWriteFaults {
        bool shouldFail(Operation operation) override { return operation == Operation::Sync; }
    } failingSync;
    platform::setWriteFaultsForTesting(&failingSync);
    batch.startStore(randomName);
    storedSources.clear();
    EXPECT_THROW(batch.awaitStore(&storedSources), EAppError);
    platform::setWriteFaultsForTesting(nullptr);
    EXPECT_TRUE(storedSources.isEmpty());
    EXPECT_EQ(rootLines(), linesBefore);
    EXPECT_EQ(vaultFilesAtRoot(), filesBefore);
    EXPECT_EQ(stored(QStringLiteral("a.txt")), QByteArray("a"));
    EXPECT_EQ(stored(QStringLiteral("b.txt")), QByteArray("<missing>"));
}
