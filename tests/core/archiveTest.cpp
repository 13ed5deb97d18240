// Encrypted archives: export from one vault and import into another, the
// marker line, the archives of other tools, damaged archives (the data files
// of tests/data/archives) and the window's import with its questions.
#include "base/error.h"
#include "crypto/archiveMarker.h"
#include "crypto/securityUnit.h"
#include "failingWrites.h"
#include "ops/exportArchive.h"
#include "ops/importArchive.h"
#include "ops/importRun.h"
#include "ops/importSources.h"
#include "persist/zipArchive.h"
#include "platform/rawFile.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/vault.h"
#include "vault/vaultFile.h"
#include "vaultFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>
#include <vector>

using namespace testsupport;
using Button = TUserInterface::Button;

namespace {

// The password of most archives here; the round trip's lower-case variant shows that a password
// differing only in letter case is refused.
const QString kArchivePassword = QStringLiteral("Archiv!");

// A vault at root/name with its password, and what it holds.
struct TTestVault {
    // Makes the vault at root under password and loads its root folder's table, so store and
    // lookup calls work on it straight away.
    TTestVault(const QString& root, const QString& password, TUserInterface* ui) : vault(ui) {
        makeVault(vault, root, password);
        vault.loadLookup();
    }
    // The plain content of every stored file of the root folder, by name.
    QMap<QString, QByteArray> files(const QString& scratch) {
        // Reloaded first so that files stored or imported since the last load are counted.
        vault.loadLookup();
        QMap<QString, QByteArray> out;
        for (qsizetype i = 0; i < vault.lookup().count(); ++i) {
            const QString storage = vault.lookup().storageNameAt(i);
            QString name;
            // The map is keyed by display names, so it compares directly with the content maps the
            // tests build.
            vault.displayNameOf(storage, name);
            // Every stored file is exported to this one path in turn; each is read back before the
            // next export overwrites it.
            const QString plain = scratch + QStringLiteral("/plain");
            vault.exportVaultFile(vault.currentFolderPath() + storage, plain);
            out.insert(name, readFile(plain));
        }
        return out;
    }
    TVault vault;
};

// Two vaults with different passwords under one temporary folder, a source and a target, both
// driven by one scripted interface; src holds plain files on their way into the source vault, and
// work is the export's working folder, which the tests expect to be left empty.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a temporary folder every path below would be meaningless, so the test stops
        // here.
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(path(QStringLiteral("src")));
        QDir().mkpath(path(QStringLiteral("work")));
    }
    QString path(const QString& relative) const { return root.filePath(relative); }

    // Stores name with content in the source vault's root folder.
    void store(const QString& name, const QByteArray& content) {
        // The src folder serves as scratch space for the plain file written before it is stored.
        storeFile(from.vault, ui, path(QStringLiteral("src")), name, content);
    }
    // Exports the stored files named to archive under password.
    void exportNames(const QStringList& names, const QString& archive, const QString& password) {
        // Names are looked up in the source vault's current folder, so a test that enters a
        // sub-folder exports from there.
        exportArchive(from.vault, archiveItemsInCurrentFolder(from.vault, names), archive, password,
                      path(QStringLiteral("work")));
    }
    // Imports archive into the target vault as the window does, not quietly.
    TArchiveImportResult importInto(const QString& archive, const QString& password) {
        // The run lives only for this call; importArchiveEntries hands it the paths of the entries
        // taken out of the archive.
        TImportRun run(to.vault, ui, false);
        return importArchiveEntries(to.vault, archive, password, [&](const QStringList& files) {
            run.importFiles(files, false);
        });
    }
    // The test root is the scratch folder, so the exported plain copy lands there and not inside
    // either vault.
    QMap<QString, QByteArray> imported() { return to.files(root.path()); }
    // The files left in the import folder, sub-folders included.
    QStringList leftInImportFolder() {
        QStringList left;
        // Hidden entries and sub-folders count too, so an empty list shows that an import left no
        // scratch file behind.
        QDirIterator it(to.vault.root() + QStringLiteral("import"),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        return left;
    }

    QTemporaryDir root;
    TScriptedUserInterface ui;
    TTestVault from{root.filePath(QStringLiteral("from")), QStringLiteral("geheim"), &ui};
    TTestVault to{root.filePath(QStringLiteral("to")), QStringLiteral("anders!"), &ui};
};

// The first line of the marker entry of an archive.
QString markerOf(const QString& archive) {
    // Reads at most 4096 bytes of the entry named enc and keeps what comes before the first CRLF.
    const TZipReader reader(archive);
    return QString::fromLatin1(reader.read(reader.find(QStringLiteral("enc")), 4096))
        .section(QStringLiteral("\r\n"), 0, 0);
}

QString findTool(const char* name) {
    // Empty when the program is not on the search path; the tool tests then skip.
    return QStandardPaths::findExecutable(QLatin1String(name));
}

struct TToolRun {
    // Stays -1 when the tool did not finish in time or did not exit normally.
    int status = -1;
    QString out;
};

TToolRun runTool(const QString& program, const QStringList& args, const QString& workDir = {}) {
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    // Standard input is closed at once, so a tool that reads it sees its end instead of waiting.
    p.closeWriteChannel();
    // A run of over a minute gives the default result: status -1 and no output.
    if (!p.waitForFinished(60000))
        return {};
    // Standard output and error are joined so that a failed expectation shows both.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

} // namespace

TEST_F(ArchiveTest, RoundTripUnderTheArchivePassword) {
    // The second file is 33 bytes over one chunk, so its vault file has two chunks; the empty file
    // gives the smallest vault file.
    const QMap<QString, QByteArray> content = {
        {QStringLiteral("Brief an Jürgen.txt"), "Hallo Jürgen\r\n"},
        {QStringLiteral("Größe ÄÖÜ ß.bin"), pattern(vaultfile::kChunkSize + 33)},
        {QStringLiteral("leer.txt"), {}},
    };
    for (auto it = content.begin(); it != content.end(); ++it)
        store(it.key(), it.value());
    // Each case exports under one password and imports under another; accepted tells whether the
    // import may go ahead. An empty export password and a non-empty one are told apart in both
    // directions.
    const struct {
        const char* what;
        QString exportPassword, importPassword;
        bool accepted;
    } cases[] = {
        {"password", kArchivePassword, kArchivePassword, true},
        {"other password", kArchivePassword, QStringLiteral("archiv!"), false},
        {"empty password", QString(), QString(), true},
        {"empty password, imported with one", QString(), kArchivePassword, false},
        {"password, imported with the empty one", kArchivePassword, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same target vault object is reused, so its folder is wiped and recreated to start
        // each case empty.
        QDir(to.vault.root()).removeRecursively();
        QDir().mkpath(to.vault.root());
        const QString archive = path(QStringLiteral("a.trx"));
        // The same archive path every time: each export replaces the previous case's archive.
        exportNames(content.keys(), archive, c.exportPassword);

        { // The entries hold plain content exactly when the password is empty.
            const TZipReader reader(archive);
            const qsizetype big = reader.find(QStringLiteral("Größe ÄÖÜ ß.bin"));
            ASSERT_GE(big, 0);
            // Reads the whole entry (the limit is 1 GiB) and compares it with the stored content.
            EXPECT_EQ(reader.read(big, 1 << 30) == content.value(QStringLiteral("Größe ÄÖÜ ß.bin")),
                      c.exportPassword.isEmpty());
        }

        const TArchiveImportResult result = importInto(archive, c.importPassword);
        // A refused password is not an entry refusal: refused stays empty in every case.
        EXPECT_EQ(result.passwordAccepted, c.accepted);
        EXPECT_TRUE(result.refused.isEmpty()) << result.refused.join('\n').toStdString();
        // On a refused password no table file appears in the target vault's root, so nothing was
        // imported.
        if (c.accepted)
            EXPECT_EQ(imported(), content);
        else
            EXPECT_FALSE(QFile::exists(to.vault.root() + QStringLiteral("lookup")));
        // The import folder is emptied whether the password was accepted or not.
        EXPECT_EQ(leftInImportFolder(), QStringList());
    }
    // The working folder keeps no re-encrypted copies.
    EXPECT_EQ(QDir(path(QStringLiteral("work"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(ArchiveTest, TheMarkerChecksThePasswordWithoutHoldingTheKey) {
    store(QStringLiteral("a.txt"), "A");
    // Two exports of the same file under the same password, so only the salt can make their
    // markers differ.
    exportNames({QStringLiteral("a.txt")}, path(QStringLiteral("1.trx")), kArchivePassword);
    exportNames({QStringLiteral("a.txt")}, path(QStringLiteral("2.trx")), kArchivePassword);
    const QString line = markerOf(path(QStringLiteral("1.trx")));
    // The key derived from the password, in hex, must not show up in the marker in either letter
    // case.
    const QString keyHex = toHex(deriveKey(kArchivePassword));
    EXPECT_FALSE(line.contains(keyHex, Qt::CaseInsensitive)) << line.toStdString();
    // The cases below also accept the older form, the plain output of hashPassword.
    EXPECT_TRUE(line.startsWith(QStringLiteral("trx-hmac-sha256$"))) << line.toStdString();
    // A fresh salt each time.
    EXPECT_NE(line, markerOf(path(QStringLiteral("2.trx"))));

    QString tampered = line;
    // Flips the last character between '0' and '1' (any other character becomes '0'), so the
    // tampered line always differs from line in exactly one place.
    tampered[tampered.size() - 1] = tampered.back() == QLatin1Char('0') ? '1' : '0';
    // The older form is compared with letter case, so its upper-case copy fails. The last case
    // takes the first 16 characters of a new marker, which is exactly the prefix checked above
    // with no salt or digest after it; it must not pass for the empty password.
    const struct {
        const char* what;
        QString line, password;
        bool accepts;
    } cases[] = {
        {"new line, its password", line, kArchivePassword, true},
        {"new line, another password", line, QStringLiteral("Archiv"), false},
        {"new line, a digit changed", tampered, kArchivePassword, false},
        {"old line, its password", hashPassword(kArchivePassword), kArchivePassword, true},
        {"old line in capitals", hashPassword(kArchivePassword).toUpper(), kArchivePassword, false},
        {"old line, another password", hashPassword(kArchivePassword), QStringLiteral("x"), false},
        {"empty password's line", hashPassword(QString()), QString(), true},
        {"no line, empty password", QString(), QString(), false},
        {"new form for the empty password", makeArchiveMarker(QStringLiteral("e")).left(16),
         QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(archiveMarkerAccepts(c.line, c.password), c.accepts);
    }
    // For the empty password the export writes the older form, and only that marker means the
    // entries hold plain content, as the round trip's empty-password case showed.
    EXPECT_EQ(makeArchiveMarker(QString()), hashPassword(QString()));
    EXPECT_TRUE(archiveMarkerMeansPlainEntries(makeArchiveMarker(QString())));
    EXPECT_FALSE(archiveMarkerMeansPlainEntries(line));
}

TEST_F(ArchiveTest, AnArchiveWithTheOldMarkerImports) {
    const QJsonObject expected = jsonData(QStringLiteral("sample.trx.json"));
    const QString archive = dataPath(QStringLiteral("sample.trx"));
    // The sample archive carries the older marker, the hash of the password stored in its JSON
    // description.
    ASSERT_EQ(markerOf(archive),
              hashPassword(expected[QStringLiteral("archive_password")].toString()));
    const TArchiveImportResult result =
        importInto(archive, expected[QStringLiteral("archive_password")].toString());
    EXPECT_TRUE(result.passwordAccepted);
    EXPECT_TRUE(result.refused.isEmpty());
    QMap<QString, QByteArray> files;
    // The JSON maps each display name to its content as text, turned into UTF-8 bytes for the
    // comparison.
    const QJsonObject want = expected[QStringLiteral("files")].toObject();
    for (auto it = want.begin(); it != want.end(); ++it)
        files.insert(it.key(), it.value().toString().toUtf8());
    EXPECT_EQ(imported(), files);
}

TEST_F(ArchiveTest, EntryOrderAndTheEmptyEntry) {
    store(QStringLiteral("c.txt"), "C");
    store(QStringLiteral("Bericht.txt"), "GROSS");
    store(QStringLiteral("a.txt"), "A");
    store(QStringLiteral("leer"), {});
    const QString archive = path(QStringLiteral("a.trx"));
    // The list is not in sorted order, so an entry order equal to it shows the export keeps the
    // caller's order; with the empty password the entries hold plain content, which lets
    // reader.read show it directly.
    exportNames({QStringLiteral("c.txt"), QStringLiteral("Bericht.txt"), QStringLiteral("a.txt"),
                 QStringLiteral("leer")},
                archive, QString());
    const TZipReader reader(archive);
    QStringList names;
    for (const TZipEntry& e : reader.entries())
        names << e.name;
    // The marker first, then list order. Names equal but for letter case are
    // refused before anything is written (see below).
    EXPECT_EQ(names, (QStringList{QStringLiteral("enc"), QStringLiteral("c.txt"),
                                  QStringLiteral("Bericht.txt"), QStringLiteral("a.txt"),
                                  QStringLiteral("leer")}));
    // Entry 2 follows the marker and c.txt; its bytes are plain because the export password is
    // empty.
    EXPECT_EQ(reader.read(2, 100), QByteArray("GROSS"));
    // The empty file is entry 4: stored rather than deflated (method 0), with zero sizes and a
    // zero CRC.
    const TZipEntry& empty = reader.entries()[4];
    EXPECT_EQ(empty.method, 0);
    EXPECT_EQ(empty.compressedSize, 0u);
    EXPECT_EQ(empty.uncompressedSize, 0u);
    EXPECT_EQ(empty.crc32, 0u);
}

TEST_F(ArchiveTest, AnExistingFileAtTheArchivePathIsReplaced) {
    store(QStringLiteral("a.txt"), "A");
    const QString archive = path(QStringLiteral("alt.trx"));
    // A 100000-byte file stands at the archive path beforehand.
    writeFile(archive, pattern(100000));
    exportNames({QStringLiteral("a.txt")}, archive, kArchivePassword);
    // Marker plus one entry, and a size far below the old file's shows that none of its bytes
    // remain.
    EXPECT_EQ(TZipReader(archive).entries().size(), 2);
    EXPECT_LT(QFileInfo(archive).size(), 1000);
}

TEST_F(ArchiveTest, TwoFilesOfOneNameAreRefusedBeforeAnythingIsWritten) {
    store(QStringLiteral("Notizen.txt"), "oben");
    store(QStringLiteral("anders.txt"), "anders");
    const QList<TArchiveItem> atRoot = archiveItemsInCurrentFolder(
        from.vault, {QStringLiteral("Notizen.txt"), QStringLiteral("anders.txt")});
    from.vault.createFolder(QStringLiteral("Ordner"));
    // Enters the new folder; the table is loaded again so the two stores below land in it.
    from.vault.enterFolder(from.vault.folderStorageNameOf(QStringLiteral("Ordner")));
    from.vault.loadLookup();
    store(QStringLiteral("Notizen.txt"), "unten");
    store(QStringLiteral("NOTIZEN.txt"), "gross");
    const QList<TArchiveItem> inFolder = archiveItemsInCurrentFolder(
        from.vault, {QStringLiteral("Notizen.txt"), QStringLiteral("NOTIZEN.txt")});
    from.vault.moveTo({});
    // displayPath carries the folder, which the refusal texts quote.
    ASSERT_EQ(inFolder[0].displayPath, QStringLiteral("Ordner/Notizen.txt"));

    const QString archive = path(QStringLiteral("a.trx"));
    // Entries are named by file name alone: two items of one name from different folders are
    // refused, as are names of one folder differing only in letter case, while the same stored
    // file listed twice is exported once.
    const struct {
        const char* what;
        QList<TArchiveItem> items;
        QString refusal;                 // "" when the export is written
        QMap<QString, QByteArray> files; // what the archive then holds
    } cases[] = {
        {"one name from two folders",
         {atRoot[0], atRoot[1], inFolder[0]},
         QStringLiteral("\"Notizen.txt\" und \"Ordner/Notizen.txt\""),
         {}},
        {"the same stored file twice",
         {atRoot[0], atRoot[1], atRoot[0]},
         {},
         {{QStringLiteral("Notizen.txt"), "oben"}, {QStringLiteral("anders.txt"), "anders"}}},
        {"names of one folder that differ only in letter case",
         {inFolder[0], inFolder[1]},
         QStringLiteral("\"Ordner/Notizen.txt\" und \"Ordner/NOTIZEN.txt\""),
         {}},
        {"names that differ in letter case",
         {inFolder[1], atRoot[1]},
         {},
         {{QStringLiteral("NOTIZEN.txt"), "gross"}, {QStringLiteral("anders.txt"), "anders"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Known content before each case, so a refusal can be seen to leave the file as it was.
        writeFile(archive, "vorher");
        try {
            // Exported with the empty password, so the entries read back as plain content below.
            exportArchive(from.vault, c.items, archive, QString(), path(QStringLiteral("work")));
            EXPECT_TRUE(c.refusal.isEmpty()) << "not refused";
        } catch (const EAppError& e) {
            EXPECT_FALSE(c.refusal.isEmpty()) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(c.refusal)) << e.text().toStdString();
            EXPECT_EQ(readFile(archive), QByteArray("vorher"));
            continue;
        }
        const TZipReader reader(archive);
        QMap<QString, QByteArray> files;
        // Index 0 is the marker and is skipped.
        for (qsizetype i = 1; i < reader.entries().size(); ++i)
            files.insert(reader.entries()[i].name, reader.read(i, 1000));
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(ArchiveTest, AFailedExportLeavesTheOlderArchiveByteForByte) {
    // The large first file makes the export issue many writes, so the later cut-off points in the
    // cases fall within the export.
    store(QStringLiteral("a.txt"), pattern(300000));
    store(QStringLiteral("b.txt"), "B");
    const QString archive = path(QStringLiteral("alt.trx"));
    // The older archive to keep: one entry, written by a successful export before any failure is
    // injected.
    exportNames({QStringLiteral("b.txt")}, archive, kArchivePassword);
    const QByteArray older = readFile(archive);
    // Full disk after n writes, from the first one on, and a flush that fails.
    const struct {
        int allowedWrites;
        bool failSyncs;
    } cases[] = {{0, false}, {1, false}, {3, false}, {6, false}, {12, false}, {1 << 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allowedWrites << (c.failSyncs ? " flush" : ""));
        {
            // Writes fail only while this object lives; the block ends it before the archive is
            // compared.
            TFailingWrites full(c.allowedWrites, c.failSyncs);
            EXPECT_THROW(exportNames({QStringLiteral("a.txt"), QStringLiteral("b.txt")}, archive,
                                     kArchivePassword),
                         EAppError);
        }
        EXPECT_TRUE(readFile(archive) == older);
        // Hidden files count too: no partial archive is left beside alt.trx.
        EXPECT_EQ(
            QDir(root.path()).entryList({QStringLiteral("alt.trx*")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("alt.trx")});
    }
    // With the failures gone the same export succeeds: the marker and two entries.
    exportNames({QStringLiteral("a.txt"), QStringLiteral("b.txt")}, archive, kArchivePassword);
    EXPECT_EQ(TZipReader(archive).entries().size(), 3);
}

TEST_F(ArchiveTest, ArchivePathNaming) {
    // A lower-case .trx anywhere in the chosen path, even in a folder name or followed by more
    // text, leaves the path as chosen; otherwise .trx is appended, also after an upper-case .TRX.
    const struct {
        const char* chosen;
        const char* path;
    } cases[] = {
        {"/x/Sicherung", "/x/Sicherung.trx"},
        {"/x/Sicherung.trx", "/x/Sicherung.trx"},
        {"/x/a.trx.alt", "/x/a.trx.alt"},
        {"/x.trx/Sicherung", "/x.trx/Sicherung"},
        {"/x/Sicherung.TRX", "/x/Sicherung.TRX.trx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archivePathFor(QLatin1String(c.chosen)), QLatin1String(c.path)) << c.chosen;
}

TEST_F(ArchiveTest, FilesThatCannotBeImportedAgainAreRefusedBeforeWriting) {
    // ENC differs from the marker entry enc only in letter case; the error quotes it.
    store(QStringLiteral("ENC"), "keine Markierung");
    store(QStringLiteral("gut.txt"), "gut");
    store(QStringLiteral("riesig.iso"), "x");
    // The stored file of "riesig.iso" made 2 GiB large without using the space.
    const QString huge =
        from.vault.currentFolderPath() + from.vault.fileStorageNameOf(QStringLiteral("riesig.iso"));
    // One byte over kMaxZipSize, which the export refuses for an entry; the refusal names the file
    // with its size.
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), kMaxZipSize + 1), 0);
    const QString archive = path(QStringLiteral("a.trx"));
    writeFile(archive, "vorher");
    try {
        exportNames(
            {QStringLiteral("gut.txt"), QStringLiteral("ENC"), QStringLiteral("riesig.iso")},
            archive, kArchivePassword);
        ADD_FAILURE() << "no error";
    } catch (const EAppError& e) {
        // Both offending files are named in one error, the acceptable one not at all, and the
        // archive keeps its earlier content.
        EXPECT_TRUE(e.text().contains(QStringLiteral("\"ENC\""))) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(QStringLiteral("\"riesig.iso\": 2 GiB")))
            << e.text().toStdString();
        EXPECT_FALSE(e.text().contains(QStringLiteral("gut.txt")));
    }
    EXPECT_EQ(readFile(archive), QByteArray("vorher"));
    // A name not present in the folder is an error too.
    EXPECT_THROW(exportNames({QStringLiteral("fehlt.txt")}, archive, kArchivePassword), EAppError);
}

TEST_F(ArchiveTest, ArchivesWePassUnzipAndPythonWithTheLayoutsFields) {
    const QString unzip = findTool("unzip");
    const QString python = findTool("python3");
    if (unzip.isEmpty() || python.isEmpty())
        GTEST_SKIP() << "unzip or python3 is not installed";
    store(QStringLiteral("Brief an Jürgen.txt"), "Hallo");
    store(QStringLiteral("daten.bin"), pattern(300000));
    store(QStringLiteral("leer"), {});
    // Once under a password and once with the empty one, under which the entries hold plain
    // content.
    for (const QString& password : {kArchivePassword, QString()}) {
        SCOPED_TRACE(password.toStdString());
        const QString archive = path(QStringLiteral("a.trx"));
        exportNames({QStringLiteral("Brief an Jürgen.txt"), QStringLiteral("daten.bin"),
                     QStringLiteral("leer")},
                    archive, password);
        // unzip -t tests every entry's CRC and reports success with this phrase.
        const TToolRun tested = runTool(unzip, {QStringLiteral("-t"), archive});
        EXPECT_EQ(tested.status, 0) << tested.out.toStdString();
        EXPECT_TRUE(tested.out.contains(QStringLiteral("No errors detected")));

        // Python reads every field back; names without flag bit 11 come as
        // code page 437 and are turned back into their bytes.
        const char* script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
assert z.comment == b""
for i in z.infolist():
    name = i.filename.encode("cp437").decode("utf-8")
    empty = i.file_size == 0
    assert i.create_system == 0 and i.create_version == 20 and i.extract_version == 20, name
    assert i.flag_bits == 0 and i.extra == b"" and i.comment == b"", name
    assert i.compress_type == (0 if empty else 8), name
    assert i.external_attr == 0x20 and i.internal_attr == 0 and i.volume == 0, name
    assert not empty or (i.CRC == 0 and i.compress_size == 0), name
    print(name, i.file_size, z.read(i).hex() if i.file_size < 100 else len(z.read(i)))
)";
        // The script fails on any header field other than the fixed values it asserts, and prints
        // one line per entry: name, size, then the content in hex when under 100 bytes, else its
        // length.
        const TToolRun read =
            runTool(python, {QStringLiteral("-c"), QLatin1String(script), archive});
        EXPECT_EQ(read.status, 0) << read.out.toStdString();
        const QStringList lines = read.out.trimmed().split(QLatin1Char('\n'));
        // The marker plus the three stored files.
        ASSERT_EQ(lines.size(), 4) << read.out.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("enc ")));
        if (password.isEmpty()) {
            // The five plain bytes stored under that name, in hex.
            EXPECT_EQ(lines[1], QStringLiteral("Brief an Jürgen.txt 5 48616c6c6f"));
            EXPECT_EQ(lines[2], QStringLiteral("daten.bin 300000 300000"));
            EXPECT_EQ(lines[3], QStringLiteral("leer 0"));
        } else { // vault files: 4 bytes of length and the padded ciphertext
            // The expected sizes fit 4 length bytes plus the ciphertext padded to whole 16-byte
            // blocks, a full block added when the plain size is already a multiple: 5 gives 4 + 16
            // = 20, 0 gives 20, 300000 gives 4 + 300016 = 300020.
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Brief an Jürgen.txt 20 ")));
            EXPECT_EQ(lines[2], QStringLiteral("daten.bin 300020 300020"));
            EXPECT_TRUE(lines[3].startsWith(QStringLiteral("leer 20 ")));
        }
    }
}

TEST_F(ArchiveTest, ArchivesOfOtherToolsImport) {
    const QString zip = findTool("zip");
    const QString python = findTool("python3");
    if (zip.isEmpty() || python.isEmpty())
        GTEST_SKIP() << "zip or python3 is not installed";
    // Marker and entries prepared as an export prepares them, in a folder of
    // their own; the tools pack them with deflate.
    const QMap<QString, QByteArray> content = {
        {QStringLiteral("Brief an Jürgen.txt"), "Hallo Jürgen\r\n"},
        {QStringLiteral("daten.bin"), pattern(vaultfile::kChunkSize + 1000)},
        {QStringLiteral("leer.txt"), {}},
    };
    // The tools run inside this folder, so the entries get bare names.
    const QString parts = path(QStringLiteral("parts/"));
    QDir().mkpath(parts);
    for (auto it = content.begin(); it != content.end(); ++it) {
        writeFile(path(QStringLiteral("plain")), it.value());
        // Each entry is a vault file made straight from plain content under the key derived from
        // the archive password and named by its display name.
        vaultfile::encryptFile(path(QStringLiteral("plain")), parts + it.key(),
                               deriveKey(kArchivePassword), {});
    }
    const QStringList names = {QStringLiteral("enc"), QStringLiteral("Brief an Jürgen.txt"),
                               QStringLiteral("daten.bin"), QStringLiteral("leer.txt")};
    const char* pythonZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for name in sys.argv[2:]:
        z.write(name, name)
)";
    const struct {
        const char* tool;
        QString marker;
    } cases[] = {{"zip", makeArchiveMarker(kArchivePassword)},
                 {"python", hashPassword(kArchivePassword)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        // The marker line ends in CRLF as an export writes it; zip gets the new form and Python
        // the older one, so both forms are checked in foreign archives.
        writeFile(parts + QStringLiteral("enc"), c.marker.toLatin1() + "\r\n");
        const QString archive = path(QStringLiteral("%1.trx").arg(QLatin1String(c.tool)));
        // -q keeps zip quiet and -9 asks for its strongest deflate.
        const TToolRun made =
            QLatin1String(c.tool) == QLatin1String("zip")
                ? runTool(zip,
                          QStringList{QStringLiteral("-q"), QStringLiteral("-9"), archive} + names,
                          parts)
                : runTool(python,
                          QStringList{QStringLiteral("-c"), QLatin1String(pythonZip), archive} +
                              names,
                          parts);
        ASSERT_EQ(made.status, 0) << made.out.toStdString();
        // The target vault starts empty for each tool.
        QDir(to.vault.root()).removeRecursively();
        QDir().mkpath(to.vault.root());
        const TArchiveImportResult result = importInto(archive, kArchivePassword);
        EXPECT_TRUE(result.passwordAccepted);
        EXPECT_TRUE(result.refused.isEmpty()) << result.refused.join('\n').toStdString();
        EXPECT_EQ(imported(), content);
    }
}

TEST_F(ArchiveTest, DamagedArchivesImportWhatIsWholeAndNameTheRest) {
    // archives.json maps each archive's file name to damaged (empty when it imports), imported
    // (display names to SHA-256 of the content) and refused (entry names to text their refusal
    // line must contain).
    const QJsonObject cases = jsonData(QStringLiteral("archives/archives.json"));
    ASSERT_FALSE(cases.isEmpty());
    for (auto c = cases.begin(); c != cases.end(); ++c) {
        SCOPED_TRACE(c.key().toStdString());
        QDir(to.vault.root()).removeRecursively();
        QDir().mkpath(to.vault.root());
        const QString damaged = c.value()[QStringLiteral("damaged")].toString();
        TArchiveImportResult result;
        bool extracted = false;
        try {
            TImportRun run(to.vault, ui, false);
            // Every damaged archive is imported with the empty password.
            result = importArchiveEntries(to.vault, dataPath(QStringLiteral("archives/") + c.key()),
                                          QString(), [&](const QStringList& files) {
                                              // Set once the import receives any extracted file,
                                              // so a refused archive can be shown to have had
                                              // nothing taken out.
                                              extracted = true;
                                              run.importFiles(files, false);
                                          });
            EXPECT_TRUE(damaged.isEmpty()) << "imported, not refused as damaged";
        } catch (const EAppError& e) {
            // Refused whole, before a single entry was taken out.
            EXPECT_FALSE(damaged.isEmpty()) << e.text().toStdString();
            // The error names the damage from the JSON and says nothing was imported.
            EXPECT_TRUE(e.text().contains(QStringLiteral("beschädigt")) &&
                        e.text().contains(damaged) &&
                        e.text().contains(QStringLiteral("nichts importiert")))
                << e.text().toStdString();
            EXPECT_FALSE(extracted);
            EXPECT_FALSE(QFile::exists(to.vault.root() + QStringLiteral("lookup")));
        }
        // passwordAccepted is only meaningful when the archive was not refused whole.
        if (damaged.isEmpty()) {
            EXPECT_TRUE(result.passwordAccepted);
        }

        QMap<QString, QString> hashes;
        const auto files = imported();
        for (auto it = files.begin(); it != files.end(); ++it)
            hashes.insert(it.key(), sha256Hex(it.value()));
        QMap<QString, QString> expectedHashes;
        const QJsonObject want = c.value()[QStringLiteral("imported")].toObject();
        for (auto it = want.begin(); it != want.end(); ++it)
            expectedHashes.insert(it.key(), it.value().toString());
        EXPECT_EQ(hashes, expectedHashes);

        const QJsonObject refused = c.value()[QStringLiteral("refused")].toObject();
        // The counts must match, and each expected entry name must begin one refusal line.
        EXPECT_EQ(result.refused.size(), refused.size()) << result.refused.join('\n').toStdString();
        for (auto it = refused.begin(); it != refused.end(); ++it) {
            const QString prefix = it.key() + QStringLiteral(": ");
            const auto line = std::find_if(result.refused.begin(), result.refused.end(),
                                           [&](const QString& l) { return l.startsWith(prefix); });
            ASSERT_NE(line, result.refused.end()) << it.key().toStdString();
            EXPECT_TRUE(line->contains(it.value().toString())) << line->toStdString();
        }
        // Even damaged archives leave no scratch files in the import folder.
        EXPECT_EQ(leftInImportFolder(), QStringList());
    }
    // Nothing was written beside the vaults or the test folder.
    QDirIterator it(QFileInfo(root.path()).absolutePath(),
                    {QStringLiteral("*ausbruch*"), QStringLiteral("absolut.txt"),
                     QStringLiteral("laufwerk.txt")},
                    QDir::Files);
    // The test root's parent is searched without sub-folders for these names; the message is
    // streamed only when the expectation fails, so next() runs only when there is a stray file to
    // name.
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
    // Inside the test root the search goes through every sub-folder.
    QDirIterator inside(root.path(), {QStringLiteral("*ausbruch*"), QStringLiteral("datei.txt")},
                        QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(inside.hasNext()) << inside.next().toStdString();
}

TEST_F(ArchiveTest, ScratchFilesGoAlsoAfterAnErrorAndThoseOfEndedRunsToo) {
    store(QStringLiteral("a.txt"), "A");
    // Private folders of runs that ended without removing them, and of one
    // still going (its lock held), in both places where runs make them.
    const QString importFolder = to.vault.root() + QStringLiteral("import/");
    const QString workFolder = path(QStringLiteral("work/"));
    // Keeps the locks of the still-running run folders open until the test ends.
    std::vector<std::unique_ptr<platform::TRawFile>> held;
    for (const QString& parent : {importFolder, workFolder}) {
        held.push_back(plantRunFolders(parent));
        ASSERT_TRUE(held.back());
    }
    // A stray file in the import folder, also expected to go.
    writeFile(importFolder + QStringLiteral("alt.txt"), "von früher");

    const QString archive = path(QStringLiteral("a.trx"));
    exportNames({QStringLiteral("a.txt")}, archive, kArchivePassword);
    // The callback sees the one decrypted entry and then throws, so the import ends in an error
    // after extracting.
    EXPECT_THROW(importArchiveEntries(to.vault, archive, kArchivePassword,
                                      [](const QStringList& files) {
                                          EXPECT_EQ(files.size(), 1);
                                          EXPECT_TRUE(readFile(files[0]) == "A");
                                          throw EAppError(QStringLiteral("voll"));
                                      }),
                 EAppError);
    for (const QString& parent : {importFolder, workFolder}) {
        SCOPED_TRACE(parent.toStdString());
        // After the error only the held run's folder remains in each place, still with its file;
        // the ended runs' folders and the stray file are gone.
        EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("archiv-laeuft")});
        EXPECT_TRUE(QFile::exists(parent + QStringLiteral("archiv-laeuft/plain/geheim.txt")));
    }
}

TEST_F(ArchiveTest, TheWindowsImportAsksThePasswordAndBeforeReplacing) {
    store(QStringLiteral("a.txt"), "neu");
    store(QStringLiteral("b.txt"), "B");
    const QString archive = path(QStringLiteral("a.trx"));
    exportNames({QStringLiteral("a.txt"), QStringLiteral("b.txt")}, archive, kArchivePassword);
    writeFile(path(QStringLiteral("src/a.txt")), "alt");
    // Puts an older a.txt into the target vault first, so the archive's a.txt needs a question
    // before replacing it.
    TImportRun(to.vault, ui, false).importFiles({path(QStringLiteral("src/a.txt"))}, true);

    // Cancelled: nothing else happens.
    ui.inputs = {std::nullopt};
    // An absent input cancels the password dialog, which is recorded by its title.
    importArchive(to.vault, ui, archive, false);
    EXPECT_EQ(ui.dialogs, QStringList{QStringLiteral("ExportFile / Passwort für Archiv")});
    EXPECT_TRUE(ui.messages.isEmpty());
    // Only the earlier a.txt is there.
    EXPECT_EQ(imported().size(), 1);

    // A wrong password ends with one message and imports nothing.
    ui.inputs = {QStringLiteral("falsch")};
    importArchive(to.vault, ui, archive, false);
    EXPECT_EQ(ui.messages, QStringList{QStringLiteral("Passwort ungültig")});
    EXPECT_EQ(imported().size(), 1);

    // Dropped with other paths: the archive is the one thing imported.
    ui.messages.clear();
    ui.inputs = {kArchivePassword};
    // Yes answers the one question, whether to replace a.txt.
    ui.answers = {Button::Yes};
    writeFile(path(QStringLiteral("src/c.txt")), "C");
    // c.txt is dropped together with the archive but not imported; afterwards a.txt holds the
    // archive's content and b.txt is new.
    importDroppedItems(to.vault, ui, {archive, path(QStringLiteral("src/c.txt"))}, false);
    EXPECT_EQ(ui.questions,
              QStringList{QStringLiteral("a.txt: Diese Datei im Sicherungscontainer ersetzen?")});
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.message().toStdString();
    EXPECT_EQ(imported(), (QMap<QString, QByteArray>{{QStringLiteral("a.txt"), "neu"},
                                                     {QStringLiteral("b.txt"), "B"}}));
}

TEST_F(ArchiveTest, TheWindowNamesTheRefusedEntries) {
    // The empty password, under which bad-crc.trx is read.
    ui.inputs = {QString()};
    importArchive(to.vault, ui, dataPath(QStringLiteral("archives/bad-crc.trx")), false);
    ASSERT_EQ(ui.messages.size(), 1);
    // One message lists the refused entries, zwei.bin first, while the whole entry eins.txt is
    // still imported.
    EXPECT_TRUE(ui.message().startsWith(
        QStringLiteral("Folgende Einträge des Archivs wurden nicht importiert:\nzwei.bin: ")))
        << ui.message().toStdString();
    EXPECT_EQ(imported().keys(), QStringList{QStringLiteral("eins.txt")});
}
