// The vault health check: each kind of damage in a small vault of its own.
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "ops/importRun.h"
#include "ops/verifyVault.h"
#include "platform/rawFile.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/vault.h"
#include "vaultFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

// A vault with a stored file "a.txt" at the root and "b.txt" in the folder
// "Ordner", under the password "geheim".
struct TSmallVault {
    // Builds the fixed layout: pattern(40) as a.txt at the root, the folder Ordner, and "b" as
    // b.txt inside it. folderPath keeps Ordner's path, and the vault goes back to the root so
    // every damage case starts from there.
    TSmallVault() {
        makeVault(vault, dir.path(), QStringLiteral("geheim"));
        aPath = store(QStringLiteral("a.txt"), pattern(40));
        vault.createFolder(QStringLiteral("Ordner"));
        vault.enterFolder(vault.folderStorageNameOf(QStringLiteral("Ordner")));
        vault.loadLookup();
        bPath = store(QStringLiteral("b.txt"), "b");
        folderPath = vault.currentFolderPath();
        vault.moveTo({});
    }
    // Copying is deleted because the vault holds a pointer to this object's own ui, which a copy
    // would still point at.
    TSmallVault(const TSmallVault&) = delete;
    QString store(const QString& name, const QByteArray& content) {
        return storeFile(vault, ui, dir.filePath(QStringLiteral("plain")), name, content);
    }
    // Only the root and the session key are handed over, so the check walks the whole tree from
    // the root by itself.
    TVerifyReport verify() { return verifyVault(vault.root(), vault.sessionKey()); }
    void appendLine(const QString& folder, const QByteArray& line) {
        QFile f(folder + QStringLiteral("lookup"));
        // Each line ends in CR LF like the vault's own table. A short write throws, so a case
        // never runs on a table that was only partly damaged.
        if (!f.open(QIODevice::Append) || f.write(line + "\r\n") != line.size() + 2)
            throw std::runtime_error("cannot append to the table");
    }

    QTemporaryDir dir;
    TScriptedUserInterface ui;
    TVault vault{&ui};
    QString aPath, bPath, folderPath;
};

class VerifyTest : public ::testing::Test, public TSmallVault {};

TEST_F(VerifyTest, ASoundVaultHasNoProblems) {
    // The appended line is sealed under another password. It must be counted in foreignNames, not
    // reported as a problem.
    appendLine(
        vault.root(),
        "1111111111=" +
            sealText(QStringLiteral("fremd"), deriveKey(QStringLiteral("anders"))).toLatin1());
    // A vault file of another password: one chunk of one block.
    writeFile(vault.root() + QStringLiteral("1111111111"),
              QByteArray("\x10\0\0\0", 4) + QByteArray(16, 'x'));
    const TVerifyReport report = verify();
    EXPECT_TRUE(report.problems.isEmpty()) << report.problems.join('\n').toStdString();
    // The two folders are the root and Ordner. The file count stays at 2 while the foreign entry
    // is tallied separately.
    EXPECT_EQ(report.folders, 2);
    EXPECT_EQ(report.files, 2);
    EXPECT_EQ(report.foreignNames, 1);
}

// Each case damages a fresh small vault and needs exactly one problem line containing its
// fragment, so damage that causes a second problem also fails.
TEST(Verify, EachKindOfDamageIsReportedWithItsPath) {
    const struct {
        const char* what;
        std::function<void(TSmallVault&)> damage;
        QString expected; // a piece of the one problem line
    } cases[] = {
        {"line without a file", [](TSmallVault& t) { QFile::remove(t.bPath); },
         QStringLiteral("Eintrag ohne Datei oder Ordner: Ordner/b.txt")},
        {"a name that would break its line is shown escaped",
         [](TSmallVault& t) {
             // The name holds a newline, which would split the report line; the report shows it as
             // a backslash and n instead.
             t.appendLine(t.vault.root(),
                          "3333333333=" + sealText(QStringLiteral("zwei\nZeilen.txt"),
                                                   deriveKey(QStringLiteral("geheim")))
                                              .toLatin1());
         },
         QStringLiteral("Eintrag ohne Datei oder Ordner: zwei\\nZeilen.txt")},
        {"file without a line",
         [](TSmallVault& t) { writeFile(t.folderPath + QStringLiteral("2222222222"), "x"); },
         QStringLiteral("Datei ohne Eintrag in der Tabelle: Ordner/2222222222")},
        {"line that does not parse", [](TSmallVault& t) { t.appendLine(t.vault.root(), "kaputt"); },
         QStringLiteral("ist kein Eintrag: \"kaputt\"")},
        {"storage name not ten digits",
         [](TSmallVault& t) { t.appendLine(t.vault.root(), "../../opfer.txt=abc"); },
         QStringLiteral("keine zehnstellige Zahl: \"../../opfer.txt\"")},
        {"storage name twice",
         [](TSmallVault& t) {
             // b.txt's storage name is listed a second time in Ordner's table, so the same name
             // appears twice there.
             t.appendLine(t.folderPath, QFileInfo(t.bPath).fileName().toLatin1() + "=abc");
         },
         QStringLiteral("mehrfach in Ordner/lookup")},
        {"framing broken", [](TSmallVault& t) { QFile::resize(t.aPath, 30); },
         QStringLiteral("Blöcke unvollständig): a.txt")},
        {"empty vault file", [](TSmallVault& t) { QFile::resize(t.aPath, 0); },
         QStringLiteral("Blöcke unvollständig): a.txt")},
        {"last block does not unpad",
         [](TSmallVault& t) {
             QByteArray bytes = readFile(t.bPath);
             // Flipping bits in the final byte keeps the length a whole number of blocks, but the
             // last block no longer unpads after decryption.
             bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x5a);
             writeFile(t.bPath, bytes);
         },
         QStringLiteral("nicht entschlüsseln): Ordner/b.txt")},
        {"lock file",
         [](TSmallVault& t) { writeFile(t.aPath + QStringLiteral(".lock"), "anna\r\n"); },
         QStringLiteral("Sperrdatei vorhanden (Datei geöffnet oder Absturz): a.txt")},
        {"temp file left",
         [](TSmallVault& t) { writeFile(t.bPath + QStringLiteral(".tmp~0badc0de"), "halb"); },
         QStringLiteral("temporäre Datei: Ordner/")},
        {"temp file of a password change's journal",
         [](TSmallVault& t) {
             // An empty temporary file beside the journal name is reported under its own name.
             writeFile(t.vault.root() + QStringLiteral("passwd-journal.tmp~0badc0de"), "");
         },
         QStringLiteral("temporäre Datei: passwd-journal.tmp~0badc0de")},
        {"copy of a table by number",
         [](TSmallVault& t) { writeFile(t.folderPath + QStringLiteral("lookup (1)"), ""); },
         QStringLiteral("Synchronisierungsprogramms (von Ordner/lookup): Ordner/lookup (1)")},
        {"copy of a table by Syncthing",
         [](TSmallVault& t) {
             // A copy of the root table named by a sync program is reported with the table it
             // copies.
             writeFile(t.vault.root() +
                           QStringLiteral("lookup.sync-conflict-20261213-120000-ABCDEFG"),
                       "");
         },
         QStringLiteral("(von lookup): lookup.sync-conflict-20261213-120000-ABCDEFG")},
        {"copy of a table by Nextcloud",
         [](TSmallVault& t) {
             writeFile(
                 t.vault.root() + QStringLiteral("lookup (conflicted copy 2026-12-13 120000)"), "");
         },
         QStringLiteral("(von lookup): lookup (conflicted copy 2026-12-13 120000)")},
        {"copy of a vault file by number",
         [](TSmallVault& t) { writeFile(t.bPath + QStringLiteral(" (1)"), "x"); },
         QStringLiteral("Synchronisierungsprogramms (von Ordner/b.txt): Ordner/")},
        {"copy of a vault file by Dropbox",
         [](TSmallVault& t) {
             // A conflict copy beside a vault file names that file as its source.
             writeFile(t.aPath + QStringLiteral(" (Anna's conflicted copy 2026-12-13)"), "x");
         },
         QStringLiteral("(von a.txt): ")},
        {"copy of a vault file by Syncthing",
         [](TSmallVault& t) {
             writeFile(t.aPath + QStringLiteral(".sync-conflict-20261213-120000-ABCDEFG"), "x");
         },
         QStringLiteral("(von a.txt): ")},
        {"journal of an unfinished password change",
         [](TSmallVault& t) {
             // The journal alone produces the one problem line, with advice to run passwd again
             // with the same passwords.
             writeFile(t.vault.root() + QStringLiteral("passwd-journal"), "x\r\n");
         },
         QStringLiteral("Kennwortwechsel nicht abgeschlossen (passwd-journal vorhanden): "
                        "wiederholen Sie \"passwd\" mit demselben alten und neuen Kennwort")},
        {"file of an unfinished password change",
         [](TSmallVault& t) { writeFile(t.bPath + QStringLiteral(".passwd~"), "halb"); },
         QStringLiteral("unterbrochenen Kennwortwechsels (wiederholen Sie \"passwd\"")},
        {"scratch folder of a killed archive import",
         [](TSmallVault& t) {
             // The in-use marker exists but nobody holds it open, so the run counts as killed. The
             // plain file inside is covered by that single folder report.
             const QString scratch = t.vault.root() + QStringLiteral("import/archiv-Ab12Cd/");
             QDir().mkpath(scratch + QStringLiteral("plain"));
             writeFile(scratch + QStringLiteral("in-use"), {});
             writeFile(scratch + QStringLiteral("plain/geheim.txt"), "klar");
         },
         QStringLiteral("Arbeitsordner eines abgebrochenen Dateiarchiv-Laufs (wird beim nächsten "
                        "Start gelöscht): import/archiv-Ab12Cd/")},
        {"scratch folder of a killed archive export",
         [](TSmallVault& t) {
             // An export scratch folder under temp is reported the same way as an import one.
             const QString scratch = t.vault.root() + QStringLiteral("temp/archiv-Ab12Cd/");
             QDir().mkpath(scratch);
             writeFile(scratch + QStringLiteral("in-use"), {});
         },
         QStringLiteral("Dateiarchiv-Laufs (wird beim nächsten Start gelöscht): temp/archiv-")},
        {"plain file left in the import folder",
         [](TSmallVault& t) {
             // A plain file loose in the import folder counts as a leftover of its own.
             QDir().mkpath(t.vault.root() + QStringLiteral("import"));
             writeFile(t.vault.root() + QStringLiteral("import/geheim.txt"), "klar");
         },
         QStringLiteral("Datei im Importordner (wird beim nächsten Start gelöscht): "
                        "import/geheim.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSmallVault v;
        c.damage(v);
        const TVerifyReport report = v.verify();
        ASSERT_EQ(report.problems.size(), 1) << report.problems.join('\n').toStdString();
        EXPECT_TRUE(report.problems.front().contains(c.expected))
            << report.problems.front().toStdString();
    }
}

// Look-alikes of leftovers that are none: names of other programs, a
// scratch folder whose run is still going, a working copy in "temp".
TEST_F(VerifyTest, NamesThatOnlyLookLikeLeftoversAreNotReported) {
    const QString root = vault.root();
    // Each name comes close to a leftover pattern but misses it, for example an unclosed bracket,
    // nine digits, or an added suffix.
    for (const char* name : {"lookup.bak", "lookup (Kopie)", "lookup (1", "lookup.sync-conflict",
                             "passwd-journal.alt", "123456789 (1)", "notizen (1).txt"})
        writeFile(root + QLatin1String(name), "x");
    const QString running = root + QStringLiteral("import/archiv-Xy34Zw/");
    QDir().mkpath(running);
    writeFile(running + QStringLiteral("in-use"), {});
    // Holding in-use open keeps this run counted as live, so its scratch folder is not reported as
    // left over.
    const auto held = platform::TRawFile::open(running + QStringLiteral("in-use"),
                                               platform::TRawFile::Mode::ReadExisting,
                                               platform::TRawFile::Permissions::Normal, nullptr);
    ASSERT_TRUE(held);
    QDir().mkpath(root + QStringLiteral("temp"));
    // A working copy directly under temp, outside any scratch folder, is not reported.
    writeFile(root + QStringLiteral("temp/Brief.txt"), "in Arbeit");
    const TVerifyReport report = verify();
    EXPECT_TRUE(report.problems.isEmpty()) << report.problems.join('\n').toStdString();
}

TEST_F(VerifyTest, AWholeDecryptionReportsWhatFails) {
    QStringList decrypted;
    const TVerifyReport report =
        verifyVault(vault.root(), vault.sessionKey(), [&](const QString& path) {
            decrypted << path;
            if (path == bPath)
                throw EAppError(QStringLiteral("Stream-Lesefehler"));
        });
    // Both stored files reach the callback, and only b's throw is reported.
    EXPECT_EQ(decrypted.size(), 2);
    ASSERT_EQ(report.problems.size(), 1);
    EXPECT_TRUE(
        report.problems.front().contains(QStringLiteral("Ordner/b.txt: Stream-Lesefehler")));
}

} // namespace
