/*
 * Tests how a vault folder becomes a list of entries (a "..." parent entry, folders and files),
 * how that list is sorted, how sizes are turned into text and back, what a double-click and the
 * context menu do for each kind of entry, and a few path helpers. FileListTest fills a real vault
 * through its own operations, then calls buildFileList with or without details, always with a
 * German locale. The sorting tests build entries by hand and pass them in reverse order, so equal
 * entries can keep their order only through their position field. The sample-vault test opens a
 * stored vault from the test data and moves through it by double-click, rebuilding the list after
 * each step.
 */
#include "vault/fileList.h"
#include "crypto/securityUnit.h"
#include "platform/paths.h"
#include "testSupport.h"
#include "vault/vault.h"
#include "vaultFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace testsupport;
using Kind = TListEntry::Kind;

namespace {

// Every build, sort, format and parse call below uses this locale, so the expected texts such as
// "1,5 KB" and "05.03.24 14:07:09" do not depend on the locale of the machine running the tests.
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Keeps the list's own order, including the "..." parent entry, so tests use it where the order
// itself is being checked.
QStringList captionsOf(const QList<TListEntry>& entries) {
    QStringList out;
    for (const TListEntry& e : entries)
        out << e.caption;
    return out;
}

// Filters by kind and sorts the captions, so the checks hold whatever order buildFileList
// produces. Two "unknown" files show up here as two equal strings.
QStringList sortedCaptionsOf(const QList<TListEntry>& entries, Kind kind) {
    QStringList out;
    for (const TListEntry& e : entries)
        if (e.kind == kind)
            out << e.caption;
    out.sort();
    return out;
}

// Returns a pointer into the given list. It stays valid only while that list is neither changed
// nor reassigned. Returns nullptr when nothing matches, which is why callers check the result
// before using it.
const TListEntry* entryWithStorage(const QList<TListEntry>& entries, const QString& storage) {
    for (const TListEntry& e : entries)
        if (e.storageName == storage)
            return &e;
    return nullptr;
}

// Returns only the first match. Where two entries share a caption (two "Bericht.txt" files), tests
// look entries up by storage name instead.
const TListEntry* entryWithCaption(const QList<TListEntry>& entries, const QString& caption) {
    for (const TListEntry& e : entries)
        if (e.caption == caption)
            return &e;
    return nullptr;
}

// setFileTime needs an open file, hence the ReadWrite open. An ASSERT in a void helper only leaves
// the helper, so a failure here is reported but the calling test keeps running.
void setModified(const QString& path, const QDateTime& time) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}

// A vault in a temporary folder, filled through the vault's own operations.
class FileListTest : public VaultFixture {
protected:
    // Stores content under displayName in the current folder; returns its storage name.
    QString storeFile(const QString& displayName, const QByteArray& content = "Inhalt") {
        // The table is reloaded first, so newStorageName picks a name against the lines already in
        // the current folder's table.
        vault.loadLookup();
        const QString storage = vault.newStorageName(vault.lookup());
        appendTableLine(vault, storage, vault.sealName(displayName));
        // The same plain file is overwritten on each call and then stored encrypted under the new
        // storage name in the current folder.
        const QString plain = root.filePath(QStringLiteral("plain"));
        writeFile(plain, content);
        vault.encryptFileToVault(plain, vault.currentFolderPath() + storage, QString());
        return storage;
    }
    // A table line with sealed for storage, and raw bytes on disk under it.
    void storeRaw(const QString& storage, const QString& sealed, const QByteArray& bytes,
                  bool withLine = true) {
        // Writes the bytes unencrypted under the storage name. With withLine false the file has no
        // table line, which the list shows as "unknown".
        vault.loadLookup();
        if (withLine) {
            appendTableLine(vault, storage, sealed);
        }
        writeFile(vault.currentFolderPath() + storage, bytes);
    }
    // createFolder returns the sealed name; storageNameForSealed maps it back to the folder's name
    // on disk.
    QString makeFolder(const QString& name) {
        return vault.storageNameForSealed(vault.createFolder(name));
    }
    // Seals with a key derived from a different password, so this vault cannot unseal the name.
    // The tests expect such entries to be missing from the list, not shown as "unknown".
    QString foreignSealed(const QString& name) const {
        return sealText(name, deriveKey(QStringLiteral("anders")));
    }
    void goToRoot() { vault.moveTo({}); }
};

} // namespace

// ---------------------------------------------------------------- the list

TEST_F(FileListTest, ParentEntryOnlyBelowTheRootAndFirstWhateverTheSort) {
    // At the root no parent entry is built, in either mode.
    const QString fotos = makeFolder(QStringLiteral("Fotos"));
    storeFile(QStringLiteral("Brief.txt"));
    for (const bool details : {false, true})
        for (const TListEntry& e : buildFileList(vault, details, kGerman))
            EXPECT_NE(e.kind, Kind::Parent);

    vault.enterFolder(fotos);
    vault.loadLookup();
    // Names before "..." and after it, in both directions.
    storeFile(QStringLiteral("!vorn.txt"), QByteArray(5000, 'a'));
    storeFile(QStringLiteral("zz.txt"));
    makeFolder(QStringLiteral("#Ordner"));
    makeFolder(QStringLiteral("~Ordner"));
    for (const bool details : {false, true}) {
        const QList<TListEntry> built = buildFileList(vault, details, kGerman);
        // Five entries: the parent, two files and two folders.
        ASSERT_EQ(built.size(), 5);
        EXPECT_EQ(built[0].kind, Kind::Parent);
        EXPECT_EQ(built[0].caption, QStringLiteral("..."));
        EXPECT_FALSE(built[0].hasSubItems);
        // Columns 0, 1 and 2 are name, size and date, each in both directions. Reversing the list
        // first moves the parent entry to the end before sorting.
        for (int column = 0; column < 3; ++column)
            for (int dir = 0; dir < 2; ++dir) {
                QList<TListEntry> list = built;
                std::reverse(list.begin(), list.end());
                sortFileList(list, {column, column, dir}, kGerman);
                SCOPED_TRACE(testing::Message()
                             << "details " << details << " column " << column << " dir " << dir);
                EXPECT_EQ(list[0].kind, Kind::Parent);
                // Sorting must neither lose the parent entry nor add another one.
                EXPECT_EQ(std::count_if(list.begin(), list.end(),
                                        [](const TListEntry& e) { return e.kind == Kind::Parent; }),
                          1);
            }
    }
}

// Each name below has a table line that unseals and something on disk, so only the listing's own
// name rules can keep it out. Only Fotos and Brief.txt may remain.
TEST_F(FileListTest, WorkingFoldersAndFilesThatAreNotStoredFilesNeverShow) {
    storeFile(QStringLiteral("Brief.txt"));
    makeFolder(QStringLiteral("Fotos"));
    // Each of these has a line that unseals, so only the rules keep them out.
    for (const QString& name :
         {QStringLiteral("temp"), QStringLiteral("import"), QStringLiteral(".1111111111")}) {
        appendTableLine(vault, name, vault.sealName(name));
        QDir().mkpath(vault.root() + name);
    }
    for (const QString& name : {QStringLiteral("setting"), QStringLiteral("matching"),
                                QStringLiteral("12a"), QStringLiteral("2222222222.lock")})
        storeRaw(name, vault.sealName(name), "x");

    for (const bool details : {false, true}) {
        const QList<TListEntry> list = buildFileList(vault, details, kGerman);
        EXPECT_EQ(sortedCaptionsOf(list, Kind::Folder), QStringList{QStringLiteral("Fotos")});
        EXPECT_EQ(sortedCaptionsOf(list, Kind::File), QStringList{QStringLiteral("Brief.txt")});
        // Exactly two entries: there is no parent at the root, and nothing else got through.
        EXPECT_EQ(list.size(), 2);
    }
}

TEST_F(FileListTest, CaptionsComeFromTheTableAndNeverFromTheEntryBefore) {
    // Named and foreign files alternate, so that in any listing order some
    // entry without a display name follows one with a name.
    QStringList named;
    // Files alternate between this vault's key and a foreign key; the storage names of the foreign
    // ones are 9000000001 to 9000000005.
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("Datei%1").arg(i);
        named << storeFile(name);
        storeRaw(QStringLiteral("900000000%1").arg(i), foreignSealed(name), "x");
    }
    // Both the file without a table line and the file whose line has an empty sealed name must
    // show as "unknown".
    storeRaw(QStringLiteral("0000000007"), QString(), "x", false); // no line
    storeRaw(QStringLiteral("0000000008"), QString(), "x");        // line with empty sealed name
    // Folders with and without a line, alternating as well.
    for (int i = 1; i <= 4; ++i) {
        makeFolder(QStringLiteral("Ordner%1").arg(i));
        // Folders on disk without a line, and below the folder with a foreign line, must not
        // appear at all.
        QDir().mkpath(vault.root() + QStringLiteral("555555555%1").arg(i)); // no line
    }
    appendTableLine(vault, QStringLiteral("6666666666"), foreignSealed(QStringLiteral("Fremd")));
    QDir().mkpath(vault.root() + QStringLiteral("6666666666"));

    const QList<TListEntry> list = buildFileList(vault, true, kGerman);
    EXPECT_EQ(sortedCaptionsOf(list, Kind::Folder),
              (QStringList{QStringLiteral("Ordner1"), QStringLiteral("Ordner2"),
                           QStringLiteral("Ordner3"), QStringLiteral("Ordner4")}));
    EXPECT_EQ(
        sortedCaptionsOf(list, Kind::File),
        (QStringList{QStringLiteral("Datei1"), QStringLiteral("Datei2"), QStringLiteral("Datei3"),
                     QStringLiteral("Datei4"), QStringLiteral("Datei5"), QStringLiteral("unknown"),
                     QStringLiteral("unknown")}));
    // Each entry's position equals its index as built. The storage name behind each caption must
    // be the one the table gives for that name, so no caption is carried over from the entry
    // before.
    for (int i = 0; i < list.size(); ++i) {
        const TListEntry& e = list[i];
        EXPECT_EQ(e.position, i);
        if (e.caption == QStringLiteral("unknown")) {
            EXPECT_TRUE(e.storageName == QStringLiteral("0000000007") ||
                        e.storageName == QStringLiteral("0000000008"));
        } else {
            EXPECT_EQ(vault.storageNameOf(e.caption), e.storageName) << e.caption.toStdString();
        }
        // Built in listing order: folders before files.
        if (i > 0 && list[i - 1].kind == Kind::File) {
            EXPECT_EQ(e.kind, Kind::File);
        }
    }
}

// Without the table, the stored file still shows as "unknown", while the folder disappears.
TEST_F(FileListTest, WithoutATableFilesAreUnknownAndFoldersHidden) {
    storeFile(QStringLiteral("Brief.txt"));
    makeFolder(QStringLiteral("Fotos"));
    QFile::remove(vault.root() + QStringLiteral("lookup"));
    const QList<TListEntry> list = buildFileList(vault, true, kGerman);
    EXPECT_EQ(captionsOf(list), QStringList{QStringLiteral("unknown")});
}

// Moving into a storage name that does not exist on disk still leaves a parent entry (the position
// is below the root) but nothing else, and no error.
TEST_F(FileListTest, AFolderThatIsGoneGivesTheEntriesGatheredSoFar) {
    vault.moveTo({{QStringLiteral("9999999999")}, {QStringLiteral("weg")}});
    const QList<TListEntry> list = buildFileList(vault, true, kGerman);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].kind, Kind::Parent);
}

// Each file's size and date must come from its own file on disk. 3000 / 1024 = 2.9297 gives "2,93
// KB". 1025 / 1024 = 1.00098 gives "1 KB", trailing zeros dropped. A time of exactly midnight
// shows the date alone.
TEST_F(FileListTest, DetailsShowSizeAndDateOfTheEntrysOwnFile) {
    const struct {
        QString storage;
        QString sealed;
        qint64 size;
        QDateTime modified;
        QString sizeText, dateText, caption;
    } files[] = {
        // Two files of the same name, each with its own size and date.
        {QStringLiteral("1000000001"), vault.sealName(QStringLiteral("Bericht.txt")), 1536,
         QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), QStringLiteral("1,5 KB"),
         QStringLiteral("05.03.24 14:07:09"), QStringLiteral("Bericht.txt")},
        {QStringLiteral("1000000002"), vault.sealName(QStringLiteral("Bericht.txt")), 3000,
         QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QStringLiteral("2,93 KB"),
         QStringLiteral("05.03.24"), QStringLiteral("Bericht.txt")},
        // No line: the entry still shows its own file.
        {QStringLiteral("1000000003"), QString(), 1025,
         QDateTime(QDate(2023, 12, 24), QTime(18, 30, 0)), QStringLiteral("1 KB"),
         QStringLiteral("24.12.23 18:30:00"), QStringLiteral("unknown")},
    };
    for (const auto& f : files) {
        // The third file gets no table line, because its sealed name is empty.
        storeRaw(f.storage, f.sealed, QByteArray(f.size, 'x'), !f.sealed.isEmpty());
        setModified(vault.root() + f.storage, f.modified);
    }
    makeFolder(QStringLiteral("Fotos"));

    const QList<TListEntry> details = buildFileList(vault, true, kGerman);
    // Three files plus the Fotos folder; there is no parent entry at the root.
    ASSERT_EQ(details.size(), 4);
    for (const auto& f : files) {
        SCOPED_TRACE(f.storage.toStdString());
        const TListEntry* e = entryWithStorage(details, f.storage);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->caption, f.caption);
        // In details mode files carry sub-items with size and date text, while a folder has
        // neither.
        EXPECT_TRUE(e->hasSubItems);
        EXPECT_EQ(e->sizeText, f.sizeText);
        EXPECT_EQ(e->dateText, f.dateText);
    }
    const TListEntry* folder = entryWithCaption(details, QStringLiteral("Fotos"));
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->hasSubItems);
    EXPECT_TRUE(folder->sizeText.isEmpty() && folder->dateText.isEmpty());

    // Without details no entry gets sub-items or texts.
    for (const TListEntry& e : buildFileList(vault, false, kGerman)) {
        EXPECT_FALSE(e.hasSubItems);
        EXPECT_TRUE(e.sizeText.isEmpty() && e.dateText.isEmpty());
    }
}

// The sample vault made by another implementation: what the root shows,
// and moving down and up by double-click.
TEST(FileListSampleVault, ShowsTheRootAndNavigatesByDoubleClick) {
    // The manifest next to the sample vault supplies its password.
    const QJsonObject manifest = jsonData(QStringLiteral("sample-vault/manifest.json"));
    TVault vault;
    vault.setRoot(dataPath(QStringLiteral("sample-vault/[hortbox]/")));
    vault.setPassword(manifest[QStringLiteral("password")].toString());

    QList<TListEntry> list = buildFileList(vault, true, kGerman);
    EXPECT_EQ(sortedCaptionsOf(list, Kind::Folder), QStringList{QStringLiteral("Fotos")});
    EXPECT_EQ(sortedCaptionsOf(list, Kind::File),
              (QStringList{QStringLiteral("Notizen.txt"), QStringLiteral("leer.bin"),
                           QStringLiteral("unknown")}));
    // Four entries: one folder and three files, the third shown as "unknown".
    EXPECT_EQ(list.size(), 4); // no parent entry, nothing for "fremd.txt"
    EXPECT_EQ(entryWithCaption(list, QStringLiteral("Notizen.txt"))->sizeText,
              QStringLiteral("36 Bytes"));
    // At the root the label holds the prefix alone.
    EXPECT_EQ(pathLabel(vault), QStringLiteral("Pfad: "));

    // Looks the caption up in the current list, double-clicks it, then rebuilds the list so the
    // next lookup sees the folder now current. EXPECT_NE does not stop the test, so a missing
    // caption passes nullptr on, and the double-click test below shows that yields Nothing.
    const auto open = [&](const QString& caption) {
        const TListEntry* e = entryWithCaption(list, caption);
        EXPECT_NE(e, nullptr) << caption.toStdString();
        const TDoubleClickOutcome outcome = doubleClickEntry(vault, e);
        list = buildFileList(vault, true, kGerman);
        return outcome;
    };
    EXPECT_EQ(open(QStringLiteral("Fotos")).result, DoubleClickResult::Navigated);
    EXPECT_EQ(pathLabel(vault), QStringLiteral("Pfad: Fotos/"));
    EXPECT_EQ(captionsOf(list).first(), QStringLiteral("..."));
    EXPECT_EQ(sortedCaptionsOf(list, Kind::Folder), QStringList{QStringLiteral("Urlaub 2021")});
    EXPECT_EQ(sortedCaptionsOf(list, Kind::File), QStringList{QStringLiteral("groß.dat")});
    EXPECT_EQ(entryWithCaption(list, QStringLiteral("groß.dat"))->sizeText,
              QStringLiteral("10 MB"));

    EXPECT_EQ(open(QStringLiteral("Urlaub 2021")).result, DoubleClickResult::Navigated);
    EXPECT_EQ(pathLabel(vault), QStringLiteral("Pfad: Fotos/Urlaub 2021/"));
    const QString strand = entryWithCaption(list, QStringLiteral("Strand.txt"))->storageName;
    // Opening a file hands back its storage name and leaves the position unchanged, two folders
    // deep.
    const TDoubleClickOutcome file = open(QStringLiteral("Strand.txt"));
    EXPECT_EQ(file.result, DoubleClickResult::OpenFile);
    EXPECT_EQ(file.storageName, strand);
    EXPECT_EQ(vault.position().storageNames.size(), 2);

    // Each "..." climbs one level, so two bring the vault back to the root. There the list again
    // has four entries and no parent.
    EXPECT_EQ(open(QStringLiteral("...")).result, DoubleClickResult::Navigated);
    EXPECT_EQ(open(QStringLiteral("...")).result, DoubleClickResult::Navigated);
    EXPECT_EQ(pathLabel(vault), QStringLiteral("Pfad: "));
    EXPECT_EQ(entryWithCaption(list, QStringLiteral("...")), nullptr);
    EXPECT_EQ(list.size(), 4);
}

// ------------------------------------------------ double-click and menus

TEST_F(FileListTest, DoubleClickAndContextMenuGoByTheEntrysOwnStorageName) {
    // The setup holds a folder, two files under one name, a file with no table line, and Weg.txt,
    // whose line stays while its data is deleted. Inside Fotos there is one file.
    const QString fotos = makeFolder(QStringLiteral("Fotos"));
    const QString first = storeFile(QStringLiteral("Brief.txt"));
    const QString second = storeFile(QStringLiteral("Brief.txt"));
    storeRaw(QStringLiteral("0000000007"), QString(), "x", false);
    const QString gone = storeFile(QStringLiteral("Weg.txt"));
    QFile::remove(vault.root() + gone);
    vault.enterFolder(fotos);
    vault.loadLookup();
    storeFile(QStringLiteral("Innen.txt"));
    goToRoot();

    // The entries are built by hand, so the outcome can depend only on their kind, caption and
    // storage name, not on a fresh listing.
    const auto entry = [](Kind kind, const QString& caption, const QString& storage) {
        TListEntry e;
        e.kind = kind;
        e.caption = caption;
        e.storageName = storage;
        return e;
    };
    const TListEntry parent = entry(Kind::Parent, QStringLiteral("..."), QString());
    const TListEntry folder = entry(Kind::Folder, QStringLiteral("Fotos"), fotos);
    const TListEntry file1 = entry(Kind::File, QStringLiteral("Brief.txt"), first);
    const TListEntry file2 = entry(Kind::File, QStringLiteral("Brief.txt"), second);
    const TListEntry unknown =
        entry(Kind::File, QStringLiteral("unknown"), QStringLiteral("0000000007"));
    const TListEntry missing = entry(Kind::File, QStringLiteral("Weg.txt"), gone);

    // The parent entry and a file gone from disk get no menu. A file without a display name gets
    // the file menu, but double-clicking it only reloads.
    const struct {
        const char* name;
        const TListEntry* current;
        bool startInFotos;
        MenuKind menu;
        DoubleClickResult result;
        QString toOpen;
        QStringList pathAfter;
    } cases[] = {
        {"nothing current",
         nullptr,
         false,
         MenuKind::EmptyArea,
         DoubleClickResult::Nothing,
         {},
         {}},
        {"parent entry", &parent, true, MenuKind::None, DoubleClickResult::Navigated, {}, {}},
        {"folder", &folder, false, MenuKind::Folder, DoubleClickResult::Navigated, {}, {fotos}},
        {"first of two names",
         &file1,
         false,
         MenuKind::File,
         DoubleClickResult::OpenFile,
         first,
         {}},
        {"second of two names",
         &file2,
         false,
         MenuKind::File,
         DoubleClickResult::OpenFile,
         second,
         {}},
        {"no display name", &unknown, false, MenuKind::File, DoubleClickResult::Reloaded, {}, {}},
        {"gone from disk", &missing, false, MenuKind::None, DoubleClickResult::Reloaded, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again at the root, so no navigation carries over from the case before.
        goToRoot();
        if (c.startInFotos)
            vault.enterFolder(fotos);
        EXPECT_EQ(contextMenuFor(vault, c.current), c.menu);
        const TDoubleClickOutcome outcome = doubleClickEntry(vault, c.current);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.storageName, c.toOpen);
        EXPECT_EQ(vault.position().storageNames, c.pathAfter);
        // Every outcome leaves the table of the current folder loaded.
        EXPECT_FALSE(vault.lookup().isEmpty()); // the table of the folder now current
        if (c.result == DoubleClickResult::Navigated) {
            // The root table has four lines (Fotos, two Brief.txt, Weg.txt; 0000000007 has none).
            // The Fotos table has one line (Innen.txt).
            EXPECT_EQ(vault.lookup().count(), c.pathAfter.isEmpty() ? 4 : 1);
        }
    }
    goToRoot();
    // Navigating by folder entry also records the folder's display name in the position.
    EXPECT_EQ(doubleClickEntry(vault, &folder).result, DoubleClickResult::Navigated);
    EXPECT_EQ(vault.position().displayNames, QStringList{QStringLiteral("Fotos")});
}

// ------------------------------------------------------------- sorting

namespace {

TListEntry folderEntry(const QString& caption, int position) {
    TListEntry e;
    e.kind = Kind::Folder;
    e.caption = caption;
    e.position = position;
    return e;
}

// Size and date texts are set only with details, as buildFileList leaves them empty otherwise.
TListEntry fileEntry(const QString& caption, int position, bool details,
                     const QString& sizeText = {}, const QString& dateText = {}) {
    TListEntry e;
    e.kind = Kind::File;
    e.caption = caption;
    e.position = position;
    e.hasSubItems = details;
    if (details) {
        e.sizeText = sizeText;
        e.dateText = dateText;
    }
    return e;
}

// The parent entry keeps the default position; the sort must place it first by kind alone.
TListEntry parentEntry() {
    TListEntry e;
    e.kind = Kind::Parent;
    e.caption = QStringLiteral("...");
    return e;
}

// Sorts a copy handed over in reverse, so that equal entries can only keep
// their order through their positions.
QStringList sortedCaptions(QList<TListEntry> entries, const TSortState& state) {
    std::reverse(entries.begin(), entries.end());
    sortFileList(entries, state, kGerman);
    return captionsOf(entries);
}

// The parent comes first, then folders at positions 1 to 2 and files at 3 to 8. "Apfel" (3) and
// "APFEL" (8) are equal without case.
QList<TListEntry> nameEntries(bool details) {
    return {parentEntry(),
            folderEntry(QStringLiteral("Birke"), 1),
            folderEntry(QStringLiteral("ahorn"), 2),
            fileEntry(QStringLiteral("Apfel"), 3, details),
            fileEntry(QStringLiteral("zitrone"), 4, details),
            fileEntry(QStringLiteral("Äpfel"), 5, details),
            fileEntry(QStringLiteral("_x"), 6, details),
            fileEntry(QStringLiteral("birne"), 7, details),
            fileEntry(QStringLiteral("APFEL"), 8, details)};
}

} // namespace

// With details, folders stay ahead of files in both directions. Without details folders and files
// mix by name. "Apfel" stays before "APFEL" even when descending, because equal names fall back to
// ascending position.
TEST(FileListSort, ByNameFoldersFirstOnlyInDetails) {
    const struct {
        bool details;
        int dir;
        QStringList expected;
    } cases[] = {
        // Letters compare without case (upper-case folding puts "_" after
        // them), umlauts by code unit after "Z"; equal names keep their order.
        {true, 0, {"...", "ahorn", "Birke", "Apfel", "APFEL", "birne", "zitrone", "_x", "Äpfel"}},
        {true, 1, {"...", "Birke", "ahorn", "Äpfel", "_x", "zitrone", "birne", "Apfel", "APFEL"}},
        {false, 0, {"...", "ahorn", "Apfel", "APFEL", "Birke", "birne", "zitrone", "_x", "Äpfel"}},
        {false, 1, {"...", "Äpfel", "_x", "zitrone", "birne", "Birke", "Apfel", "APFEL", "ahorn"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "details " << c.details << " dir " << c.dir);
        EXPECT_EQ(sortedCaptions(nameEntries(c.details), {0, 0, c.dir}), c.expected);
    }
}

// Sizes are 512, 1024, 1024, 10240 bytes and 3 GB, so ascending gives halb, kibi, eins, zehn,
// drei. Folders stay first in listing order (B before A) whatever the direction, and the parent,
// passed in last, ends up first.
TEST(FileListSort, BySizeAndDateFoldersFirstInListingOrder) {
    const auto entries = [](bool details) {
        return QList<TListEntry>{
            folderEntry(QStringLiteral("B"), 1),
            folderEntry(QStringLiteral("A"), 2),
            fileEntry(QStringLiteral("zehn"), 3, details, QStringLiteral("10 KB"),
                      QStringLiteral("05.03.24 14:07:09")),
            fileEntry(QStringLiteral("drei"), 4, details, QStringLiteral("3 GB"),
                      QStringLiteral("05.03.24")),
            fileEntry(QStringLiteral("kibi"), 5, details, QStringLiteral("1024 Bytes"),
                      QStringLiteral("24.12.23 18:30:00")),
            fileEntry(QStringLiteral("eins"), 6, details, QStringLiteral("1 KB"),
                      QStringLiteral("10.01.24 08:00:00")),
            fileEntry(QStringLiteral("halb"), 7, details, QStringLiteral("512 Bytes"),
                      QStringLiteral("05.03.24 09:15:00")),
            parentEntry()};
    };
    const struct {
        bool details;
        int column, dir;
        QStringList expected;
    } cases[] = {
        // "1024 Bytes" and "1 KB" are the same count and keep their order.
        {true, 1, 0, {"...", "B", "A", "halb", "kibi", "eins", "zehn", "drei"}},
        {true, 1, 1, {"...", "B", "A", "drei", "zehn", "kibi", "eins", "halb"}},
        // Midnight shows the date alone and is the start of that day.
        {true, 2, 0, {"...", "B", "A", "kibi", "eins", "drei", "halb", "zehn"}},
        {true, 2, 1, {"...", "B", "A", "zehn", "halb", "drei", "eins", "kibi"}},
        // Without sub-items nothing moves but the parent entry.
        {false, 1, 1, {"...", "B", "A", "zehn", "drei", "kibi", "eins", "halb"}},
        {false, 2, 0, {"...", "B", "A", "zehn", "drei", "kibi", "eins", "halb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "details " << c.details << " column " << c.column << " dir " << c.dir);
        EXPECT_EQ(sortedCaptions(entries(c.details), {c.column, c.column, c.dir}), c.expected);
    }
}

// The list is carried over between clicks. Every key differs, so the order before each sort does
// not matter.
TEST(FileListSort, HeaderClicksChooseColumnAndDirection) {
    const QList<TListEntry> entries{
        fileEntry(QStringLiteral("b"), 0, true, QStringLiteral("3 GB"), QStringLiteral("01.01.24")),
        fileEntry(QStringLiteral("a"), 1, true, QStringLiteral("10 KB"),
                  QStringLiteral("02.01.24")),
        fileEntry(QStringLiteral("c"), 2, true, QStringLiteral("1 MB"),
                  QStringLiteral("31.12.23 12:00:00"))};
    const struct {
        int click;
        int column, dir;
        QStringList expected;
    } steps[] = {
        {0, 0, 1, {"c", "b", "a"}}, // the list starts by name ascending
        {0, 0, 0, {"a", "b", "c"}}, {1, 1, 0, {"a", "c", "b"}}, {1, 1, 1, {"b", "c", "a"}},
        {2, 2, 0, {"c", "b", "a"}}, {0, 0, 0, {"a", "b", "c"}},
    };
    // Sizes are a 10 KB, c 1 MB, b 3 GB; dates are c 31.12.23 12:00, b 01.01.24, a 02.01.24. This
    // gives the expected orders for columns 1 and 2.
    TSortState state;
    QList<TListEntry> list = entries;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "click " << s.click);
        state.sortByColumn(s.click);
        EXPECT_EQ(state.ColumnToSort, s.column);
        EXPECT_EQ(state.SortDir, s.dir);
        EXPECT_EQ(state.LastSorted, s.click);
        sortFileList(list, state, kGerman);
        EXPECT_EQ(captionsOf(list), s.expected);
    }
}

// ------------------------------------------------------------ size texts

TEST(FileListSize, FormatSizeKnownAnswers) {
    // Known answers come from the shared vectors file; the cases below add the edges.
    for (const auto& v : vectors()[QStringLiteral("formatSize_de")].toArray()) {
        const QJsonObject o = v.toObject();
        const qint64 bytes = o[QStringLiteral("bytes")].toInteger();
        EXPECT_EQ(formatSize(bytes, kGerman), o[QStringLiteral("text")].toString()) << bytes;
    }
    // 1100 / 1024 = 1.0742 gives "1,07". 1048575 bytes is 1023.999 KB, which rounds to 1024 and
    // stays in KB. 2^60 shows as "1024 PB", so exactly 1024 of a unit is not promoted. The largest
    // qint64 is just under 2^63, i.e. 8 EB.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {1023, "1023 Bytes"},
        {1100, "1,07 KB"},
        {1126, "1,1 KB"},     // 1,0996: trailing zero dropped
        {1152, "1,13 KB"},    // exactly 1,125: half away from zero
        {1048575, "1024 KB"}, // rounds up to 1024, still KB
        {1049600, "1 MB"},
        {10240, "10 KB"},
        {3221225472, "3 GB"},
        {qint64(1) << 60, "1024 PB"},
        {std::numeric_limits<qint64>::max(), "8 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatSize(c.bytes, kGerman), QString::fromUtf8(c.text)) << c.bytes;
    // The decimal separator follows the locale given.
    EXPECT_EQ(formatSize(1536, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("1.5 KB"));
}

// Text must be a number, one space and an exact unit. 1,13 × 1024 = 1157.12 gives 1157. 8 EB is
// 2^63, one more than qint64 holds, and comes back as the largest qint64. Unlike formatSize,
// halves round to even.
TEST(FileListSize, ParseSize) {
    const struct {
        const char* text;
        qint64 bytes;
    } cases[] = {
        {"", -1},
        {"1  KB", -1}, // two spaces: three pieces
        {"1 KB ", -1},
        {"KB", -1},
        {"1 kb", -1}, // units are case-sensitive
        {"1 XB", -1}, // no such unit
        {"x KB", -1},
        {"1.5 KB", -1}, // not the German decimal separator
        {"1,5 KB", 1536},
        {"1,13 KB", 1157},
        {"3 GB", 3221225472},
        {"0,5 Bytes", 0}, // halves to even
        {"1,5 Bytes", 2},
        {"2,5 Bytes", 2},
        {"2,51 Bytes", 3},
        {"8 EB", std::numeric_limits<qint64>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSize(QString::fromUtf8(c.text), kGerman), c.bytes) << c.text;
    // Parsing uses the locale's own decimal separator.
    EXPECT_EQ(parseSize(QStringLiteral("1.5 KB"), QLocale(QLocale::English, QLocale::UnitedStates)),
              1536);
}

// ---------------------------------------------------------- path helpers

TEST(PathHelpers, PathKindAndIsExistingFile) {
    // Links are followed: a link to a folder counts as a folder and one to nothing as Nothing. A
    // trailing "/" after a file, and an empty path, also give Nothing. isExistingFile is true
    // exactly when the kind is File.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("datei"));
    const QString folder = dir.filePath(QStringLiteral("ordner"));
    writeFile(file, "x");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::link(folder, dir.filePath(QStringLiteral("zumOrdner"))));
    ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("zurDatei"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nichts")),
                            dir.filePath(QStringLiteral("insLeere"))));
    const struct {
        QString path;
        PathKind kind;
    } cases[] = {
        {file, PathKind::File},
        {folder, PathKind::Folder},
        {folder + QLatin1Char('/'), PathKind::Folder},
        {file + QLatin1Char('/'), PathKind::Nothing},
        {dir.filePath(QStringLiteral("nichts")), PathKind::Nothing},
        {dir.filePath(QStringLiteral("zumOrdner")), PathKind::Folder},
        {dir.filePath(QStringLiteral("zurDatei")), PathKind::File},
        {dir.filePath(QStringLiteral("insLeere")), PathKind::Nothing},
        {QString(), PathKind::Nothing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathKind(c.path), c.kind) << c.path.toStdString();
        EXPECT_EQ(isExistingFile(c.path), c.kind == PathKind::File) << c.path.toStdString();
    }
}

// The result always ends in "/", and a part that already ends in "/" gets no second one. With
// create false nothing is made on disk.
TEST(PathHelpers, BuildFolderPathAddsMissingDelimitersAndCreatesOnRequest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    const struct {
        QString base;
        QStringList parts;
        QString expected;
    } cases[] = {
        {base, {}, base + QStringLiteral("/")},
        {base + QStringLiteral("/"), {}, base + QStringLiteral("/")},
        {base, {QStringLiteral("a"), QStringLiteral("b")}, base + QStringLiteral("/a/b/")},
        {base + QStringLiteral("/"),
         {QStringLiteral("c/"), QStringLiteral("d")},
         base + QStringLiteral("/c/d/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(buildFolderPath(c.base, c.parts, false), c.expected);
        // Only checked when there are parts, since with no parts the result is the base folder
        // itself, which already exists.
        if (!c.parts.isEmpty()) {
            EXPECT_EQ(pathKind(c.expected), PathKind::Nothing);
        }
        EXPECT_EQ(buildFolderPath(c.base, c.parts, true), c.expected);
        EXPECT_EQ(pathKind(c.expected), PathKind::Folder);
    }
    // Below a file nothing can be created; the path comes back all the same.
    writeFile(dir.filePath(QStringLiteral("datei")), "x");
    const QString below = dir.filePath(QStringLiteral("datei/x/"));
    EXPECT_EQ(buildFolderPath(dir.filePath(QStringLiteral("datei")), {QStringLiteral("x")}, true),
              below);
    EXPECT_EQ(pathKind(below), PathKind::Nothing);
}

TEST(PathHelpers, ListSubfoldersGivesFullPathsOfVisibleFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"A", "B", ".versteckt"})
        QDir().mkpath(dir.filePath(QString::fromLatin1(name)));
    writeFile(dir.filePath(QStringLiteral("datei")), "x");
    // Works with and without a trailing "/". It appends to what the list already holds and adds
    // the full paths, without trailing "/", of the visible subfolders only, leaving out the hidden
    // folder and the file.
    for (const QString& folder : {dir.path(), dir.path() + QLatin1Char('/')}) {
        QStringList out{QStringLiteral("vorher")};
        listSubfolders(folder, out);
        ASSERT_EQ(out.size(), 3);
        EXPECT_EQ(out.takeFirst(), QStringLiteral("vorher"));
        out.sort();
        EXPECT_EQ(out, (QStringList{dir.filePath(QStringLiteral("A")),
                                    dir.filePath(QStringLiteral("B"))}));
    }
    // A folder that does not exist adds nothing.
    QStringList none;
    listSubfolders(dir.filePath(QStringLiteral("fehlt")), none);
    EXPECT_TRUE(none.isEmpty());
}
