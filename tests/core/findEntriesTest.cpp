// Searching the vault by display name: the pattern rules, and the walk that
// finds names below a folder or everywhere without moving the caller's vault
// and without following anything but storage-named folders.
#include "ops/findEntries.h"
#include "testSupport.h"
#include "vault/vault.h"
#include "vaultFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

TEST(NamePattern, MatchesWholeNamesLetterCaseIgnored) {
    const struct {
        QString pattern, name;
        bool matches;
    } cases[] = {
        {QStringLiteral("*.txt"), QStringLiteral("Brief.TXT"), true},
        {QStringLiteral("*.txt"), QStringLiteral("Brief.txt.bak"), false},
        {QStringLiteral("brief"), QStringLiteral("Brief.txt"), false}, // the whole name
        {QStringLiteral("br?ef*"), QStringLiteral("BRIEF an Anna"), true},
        {QStringLiteral("*ärger*"), QStringLiteral("ÄRGER.doc"), true},
        {QStringLiteral("[a-c]*"), QStringLiteral("Brief"), true},
        {QStringLiteral("[a-c]*"), QStringLiteral("dach"), false},
        {QStringLiteral("[!a-c]*"), QStringLiteral("dach"), true},
        {QStringLiteral("[^a-c]*"), QStringLiteral("Brief"), false},
        {QStringLiteral("[]]"), QStringLiteral("]"), true},
        {QStringLiteral("[a\\-z]"), QStringLiteral("-"), true},
        {QStringLiteral("[a\\-z]"), QStringLiteral("b"), false},
        {QStringLiteral("\\*"), QStringLiteral("*"), true},
        {QStringLiteral("\\*"), QStringLiteral("a"), false},
        {QStringLiteral("[*?]x"), QStringLiteral("?x"), true},
        {QStringLiteral("a[b"), QStringLiteral("A[B"), true}, // "[" without "]" is itself
        {QStringLiteral("(1).d+c"), QStringLiteral("(1).d+c"), true},
        {QStringLiteral("(1).d+c"), QStringLiteral("(1)xdddc"), false},
        {QStringLiteral("*"), QStringLiteral("Zeile\nUmbruch"), true},
        {QStringLiteral("?"), QStringLiteral("🏖"), true}, // one character, two code units
        {QStringLiteral("[🏖x]*"), QStringLiteral("🏖 Strand"), true},
        {QStringLiteral("\\🏖*"), QStringLiteral("🏖 Strand"), true},
    };
    for (const auto& c : cases) {
        const TNamePattern pattern(c.pattern);
        EXPECT_TRUE(pattern.isValid()) << c.pattern.toStdString();
        EXPECT_EQ(pattern.matches(c.name), c.matches)
            << c.pattern.toStdString() << " / " << c.name.toStdString();
    }
    const TNamePattern backwards(QStringLiteral("[z-a]*"));
    EXPECT_FALSE(backwards.isValid());
    EXPECT_FALSE(backwards.matches(QStringLiteral("m")));
}

// A vault of this shape (folders end in "/"), stored files holding plain
// bytes (a search never reads them):
//   Fotos/  Fotos/Urlaub/  Fotos/Urlaub/FOTO-ALT/  Fotos/Urlaub/Strand.jpg
//   Fotos/foto1.JPG  foto-liste.txt  Notizen.txt
class FindEntriesTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        vault.createFolder(QStringLiteral("Fotos"));
        store(QStringLiteral("Notizen.txt"));
        store(QStringLiteral("foto-liste.txt"));
        enter(QStringLiteral("Fotos"));
        fotos = vault.position();
        store(QStringLiteral("foto1.JPG"));
        vault.createFolder(QStringLiteral("Urlaub"));
        enter(QStringLiteral("Urlaub"));
        urlaub = vault.position();
        strand = store(QStringLiteral("Strand.jpg"));
        vault.createFolder(QStringLiteral("FOTO-ALT"));
        fotoAlt = vault.folderStorageNameOf(QStringLiteral("FOTO-ALT"));
        vault.moveTo({});
        notizen = vault.fileStorageNameOf(QStringLiteral("Notizen.txt"));
    }
    QString store(const QString& name) {
        const QString storage = vault.addEntry(vault.sealName(name));
        writeFile(vault.currentFolderPath() + storage, "x");
        return storage;
    }
    QStringList find(const TFolderPosition& below, const QString& pattern) const {
        QStringList shown;
        for (const TFoundEntry& hit : findEntries(vault, below, TNamePattern(pattern)))
            shown << hit.displayPath.join(QLatin1Char('/')) +
                         (hit.isFolder ? QStringLiteral("/") : QString());
        return shown;
    }

    TFolderPosition fotos;
    TFolderPosition urlaub;
    QString strand, fotoAlt, notizen;
};

} // namespace

// Hits in the order "ls -R" lists them: folders first, each followed by what
// lies below it; the caller's vault stays where it was.
TEST_F(FindEntriesTest, FindsBelowAFolderOrEverywhere) {
    vault.moveTo(fotos);
    const QStringList tableBefore = vault.lookup().lines();
    EXPECT_EQ(find({}, QStringLiteral("*foto*")),
              (QStringList{QStringLiteral("Fotos/"), QStringLiteral("Fotos/Urlaub/FOTO-ALT/"),
                           QStringLiteral("Fotos/foto1.JPG"), QStringLiteral("foto-liste.txt")}));
    EXPECT_EQ(find(fotos, QStringLiteral("*.jpg")),
              (QStringList{QStringLiteral("Fotos/Urlaub/Strand.jpg"),
                           QStringLiteral("Fotos/foto1.JPG")}));
    EXPECT_EQ(find(fotos, QStringLiteral("Fotos")), QStringList()); // not the folder itself
    EXPECT_EQ(find({}, QStringLiteral("nichts*")), QStringList());
    EXPECT_EQ(vault.position(), fotos);
    EXPECT_EQ(vault.lookup().lines(), tableBefore);
}

// Each hit names the folder that holds it (storage and display names from
// the root) and its storage name there, so that the window can go there.
TEST_F(FindEntriesTest, HitsNameTheirFolderAndStorageName) {
    const struct {
        QString pattern;
        TFolderPosition below;
        TFolderPosition folder;
        QString storage;
    } cases[] = {
        {QStringLiteral("strand.JPG"), {}, urlaub, strand},
        {QStringLiteral("strand.jpg"), fotos, urlaub, strand},
        {QStringLiteral("foto-alt"), fotos, urlaub, fotoAlt},
        {QStringLiteral("NOTIZEN.txt"), {}, {}, notizen},
    };
    for (const auto& c : cases) {
        const auto hits = findEntries(vault, c.below, TNamePattern(c.pattern));
        ASSERT_EQ(hits.size(), 1u) << c.pattern.toStdString();
        EXPECT_EQ(hits.front().folder, c.folder) << c.pattern.toStdString();
        EXPECT_EQ(hits.front().storageName, c.storage) << c.pattern.toStdString();
        EXPECT_EQ(hits.front().displayPath.mid(0, hits.front().displayPath.size() - 1),
                  c.folder.displayNames);
    }
    EXPECT_TRUE(vault.atRoot());
}

// Names of another password stay hidden; a line twice counts once; a
// ten-digit name that is a link (to a folder or a file), nothing at all, or
// a folder whose line does not unseal leads nowhere.
TEST_F(FindEntriesTest, OnlyWhatUnsealsAndIsReallyThereIsFound) {
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("lookup")), QByteArray());
    {
        TVault elsewhere;
        elsewhere.setRoot(outside.path() + QLatin1Char('/'));
        elsewhere.setPassword(vault.password());
        const QString storage =
            elsewhere.addEntry(elsewhere.sealName(QStringLiteral("foto-außen")));
        writeFile(elsewhere.currentFolderPath() + storage, "x");
    }
    const QString storage = store(QStringLiteral("foto-doppelt.txt"));
    testsupport::appendTableLine(vault, storage,
                                 vault.sealName(QStringLiteral("foto-doppelt.txt")));
    TVault other;
    other.setRoot(vault.root());
    other.setPassword(QStringLiteral("anderes"));
    other.createFolder(QStringLiteral("foto-fremd"));
    const QString linkToFolder = vault.addEntry(vault.sealName(QStringLiteral("foto-link")));
    ASSERT_TRUE(QFile::link(outside.path(), vault.currentFolderPath() + linkToFolder));
    const QString linkToFile = vault.addEntry(vault.sealName(QStringLiteral("foto-dateilink")));
    ASSERT_TRUE(
        QFile::link(vault.currentFolderPath() + storage, vault.currentFolderPath() + linkToFile));
    vault.addEntry(vault.sealName(QStringLiteral("foto-fehlt")));

    EXPECT_EQ(find({}, QStringLiteral("foto-*")),
              (QStringList{QStringLiteral("Fotos/Urlaub/FOTO-ALT/"),
                           QStringLiteral("foto-doppelt.txt"), QStringLiteral("foto-liste.txt")}));
}
