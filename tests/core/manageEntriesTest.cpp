// The operations behind delete, rename and paste, where their rules show
// best without a window: name rules, trees with links, tables that name
// paths out of the folder, copies written beside their final name, and
// moves that must not lose a file.
#include "base/error.h"
#include "failingWrites.h"
#include "ops/deleteEntries.h"
#include "ops/importSources.h"
#include "ops/pasteFiles.h"
#include "ops/renameEntry.h"
#include "persist/textFile.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/vault.h"
#include "vaultFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace testsupport;

namespace {

TEST(EntryNames, ValidNames) {
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {QStringLiteral("Bericht 2024.docx"), true},
        {QStringLiteral("Grüße – ok"), true},
        {QStringLiteral(" a "), true},
        {QString(), false},
        {QStringLiteral("   "), false},
        {QStringLiteral(" \t "), false},
        {QString(QChar(0x1F)) + QStringLiteral("a"), false},
        {QStringLiteral("a") + QChar(0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidEntryName(c.name), c.valid) << c.name.toStdString();
    for (QChar forbidden : QStringLiteral("\"*/:<>?\\|"))
        EXPECT_FALSE(isValidEntryName(QStringLiteral("a") + forbidden + QStringLiteral("b")))
            << QString(forbidden).toStdString();
}

TEST(EntryNames, ExtensionAndPastedCopyName) {
    const struct {
        QString name, extension, pasted;
    } cases[] = {
        {QStringLiteral("Bericht.docx"), QStringLiteral(".docx"),
         QStringLiteral("Bericht(neu).docx")},
        {QStringLiteral("archiv.tar.gz"), QStringLiteral(".gz"),
         QStringLiteral("archiv.tar(neu).gz")},
        {QStringLiteral("Notizen"), QString(), QStringLiteral("Notizen(neu)")},
        {QStringLiteral(".profile"), QStringLiteral(".profile"), QStringLiteral("(neu).profile")},
        {QStringLiteral("a.b\\c"), QString(), QStringLiteral("a(neu).b\\c")},
        {QStringLiteral("a.b:c"), QString(), QStringLiteral("a(neu).b:c")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nameExtension(c.name), c.extension) << c.name.toStdString();
        EXPECT_EQ(pastedCopyName(c.name), c.pasted) << c.name.toStdString();
    }
}

// A vault with two folders A and B below the root and files stored in them
// as plain bytes (paste never looks inside a vault file).
class ManageEntriesTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        vault.createFolder(QStringLiteral("A"));
        vault.createFolder(QStringLiteral("B"));
        rootPosition = vault.position();
        vault.enterFolder(vault.folderStorageNameOf(QStringLiteral("A")));
        a = vault.position();
        vault.moveTo(rootPosition);
        vault.enterFolder(vault.folderStorageNameOf(QStringLiteral("B")));
        b = vault.position();
    }
    // Stores content as the file name in folder; returns its storage name.
    QString storeIn(const TFolderPosition& folder, const QString& name, const QByteArray& content) {
        vault.moveTo(folder);
        const QString storage = vault.addEntry(vault.sealName(name));
        writeFile(vault.currentFolderPath() + storage, content);
        return storage;
    }
    QString folderPath(const TFolderPosition& folder) {
        vault.moveTo(folder);
        return vault.currentFolderPath();
    }
    QStringList tableOf(const TFolderPosition& folder) {
        const QString path = folderPath(folder) + QStringLiteral("lookup");
        return QFile::exists(path) ? QStringList(loadTextLines(path)) : QStringList();
    }
    // The display names of folder's lines.
    QStringList namesIn(const TFolderPosition& folder) {
        vault.moveTo(folder);
        QStringList names;
        for (qsizetype i = 0; i < vault.lookup().count(); ++i)
            names << vault.lookup().displayNameAt(i, vault.sessionKey());
        return names;
    }

    TFolderPosition rootPosition, a, b;
};

TEST_F(ManageEntriesTest, FolderTreeGoesWithoutFollowingLinks) {
    const QString outside = root.filePath(QStringLiteral("draußen/"));
    const QString tree = folderPath(a);
    for (const QString& folder :
         {outside + QStringLiteral("tief"), tree + QStringLiteral("1111111111")})
        ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(outside + QStringLiteral("datei.txt"), "bleibt");
    writeFile(outside + QStringLiteral("tief/auch.txt"), "bleibt");
    writeFile(tree + QStringLiteral("1111111111/2222222222"), "x");
    writeFile(tree + QStringLiteral(".versteckt"), "h");
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("1111111111/zum Ordner")));
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("datei.txt"), tree + QStringLiteral("zur Datei")));
    ASSERT_TRUE(
        QFile::link(root.filePath(QStringLiteral("nichts")), tree + QStringLiteral("ins Leere")));
    // A tree that is itself a link: only the link goes.
    const QString linkedTree = root.filePath(QStringLiteral("verlinkt"));
    ASSERT_TRUE(QFile::link(outside, linkedTree));

    deleteFolderTree(tree);
    deleteFolderTree(linkedTree);

    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_FALSE(QFileInfo(linkedTree).isSymLink());
    EXPECT_EQ(readFile(outside + QStringLiteral("datei.txt")), QByteArray("bleibt"));
    EXPECT_EQ(readFile(outside + QStringLiteral("tief/auch.txt")), QByteArray("bleibt"));
}

// A table line may name anything; only ten digits become a path, so a line
// pointing out of the folder is kept as it is and touches nothing on disk.
TEST_F(ManageEntriesTest, DeleteUsesOnlyTenDigitStorageNamesAsPaths) {
    const QString victim = root.filePath(QStringLiteral("opfer.txt"));
    writeFile(victim, "bleibt");
    const QString storage = storeIn(a, QStringLiteral("echt.txt"), "weg");
    vault.moveTo(a);
    appendTableLine(vault, QStringLiteral("../../opfer.txt"),
                    vault.sealName(QStringLiteral("böse")));
    appendTableLine(vault, QStringLiteral("123"), vault.sealName(QStringLiteral("kurz")));

    EXPECT_EQ(deleteStoredEntries(vault, {QStringLiteral("../../opfer.txt"), QStringLiteral("123"),
                                          storage, QString(), QStringLiteral("9999999999")})
                  .removed,
              1);
    EXPECT_EQ(readFile(victim), QByteArray("bleibt"));
    EXPECT_FALSE(QFile::exists(folderPath(a) + storage));
    EXPECT_EQ(tableOf(a).size(), 2);
    for (const QString& line : tableOf(a))
        EXPECT_FALSE(line.startsWith(storage)) << line.toStdString();
}

TEST_F(ManageEntriesTest, CopyIsWrittenBesideItsNameAndRenamedIntoPlace) {
    const QByteArray big = pattern(3 * (1 << 20) + 17);
    const QString source = root.filePath(QStringLiteral("quelle"));
    writeFile(source, big);
    const QString target = folderPath(b) + QStringLiteral("1234567890");
    copyVaultFile(source, target);
    EXPECT_EQ(readFile(target), big);
    EXPECT_EQ(QDir(folderPath(b)).entryList({QStringLiteral("*.tmp~*")}, QDir::Files),
              QStringList());

    // A folder where the file must go: nothing replaced, nothing left beside it.
    const QString blocked = folderPath(b) + QStringLiteral("0987654321");
    ASSERT_TRUE(QDir().mkpath(blocked));
    EXPECT_THROW(copyVaultFile(source, blocked), EAppError);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(QDir(folderPath(b)).entryList({QStringLiteral("*.tmp~*")}, QDir::AllEntries),
              QStringList());
    EXPECT_THROW(copyVaultFile(root.filePath(QStringLiteral("fehlt")), target), EAppError);
    EXPECT_EQ(readFile(target), big);
}

// A move whose source table cannot be read, or whose file is open
// elsewhere, moves nothing: the file and its line stay, the destination
// gains no line. The other entries are still moved.
TEST_F(ManageEntriesTest, MoveThatCannotCompleteLeavesEverythingInPlace) {
    const QString kept = storeIn(a, QStringLiteral("offen.txt"), "o");
    const QString moved = storeIn(a, QStringLiteral("frei.txt"), "f");
    writeFile(folderPath(a) + kept + QStringLiteral(".lock"), "berta\r\n");
    const TRememberedFiles files{
        RememberedAs::Cut,
        folderPath(a),
        {{QStringLiteral("offen.txt"), kept}, {QStringLiteral("frei.txt"), moved}}};
    vault.moveTo(b);
    const TPasteReport report = pasteFiles(vault, ui, files, true);
    EXPECT_EQ(report.pasted, QStringList{QStringLiteral("frei.txt")});
    ASSERT_EQ(report.failed.size(), 1);
    EXPECT_TRUE(report.failed.front().startsWith(
        QStringLiteral("offen.txt: Datei bereits geöffnet von: berta")))
        << report.failed.front().toStdString();
    EXPECT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(namesIn(a), QStringList{QStringLiteral("offen.txt")});
    EXPECT_EQ(namesIn(b), QStringList{QStringLiteral("frei.txt")});
    EXPECT_TRUE(QFile::exists(folderPath(a) + kept));
    EXPECT_TRUE(QFile::exists(folderPath(a) + kept + QStringLiteral(".lock")));
    EXPECT_FALSE(QFile::exists(folderPath(a) + moved + QStringLiteral(".lock")));

    // The source table is a link to nowhere: it exists but cannot be read.
    const QString table = folderPath(a) + QStringLiteral("lookup");
    const QByteArray tableBytes = readFile(table);
    QFile::remove(folderPath(a) + kept + QStringLiteral(".lock"));
    ASSERT_TRUE(QFile::remove(table));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nirgends")), table));
    vault.moveTo(b);
    const TPasteReport unreadable = pasteFiles(
        vault, ui, {RememberedAs::Cut, folderPath(a), {{QStringLiteral("offen.txt"), kept}}}, true);
    EXPECT_TRUE(unreadable.pasted.isEmpty());
    EXPECT_EQ(unreadable.failed.size(), 1);
    EXPECT_TRUE(QFile::exists(folderPath(a) + kept));
    EXPECT_EQ(namesIn(b), QStringList{QStringLiteral("frei.txt")});
    EXPECT_EQ(QDir(folderPath(b)).entryList(QDir::Files).size(), 2); // "lookup" and frei.txt
    QFile::remove(table);
    writeFile(table, tableBytes);
    EXPECT_EQ(namesIn(a), QStringList{QStringLiteral("offen.txt")});
}

TEST_F(ManageEntriesTest, PasteSkipsWhatIsNoStoredFile) {
    const QString file = storeIn(a, QStringLiteral("a.txt"), "a");
    vault.moveTo(a);
    vault.createFolder(QStringLiteral("Unter"));
    const QString sub = vault.folderStorageNameOf(QStringLiteral("Unter"));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("draußen.txt")),
                            folderPath(a) + QStringLiteral("5555555555")));
    writeFile(root.filePath(QStringLiteral("draußen.txt")), "fremd");
    const TRememberedFiles files{RememberedAs::Copy,
                                 folderPath(a),
                                 {{QStringLiteral("..."), QString()},
                                  {QStringLiteral("Unter"), sub},
                                  {QStringLiteral("Link"), QStringLiteral("5555555555")},
                                  {QStringLiteral("weg.txt"), QStringLiteral("6666666666")},
                                  {QStringLiteral("böse"), QStringLiteral("../../draußen.txt")},
                                  {QStringLiteral("a.txt"), file}}};
    vault.moveTo(b);
    const TPasteReport report = pasteFiles(vault, ui, files, false);
    EXPECT_EQ(report.pasted, QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(report.notFiles.size(), 5);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(namesIn(b), QStringList{QStringLiteral("a.txt")});
}

} // namespace

namespace {

// An open file stays where it is: a delete of it is refused with the user
// of its lock; a folder tree goes except the open files below it, which
// stay reachable (their folders and lines stay), each named.
TEST_F(ManageEntriesTest, DeleteLeavesOpenFilesAndNamesThem) {
    const QString open = storeIn(a, QStringLiteral("offen.txt"), "o");
    const QString closed = storeIn(a, QStringLiteral("zu.txt"), "z");
    writeFile(folderPath(a) + open + QStringLiteral(".lock"), "berta\r\n");
    vault.moveTo(a);
    vault.createFolder(QStringLiteral("Tief"));
    const QString deep = vault.folderStorageNameOf(QStringLiteral("Tief"));
    vault.enterFolder(deep);
    const TFolderPosition deepFolder = vault.position();
    const QString deepOpen = storeIn(deepFolder, QStringLiteral("innen.txt"), "i");
    const QString deepClosed = storeIn(deepFolder, QStringLiteral("weg.txt"), "w");
    writeFile(folderPath(deepFolder) + deepOpen + QStringLiteral(".lock"), "carl\r\n");
    vault.moveTo(rootPosition);
    vault.createFolder(QStringLiteral("Leer"));

    // The file itself.
    vault.moveTo(a);
    TDeleteReport report = deleteStoredEntries(vault, {open, closed});
    EXPECT_EQ(report.removed, 1);
    EXPECT_EQ(report.leftOpen,
              QStringList{QStringLiteral("offen.txt: Datei bereits geöffnet von: berta")});
    EXPECT_TRUE(QFile::exists(folderPath(a) + open));
    EXPECT_FALSE(QFile::exists(folderPath(a) + closed));
    EXPECT_EQ(namesIn(a), (QStringList{QStringLiteral("offen.txt"), QStringLiteral("Tief")}));

    // The tree A, and a folder without open files beside it.
    vault.moveTo(rootPosition);
    const QString aStorage = vault.folderStorageNameOf(QStringLiteral("A"));
    report =
        deleteStoredEntries(vault, {aStorage, vault.folderStorageNameOf(QStringLiteral("Leer"))});
    EXPECT_EQ(report.removed, 1);
    report.leftOpen.sort();
    EXPECT_EQ(report.leftOpen,
              (QStringList{QStringLiteral("A/Tief/innen.txt: Datei bereits geöffnet von: carl"),
                           QStringLiteral("A/offen.txt: Datei bereits geöffnet von: berta")}));
    EXPECT_EQ(namesIn(rootPosition), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(namesIn(a), (QStringList{QStringLiteral("offen.txt"), QStringLiteral("Tief")}));
    EXPECT_EQ(namesIn(deepFolder), QStringList{QStringLiteral("innen.txt")});
    EXPECT_FALSE(QFile::exists(folderPath(deepFolder) + deepClosed));
    EXPECT_TRUE(QFile::exists(folderPath(deepFolder) + deepOpen + QStringLiteral(".lock")));

    // Closed, the rest goes whole.
    QFile::remove(folderPath(a) + open + QStringLiteral(".lock"));
    QFile::remove(folderPath(deepFolder) + deepOpen + QStringLiteral(".lock"));
    const QString aPath = folderPath(a);
    vault.moveTo(rootPosition);
    report = deleteStoredEntries(vault, {aStorage});
    EXPECT_EQ(report.removed, 1);
    EXPECT_TRUE(report.leftOpen.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(aPath));
    EXPECT_EQ(namesIn(rootPosition), QStringList{QStringLiteral("B")});
}

// A copy whose file cannot be written (a full disk) adds no line; the
// failure is reported and nothing is left beside the destination's files.
TEST_F(ManageEntriesTest, ACopyThatCannotBeWrittenAddsNoLine) {
    const QString file = storeIn(a, QStringLiteral("a.txt"), pattern(5000));
    const TRememberedFiles copied{
        RememberedAs::Copy, folderPath(a), {{QStringLiteral("a.txt"), file}}};
    const QStringList tableBefore = tableOf(b);
    vault.moveTo(b);
    TPasteReport report;
    {
        TFailingWrites full(0);
        report = pasteFiles(vault, ui, copied, false);
    }
    EXPECT_TRUE(report.pasted.isEmpty());
    ASSERT_EQ(report.failed.size(), 1);
    EXPECT_TRUE(report.failed.front().contains(QStringLiteral("Nicht genügend Speicherplatz")))
        << report.failed.front().toStdString();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(
        ui.messages.front().startsWith(QStringLiteral("Folgende Dateien wurden nicht eingefügt:")));
    EXPECT_EQ(tableOf(b), tableBefore);
    EXPECT_EQ(QDir(folderPath(b)).entryList(QDir::Files | QDir::Hidden), QStringList());
    // With room again, the same paste goes through.
    vault.moveTo(b);
    EXPECT_EQ(pasteFiles(vault, ui, copied, false).pasted, QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(namesIn(b), QStringList{QStringLiteral("a.txt")});
}

// Two programs moving files between the same two folders in opposite
// directions at once: the table locks are taken in path order, so neither
// waits for the other for good, and every file ends up listed exactly once.
TEST_F(ManageEntriesTest, MovesInOppositeDirectionsAtOnceLoseNothing) {
    constexpr int kFiles = 40;
    QList<TRememberedEntry> fromA, fromB;
    for (int i = 0; i < kFiles; ++i) {
        const QString inA = QStringLiteral("a%1.txt").arg(i),
                      inB = QStringLiteral("b%1.txt").arg(i);
        fromA.append({inA, storeIn(a, inA, "a")});
        fromB.append({inB, storeIn(b, inB, "b")});
    }
    const QString aPath = folderPath(a), bPath = folderPath(b);
    const auto mover = [&](const TFolderPosition& to, const QString& from,
                           const QList<TRememberedEntry>& entries, TPasteReport* report) {
        TVault other;
        other.setRoot(vault.root());
        other.setPassword(vault.password());
        other.moveTo(to);
        TScriptedUserInterface quiet;
        for (const TRememberedEntry& e : entries) { // one paste per file: many transactions
            const TPasteReport r = pasteFiles(other, quiet, {RememberedAs::Cut, from, {e}}, true);
            report->pasted << r.pasted;
            report->failed << r.failed;
        }
    };
    TPasteReport toB, toA;
    std::thread first(mover, b, aPath, fromA, &toB);
    std::thread second(mover, a, bPath, fromB, &toA);
    first.join();
    second.join();
    EXPECT_EQ(toB.pasted.size(), kFiles) << toB.failed.join('\n').toStdString();
    EXPECT_EQ(toA.pasted.size(), kFiles) << toA.failed.join('\n').toStdString();
    QStringList inA = namesIn(a), inB = namesIn(b);
    inA.sort();
    inB.sort();
    QStringList wantA, wantB;
    for (int i = 0; i < kFiles; ++i) {
        wantA << QStringLiteral("b%1.txt").arg(i);
        wantB << QStringLiteral("a%1.txt").arg(i);
    }
    wantA.sort();
    wantB.sort();
    EXPECT_EQ(inA, wantA);
    EXPECT_EQ(inB, wantB);
    EXPECT_EQ(QDir(aPath).entryList({QStringLiteral("??????????")}, QDir::Files).size(), kFiles);
    EXPECT_EQ(QDir(bPath).entryList({QStringLiteral("??????????")}, QDir::Files).size(), kFiles);
}

// Names of dots and blanks only are refused as new names: a new folder, a
// rename, an imported file and an imported folder.
TEST_F(ManageEntriesTest, NamesOfDotsAndBlanksAreRefusedEverywhere) {
    const QString file = storeIn(a, QStringLiteral("a.txt"), "a");
    for (const QString& name : {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("..."),
                                QStringLiteral(". ."), QStringLiteral(" .. ")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(isValidEntryName(name));
        vault.moveTo(a);
        try {
            vault.createFolder(name);
            ADD_FAILURE() << "created";
        } catch (const EAppError& e) {
            EXPECT_EQ(e.text(), kForbiddenNameMessage);
        }
        ui.messages.clear();
        EXPECT_EQ(renameEntry(vault, ui, file, name, false, MissingExtension::KeepAsTyped),
                  RenameOutcome::Refused);
        EXPECT_EQ(ui.messages, QStringList{kForbiddenNameMessage});
    }
    // Imports: a file "..." and a folder ". ." (with a file inside) are
    // skipped and named; the good file beside them is stored.
    const QString src = root.filePath(QStringLiteral("quelle/"));
    QDir().mkpath(src);
    writeFile(src + QStringLiteral("..."), "punkte");
    writeFile(src + QStringLiteral("gut.txt"), "gut");
    QDir().mkpath(src + QStringLiteral(". ."));
    writeFile(src + QStringLiteral(". ./innen.txt"), "innen");
    vault.moveTo(b);
    const TImportSummary summary = importDroppedItems(
        vault, ui,
        {src + QStringLiteral("..."), src + QStringLiteral("gut.txt"), src + QStringLiteral(". .")},
        false);
    EXPECT_EQ(summary.skipped, (QStringList{QDir::toNativeSeparators(src + QStringLiteral("...")) +
                                                QStringLiteral(": ") + kForbiddenNameMessage,
                                            QDir::toNativeSeparators(src + QStringLiteral(". .")) +
                                                QStringLiteral(": ") + kForbiddenNameMessage}));
    EXPECT_EQ(namesIn(b), QStringList{QStringLiteral("gut.txt")});
    EXPECT_EQ(namesIn(a), QStringList{QStringLiteral("a.txt")});
}

} // namespace
