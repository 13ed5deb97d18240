/*
 * Tests TVault on a fixture vault. They cover how the folder position drives the current folder
 * path and display path, how openAt builds a second vault at a saved position, and how tables are
 * read again on return. They also cover display-name lookup, folder and storage-name creation, and
 * exporting a stored file. A last test reads a sample vault made by another implementation. Most
 * tests change the vault through its own calls or by appending raw lines with appendTableLine,
 * then check the table, the files on disk or the progress the scripted UI recorded.
 */
#include "vault/vault.h"
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/vaultFile.h"
#include "vaultFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class VaultTest : public VaultFixture {};

} // namespace

TEST_F(VaultTest, PathsFollowTheFolderPosition) {
    EXPECT_EQ(vault.currentFolderPath(), vault.root());
    EXPECT_EQ(vault.currentDisplayPath(), QString());
    // createFolder returns the sealed name, and storageNameForSealed maps it back to the storage
    // name that the folder carries on disk.
    const QString sealed = vault.createFolder(QStringLiteral("Fotos"));
    const QString storage = vault.storageNameForSealed(sealed);
    vault.enterFolder(storage);
    vault.loadLookup();
    EXPECT_EQ(vault.currentFolderPath(), vault.root() + storage + QLatin1Char('/'));
    EXPECT_EQ(vault.currentDisplayPath(), QStringLiteral("Fotos/"));
    // A freshly entered folder shows an empty table and has no lookup file on disk.
    EXPECT_TRUE(vault.lookup().isEmpty());
    EXPECT_FALSE(QFile::exists(vault.currentFolderPath() + QStringLiteral("lookup")));

    const TFolderPosition inFotos = vault.position();
    vault.leaveFolder();
    EXPECT_TRUE(vault.position().storageNames.isEmpty());
    EXPECT_EQ(vault.lookup().count(), 1); // the root table was read again
    vault.leaveFolder();                  // at the root: nothing changes
    EXPECT_TRUE(vault.position().storageNames.isEmpty());
    // moveTo restores a saved position with both its storage names and its display names.
    vault.moveTo(inFotos);
    EXPECT_EQ(vault.position().storageNames, QStringList{storage});
    EXPECT_EQ(vault.position().displayNames, QStringList{QStringLiteral("Fotos")});
}

TEST_F(VaultTest, OpenAtMakesAVaultAtAPositionWithItsTableLoaded) {
    const QString folder = vault.storageNameForSealed(vault.createFolder(QStringLiteral("Fotos")));
    vault.enterFolder(folder);
    vault.loadLookup();
    const QString stored = vault.addEntry(vault.sealName(QStringLiteral("bild.png")));
    const TFolderPosition inFotos = vault.position();
    // Going back to the root first makes sure openAt has to reach Fotos from the position alone,
    // not through this vault's state.
    vault.moveTo({});

    // Without a UI argument, openAt gives a vault whose ui() is null, as the check below shows.
    const auto there = TVault::openAt(vault.root(), vault.password(), inFotos);
    EXPECT_EQ(there->root(), vault.root());
    EXPECT_EQ(there->position(), inFotos);
    EXPECT_EQ(there->currentFolderPath(), vault.root() + folder + QLatin1Char('/'));
    EXPECT_EQ(there->storageNameOf(QStringLiteral("bild.png")), stored);
    EXPECT_EQ(there->ui(), nullptr);
    EXPECT_TRUE(vault.atRoot()); // the first vault stays where it is

    // Another password sees the same lines without their names.
    const auto other = TVault::openAt(vault.root(), QStringLiteral("anders"), inFotos, &ui);
    EXPECT_EQ(other->lookup().count(), 1);
    EXPECT_EQ(other->storageNameOf(QStringLiteral("bild.png")), QString());
    EXPECT_EQ(other->ui(), &ui);
}

// The table of the folder left last is taken up again when the vault goes
// back there; what another program changed there meanwhile is read.
TEST_F(VaultTest, GoingBackIntoAFolderSeesItsTableAsItIsNow) {
    const QString folder = vault.storageNameForSealed(vault.createFolder(QStringLiteral("Fotos")));
    vault.enterFolder(folder);
    vault.loadLookup();
    const QString first = vault.addEntry(vault.sealName(QStringLiteral("a.png")));
    const TFolderPosition inFotos = vault.position();
    // The loop runs three rounds and each adds one line from outside. The expected count grows
    // from 2 in round 0 to 4 in round 2.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        vault.moveTo({});
        EXPECT_EQ(vault.lookup().count(), 1);
        EXPECT_EQ(vault.storageNameOf(QStringLiteral("Fotos")), folder);
        // Another program adds a line to the folder left.
        const QString name = QStringLiteral("b%1.png").arg(round);
        const QString added =
            TVault::openAt(vault.root(), vault.password(), inFotos)->addEntry(vault.sealName(name));
        vault.moveTo(inFotos);
        EXPECT_EQ(vault.lookup().count(), 2 + round);
        EXPECT_EQ(vault.storageNameOf(QStringLiteral("a.png")), first);
        EXPECT_EQ(vault.storageNameOf(name), added);
    }
}

TEST_F(VaultTest, EnteringAForeignFolderGivesAnEmptyDisplayName) {
    // The line is sealed under a key from another password, so this vault cannot unseal it.
    // Entering still works and records an empty display name.
    appendTableLine(vault, QStringLiteral("1234567890"),
                    sealText(QStringLiteral("fremd"), deriveKey(QStringLiteral("anders"))));
    vault.enterFolder(QStringLiteral("1234567890"));
    EXPECT_EQ(vault.position().displayNames, QStringList{QString()});
}

TEST_F(VaultTest, DisplayNameOfLeavesTheVariableWithoutALine) {
    // An empty sealed part makes a line that carries no name at all.
    appendTableLine(vault, QStringLiteral("1111111111"), QString());
    appendTableLine(vault, QStringLiteral("2222222222"), vault.sealName(QStringLiteral("x")));
    const struct {
        QString storage, expected;
    } cases[] = {{QStringLiteral("9999999999"), QStringLiteral("unknown")},
                 {QStringLiteral("1111111111"), QStringLiteral("unknown")},
                 {QStringLiteral("2222222222"), QStringLiteral("x")}};
    for (const auto& c : cases) {
        // The variable is preset to "unknown" in each case. It keeps that value for a storage name
        // missing from the table and for a line with an empty sealed part; a line whose name
        // unseals writes that name.
        QString name = QStringLiteral("unknown");
        vault.displayNameOf(c.storage, name);
        EXPECT_EQ(name, c.expected) << c.storage.toStdString();
    }
}

TEST_F(VaultTest, CreateFolderRules) {
    const QString sealed = vault.createFolder(QStringLiteral("Fotos"));
    // Sealing "Fotos" again gives the same text, so sealing is deterministic for a given name and
    // password.
    EXPECT_EQ(sealed, vault.sealName(QStringLiteral("Fotos")));
    const QString storage = vault.storageNameOf(QStringLiteral("Fotos"));
    EXPECT_TRUE(QFileInfo(vault.root() + storage).isDir());
    // The table file holds one "storage=sealed" line per entry, ending in CR LF.
    EXPECT_EQ(readFile(vault.root() + QStringLiteral("lookup")),
              (storage + QLatin1Char('=') + sealed + QStringLiteral("\r\n")).toLatin1());

    // The same name again: nothing is created.
    EXPECT_EQ(vault.createFolder(QStringLiteral("Fotos")), QString());
    EXPECT_EQ(vault.lookup().count(), 1);

    // A stored file of that name does not stop a folder; its line stays first.
    const QString fileStorage = QStringLiteral("5555555555");
    // A stored file named "Bericht" already has a line. Creating a folder of that name adds a
    // third line, and storageNameOf still returns the file's storage name because the earlier line
    // wins.
    appendTableLine(vault, fileStorage, vault.sealName(QStringLiteral("Bericht")));
    writeFile(vault.root() + fileStorage, "x");
    EXPECT_FALSE(vault.createFolder(QStringLiteral("Bericht")).isEmpty());
    EXPECT_EQ(vault.lookup().count(), 3);
    EXPECT_EQ(vault.storageNameOf(QStringLiteral("Bericht")), fileStorage);
}

TEST_F(VaultTest, NewStorageNameAvoidsNamesInTheTable) {
    // The same seed is used before both draws, so newStorageName would first meet the name already
    // in the table. The inequality below checks that it skips it.
    vault.seedStorageNames(42);
    const QString first = vault.randomStorageName();
    EXPECT_EQ(first.size(), 10);
    EXPECT_TRUE(isStorageName(first));
    vault.seedStorageNames(42);
    TLookupTable table;
    table.append(first, QStringLiteral("x"));
    const QString next = vault.newStorageName(table);
    EXPECT_NE(next, first);
    EXPECT_TRUE(isStorageName(next));
    // Names keep their leading zeros in the file.
    appendTableLine(vault, QStringLiteral("0000000042"), QStringLiteral("x"));
    EXPECT_TRUE(readFile(vault.root() + QStringLiteral("lookup")).startsWith("0000000042="));
}

TEST_F(VaultTest, StorageNamesDifferBetweenRuns) {
    // Eight distinct names from two separate vaults show that their draws differ.
    TVault other;
    QSet<QString> names;
    for (int i = 0; i < 4; ++i)
        names << vault.randomStorageName() << other.randomStorageName();
    EXPECT_EQ(names.size(), 8);
}

TEST_F(VaultTest, ExportStoredFileUsesTheDisplayName) {
    writeFile(root.filePath(QStringLiteral("src.txt")), "Inhalt");
    appendTableLine(vault, QStringLiteral("1234567890"),
                    vault.sealName(QStringLiteral("Brief.txt")));
    vault.encryptFileToVault(root.filePath(QStringLiteral("src.txt")),
                             vault.root() + QStringLiteral("1234567890"),
                             QStringLiteral("Verschlüsseln und Kopieren "));
    const QString out = root.filePath(QStringLiteral("out/"));
    QDir().mkpath(out);
    // exportStoredFile finds the storage name by display name and writes the plain copy under that
    // display name into the target folder.
    vault.exportStoredFile(QStringLiteral("Brief.txt"), out);
    EXPECT_EQ(readFile(out + QStringLiteral("Brief.txt")), QByteArray("Inhalt"));
    ASSERT_FALSE(ui.copyProgress.isEmpty());
    // The scripted UI keeps each progress report, and the last one must be the finished decryption
    // label.
    EXPECT_EQ(ui.copyProgress.last().second, QStringLiteral("Entschlüsseln 100%"));
    // Plain copies are for the owner only.
    EXPECT_EQ(QFile::permissions(out + QStringLiteral("Brief.txt")) & 0x0077, 0);
}

// The sample vault made by another implementation reads correctly at every
// level under its password.
TEST(SampleVault, ReadsNamesKindsAndContents) {
    // The manifest gives the password, the names visible and hidden at the root, each file's size
    // and sha256, and the folders.
    const QJsonObject manifest = jsonData(QStringLiteral("sample-vault/manifest.json"));
    TVault vault;
    vault.setRoot(dataPath(QStringLiteral("sample-vault/[hortbox]/")));
    vault.setPassword(manifest[QStringLiteral("password")].toString());
    vault.loadLookup();

    // What the root shows: names with a line that unseal, plus "unknown" for
    // a stored file without a line; the foreign entry is not among them.
    QStringList visible;
    QStringList onDisk =
        QDir(vault.root()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& storage : onDisk) {
        // Entries that are not storage names, such as the table file, are skipped.
        if (!isStorageName(storage))
            continue;
        QString name = QStringLiteral("unknown");
        vault.displayNameOf(storage, name);
        // A name left as "unknown" counts as visible. Only an empty name, from a line that does
        // not unseal, is dropped.
        if (!name.isEmpty())
            visible << name;
    }
    visible.sort();
    QStringList expectedVisible;
    for (const auto& v : manifest[QStringLiteral("visible_at_root")].toArray())
        expectedVisible << v.toString();
    expectedVisible.sort();
    EXPECT_EQ(visible, expectedVisible);
    for (const auto& hidden : manifest[QStringLiteral("hidden_at_root")].toArray())
        EXPECT_EQ(vault.storageNameOf(hidden.toString()), QString());

    QTemporaryDir out;
    const QJsonObject files = manifest[QStringLiteral("files")].toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        QStringList parts = it.key().split(QLatin1Char('/'));
        const QString fileName = parts.takeLast();
        // Each file path is walked from the root again.
        vault.moveTo({});
        for (const QString& folder : parts) {
            const QString storage = vault.storageNameOf(folder);
            ASSERT_FALSE(storage.isEmpty());
            ASSERT_TRUE(QFileInfo(vault.currentFolderPath() + storage).isDir());
            vault.enterFolder(storage);
            vault.loadLookup();
        }
        // The expected display path is the folder parts joined with a trailing slash, so
        // "A/B/x.txt" expects "A/B/" and "x.txt" expects an empty string.
        EXPECT_EQ(vault.currentDisplayPath(),
                  parts.isEmpty() ? QString() : parts.join(QLatin1Char('/')) + '/');
        const QString storage = vault.storageNameOf(fileName);
        ASSERT_FALSE(storage.isEmpty());
        ASSERT_TRUE(QFileInfo(vault.currentFolderPath() + storage).isFile());
        const QString target = out.filePath(QStringLiteral("plain"));
        vault.exportVaultFile(vault.currentFolderPath() + storage, target);
        const QJsonObject expected = it.value().toObject();
        EXPECT_EQ(QFileInfo(target).size(), expected[QStringLiteral("size")].toInteger());
        EXPECT_EQ(sha256OfFile(target), expected[QStringLiteral("sha256")].toString());
        // plainSize must agree with the manifest size, just as the exported file does.
        EXPECT_EQ(vaultfile::plainSize(vault.currentFolderPath() + storage, vault.sessionKey()),
                  expected[QStringLiteral("size")].toInteger());
    }
    for (const auto& folder : manifest[QStringLiteral("folders")].toArray()) {
        vault.moveTo({});
        for (const QString& part : folder.toString().split(QLatin1Char('/'))) {
            const QString storage = vault.storageNameOf(part);
            ASSERT_TRUE(QFileInfo(vault.currentFolderPath() + storage).isDir())
                << part.toStdString();
            vault.enterFolder(storage);
            vault.loadLookup();
        }
    }
}
