// The pieces under the mounted vault: random-access reads of vault files,
// the write buffer that spills to a private folder, and the children of a
// vault folder.
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "failingWrites.h"
#include "ops/lockFile.h"
#include "ops/mountedVault.h"
#include "ops/storeJournal.h"
#include "ops/writeBuffer.h"
#include "persist/atomicFile.h"
#include "platform/privateFolder.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/folderChildren.h"
#include "vault/passwordChangeLock.h"
#include "vault/vault.h"
#include "vault/vaultFile.h"
#include "vault/vaultFileReader.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace testsupport;
using vaultfile::kChunkSize;

namespace {

const QByteArray& key() {
    static const QByteArray k = deriveKey(QStringLiteral("lesen"));
    return k;
}

// A plain file of size bytes stored as a vault file; returns its path.
QString storedPattern(const QTemporaryDir& dir, qint64 size) {
    const QString plain = dir.filePath(QStringLiteral("plain"));
    const QString vault = dir.filePath(QStringLiteral("vault%1").arg(size));
    writeFile(plain, pattern(size));
    vaultfile::encryptFile(plain, vault, key(), TProgress{});
    return vault;
}

struct ReadCase {
    qint64 size, offset, count;
};

class VaultFileReaderReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(VaultFileReaderReads, GivesTheBytesAtAnyOffset) {
    const auto [size, offset, count] = GetParam();
    QTemporaryDir dir;
    TVaultFileReader reader(storedPattern(dir, size), key());
    ASSERT_EQ(reader.size(), size);
    QByteArray got(int(count), '\xEE');
    const qint64 n = reader.read(offset, got.data(), count);
    const qint64 expected = std::clamp<qint64>(size - offset, 0, count);
    ASSERT_EQ(n, expected);
    EXPECT_EQ(got.left(int(n)), pattern(size).mid(offset, n));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, VaultFileReaderReads,
    ::testing::Values(ReadCase{0, 0, 10},                             // empty file
                      ReadCase{5, 0, 10},                             // short read at the end
                      ReadCase{100, 17, 3},                           // inside a block, not aligned
                      ReadCase{100, 96, 10},                          // the last, padded block
                      ReadCase{100, 100, 10},                         // at the end: nothing
                      ReadCase{kChunkSize + 100, kChunkSize - 5, 20}, // across chunks
                      ReadCase{kChunkSize, kChunkSize - 16, 16},      // end of a full chunk
                      ReadCase{3 * kChunkSize / 2, kChunkSize + 12345, 70000}));

TEST(VaultFileReader, SequentialAndBackwardReadsAgree) {
    QTemporaryDir dir;
    const qint64 size = kChunkSize + 3 * TVaultFileReader::kReadAhead + 77;
    TVaultFileReader reader(storedPattern(dir, size), key());
    QByteArray all;
    QByteArray block(131072, '\0');
    for (qint64 at = 0; at < size;) {
        const qint64 n = reader.read(at, block.data(), block.size());
        ASSERT_GT(n, 0);
        all.append(block.constData(), n);
        at += n;
    }
    EXPECT_EQ(all, pattern(size));
    // Backwards after the window moved on.
    QByteArray small(33, '\0');
    ASSERT_EQ(reader.read(1, small.data(), 33), 33);
    EXPECT_EQ(small, pattern(size).mid(1, 33));
}

TEST(VaultFileReader, RefusesACutOffFile) {
    QTemporaryDir dir;
    const QString vault = storedPattern(dir, 1000);
    QFile file(vault);
    ASSERT_TRUE(file.resize(500));
    EXPECT_THROW(TVaultFileReader(vault, key()), EAppError);
}

class WriteBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::FolderRefusal refusal;
        QString reason;
        folder = platform::TPrivateFolder::open(dir.filePath(QStringLiteral("spill")), true,
                                                &refusal, &reason);
        ASSERT_TRUE(folder) << reason.toStdString();
    }
    QStringList spillFiles() const {
        return QDir(folder->path()).entryList(QDir::Files | QDir::Hidden);
    }
    // What the buffer stores, read back from the vault file it writes.
    QByteArray stored(TWriteBuffer& buffer) {
        const QString vault = dir.filePath(QStringLiteral("stored"));
        buffer.saveAsVaultFile(vault, key());
        TVaultFileReader reader(vault, key());
        QByteArray bytes(int(reader.size()), '\0');
        reader.read(0, bytes.data(), reader.size());
        return bytes;
    }
    QTemporaryDir dir;
    std::unique_ptr<platform::TPrivateFolder> folder;
};

TEST_F(WriteBufferTest, WritesAtAnyOffsetInMemoryAndSpilled) {
    for (const qint64 bound : {qint64(1) << 30, qint64(1000)}) {
        TWriteBuffer buffer(*folder, bound);
        buffer.write(0, "abcdef", 6);
        buffer.write(3000, "xyz", 3); // a gap of zeros
        buffer.write(2, "ZZ", 2);
        buffer.truncate(3002);
        QByteArray expected(3002, '\0');
        expected.replace(0, 6, "abZZef");
        expected.replace(3000, 2, "xy");
        EXPECT_EQ(buffer.inMemory(), bound > 3003);
        EXPECT_EQ(stored(buffer), expected);
        EXPECT_EQ(spillFiles().size(), buffer.inMemory() ? 0 : 1);
    }
    EXPECT_TRUE(spillFiles().isEmpty()) << "a spill file outlived its buffer";
}

TEST_F(WriteBufferTest, LoadsAStoredFileAndWritesTwoChunksBack) {
    const qint64 size = kChunkSize + 10;
    TVaultFileReader reader(storedPattern(dir, size), key());
    TWriteBuffer buffer(*folder, 1024 * 1024);
    buffer.loadFrom(reader);
    buffer.write(size, "!", 1);
    QByteArray expected = pattern(size) + "!";
    EXPECT_EQ(stored(buffer), expected);
    // The same file a whole import of the plain bytes would give.
    const QString plain = dir.filePath(QStringLiteral("expected"));
    writeFile(plain, expected);
    vaultfile::encryptFile(plain, dir.filePath(QStringLiteral("imported")), key(), TProgress{});
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("stored"))),
              readFile(dir.filePath(QStringLiteral("imported"))));
}

// Large content sealed as it is appended gives the very vault file a whole
// store gives, also when a sealed chunk changes or the content is cut
// afterwards.
TEST_F(WriteBufferTest, SealedAppendsStoreTheSameVaultFileAsAWholeStore) {
    const qint64 size = 9 * kChunkSize + 100;
    const QByteArray content = pattern(size);
    const std::function<void(TWriteBuffer&)> changes[] = {
        [](TWriteBuffer&) {},
        [](TWriteBuffer& b) { b.write(2 * kChunkSize + 7, "geändert", 9); },
        [](TWriteBuffer& b) { b.truncate(3 * kChunkSize + 5); },
        [](TWriteBuffer& b) { b.truncate(8 * kChunkSize); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        const QString target = dir.filePath(QStringLiteral("sealed%1").arg(i));
        TWriteBuffer buffer(*folder, 1024 * 1024);
        buffer.write(0, content.constData(), 1000);
        buffer.sealInto(
            std::make_unique<TAtomicOutput>(target, platform::TRawFile::Permissions::Normal),
            key());
        for (qint64 at = 1000; at < size; at += 1024 * 1024)
            buffer.write(at, content.constData() + at, std::min<qint64>(1024 * 1024, size - at));
        // The whole chunks go into the file beside the target while the
        // content is still open, before it is stored.
        const QFileInfoList beside =
            QDir(dir.path()).entryInfoList({QStringLiteral("sealed%1.tmp~*").arg(i)});
        ASSERT_EQ(beside.size(), 1);
        QFileInfo sealed = beside.front();
        for (QDeadlineTimer deadline(10000);
             sealed.size() < 8 * vaultfile::kFullVaultChunk && !deadline.hasExpired();
             sealed.refresh())
            QThread::msleep(10);
        EXPECT_GE(sealed.size(), 8 * vaultfile::kFullVaultChunk);
        // Sealed chunks read as they were written, across their borders.
        QByteArray across(100, '\0');
        ASSERT_EQ(buffer.read(4 * kChunkSize - 50, across.data(), 100), 100);
        EXPECT_TRUE(across == content.mid(4 * kChunkSize - 50, 100));
        changes[i](buffer);
        buffer.storeAsVaultFile(target, key());
        buffer.saveAsVaultFile(dir.filePath(QStringLiteral("whole")), key());
        EXPECT_TRUE(readFile(target) == readFile(dir.filePath(QStringLiteral("whole"))));
    }
}

TEST_F(WriteBufferTest, LeftoversGoAtStartButHeldFilesStay) {
    writeFile(folder->path() + TWriteBuffer::kSpillPrefix + QStringLiteral("dead"), "x");
    writeFile(folder->path() + QStringLiteral("other"), "y");
    TWriteBuffer held(*folder, 1);
    held.write(0, "ab", 2);
    removeLeftoverSpillFiles(folder->path());
    const QStringList left = spillFiles();
    EXPECT_EQ(left.size(), 2) << left.join(u',').toStdString();
    EXPECT_TRUE(left.contains(QStringLiteral("other")));
    EXPECT_FALSE(left.contains(TWriteBuffer::kSpillPrefix + QStringLiteral("dead")));
}

TEST(FolderChildren, KindStorageAndNameInTableOrder) {
    QTemporaryDir dir;
    TVault vault;
    vault.setRoot(dir.path() + QLatin1Char('/'));
    vault.setPassword(QStringLiteral("lesen"));
    vault.loadLookup();
    const QString file = vault.addEntry(vault.sealName(QStringLiteral("datei")));
    writeFile(vault.currentFolderPath() + file, "");
    vault.createFolder(QStringLiteral("ordner"));
    vault.addEntry(vault.sealName(QStringLiteral("weg"))); // nothing on disk
    vault.addEntry(sealText(QStringLiteral("fremd"), deriveKey(QStringLiteral("anders"))));
    QFile::link(vault.currentFolderPath() + file,
                vault.currentFolderPath() + vault.addEntry(vault.sealName(QStringLiteral("link"))));

    TLookupTable table;
    table.load(vault.currentFolderPath() + QStringLiteral("lookup"));
    TFolderChildren children(table, vault.currentFolderPath(), vault.sessionKey());
    QStringList seen;
    TFolderChild child;
    while (children.next(&child))
        seen << QStringLiteral("%1:%2").arg(child.displayName).arg(int(child.kind));
    EXPECT_EQ(seen, (QStringList{"datei:0", "ordner:1", "weg:2", ":2", "link:2"}));
}

// A mounted vault without FUSE: the operations the file system's calls
// turn into, on a fresh vault.
class MountedVaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        vault.setRoot(dir.filePath(QStringLiteral("vault/")));
        QDir().mkpath(vault.root());
        vault.setPassword(QStringLiteral("lesen"));
        vault.loadLookup();
        platform::FolderRefusal refusal;
        QString reason;
        spill = platform::TPrivateFolder::open(dir.filePath(QStringLiteral("spill")), true,
                                               &refusal, &reason);
        ASSERT_TRUE(spill);
        mounted = std::make_unique<TMountedVault>(vault, ui, *spill, TMountedVault::Options{});
    }
    // Creates path with content, closes it and stores it with its group
    // (as the quiet spell after a copy does).
    TMountStatus store(const QStringList& path, const QByteArray& content) {
        quint64 handle = 0;
        const TMountStatus status = mounted->createFile(path, &handle);
        if (status != TMountStatus::Ok)
            return status;
        mounted->write(handle, 0, content.constData(), content.size());
        mounted->close(handle);
        mounted->storeClosedFiles();
        return status;
    }
    // Ten-digit vault files in the root folder.
    QStringList rootVaultFiles() const {
        QStringList files = QDir(vault.root()).entryList(QDir::Files);
        files.removeIf([](const QString& name) { return !isTenDigitStorageName(name); });
        return files;
    }
    QByteArray contentOf(const QStringList& path) {
        quint64 handle = 0;
        if (mounted->openFile(path, false, false, &handle) != TMountStatus::Ok)
            return "<missing>";
        QByteArray bytes(4096, '\0');
        bytes.resize(int(mounted->read(handle, 0, bytes.data(), bytes.size())));
        mounted->close(handle);
        return bytes;
    }
    // Files beside a vault file's name anywhere in the vault (what a vault
    // file is sealed into while it is written).
    QStringList besideFiles() const {
        QStringList found;
        QDirIterator it(vault.root(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (isAtomicTempName(QFileInfo(path).fileName()))
                found.append(path);
        }
        return found;
    }
    // A mount whose write buffers leave memory beyond a few bytes, so that
    // what is written is sealed as it comes.
    void mountSealingEarly() {
        TMountedVault::Options options;
        options.memoryBound = 1000;
        mounted = std::make_unique<TMountedVault>(vault, ui, *spill, options);
    }
    // The lines of the root's table, as the file holds them.
    qsizetype rootLines() {
        TLookupTable table;
        table.load(vault.root() + QStringLiteral("lookup"));
        return table.count();
    }
    QTemporaryDir dir;
    TVault vault;
    TScriptedUserInterface ui;
    std::unique_ptr<platform::TPrivateFolder> spill;
    std::unique_ptr<TMountedVault> mounted;
};

TEST_F(MountedVaultTest, NamesTheVaultRefusesAreInvalidTheRestWork) {
    for (const char* bad : {"a:b", "x*", "q?", "<", ">", "|", "\"", "a\\b", "\t", ".", "..", " "})
        EXPECT_EQ(store({QString::fromUtf8(bad)}, "x"), TMountStatus::InvalidName) << bad;
    for (const char* good : {".swp", "datei~", ".goutputstream-XYZ", "-a", "\xc3\x9c \xe2\x82\xac"})
        EXPECT_EQ(store({QString::fromUtf8(good)}, good), TMountStatus::Ok) << good;
    EXPECT_EQ(contentOf({QStringLiteral("datei~")}), "datei~");
    EXPECT_EQ(mounted->makeFolder({QStringLiteral("a:b")}), TMountStatus::InvalidName);
    EXPECT_EQ(store({QStringLiteral(".swp")}, "again"), TMountStatus::Exists);
}

TEST_F(MountedVaultTest, ANewFileGetsItsLineWithItsFileAtTheFirstWriteBack) {
    quint64 handle = 0;
    ASSERT_EQ(mounted->createFile({QStringLiteral("neu.txt")}, &handle), TMountStatus::Ok);
    mounted->write(handle, 0, "inhalt", 6);
    TMountAttributes attributes;
    ASSERT_EQ(mounted->attributes({QStringLiteral("neu.txt")}, &attributes), TMountStatus::Ok);
    EXPECT_EQ(attributes.size, 6);
    EXPECT_EQ(rootLines(), 0); // nothing stored yet
    mounted->writeBack(handle);
    ASSERT_EQ(rootLines(), 1);
    vault.loadLookup();
    const QString vaultPath = vault.root() + vault.storageNameOf(QStringLiteral("neu.txt"));
    EXPECT_EQ(vaultfile::plainSize(vaultPath, vault.sessionKey()), 6);
    // Still open: it holds its lock file now, and gives it up at close.
    EXPECT_TRUE(QFileInfo::exists(vaultPath + QStringLiteral(".lock")));
    mounted->close(handle);
    EXPECT_FALSE(QFileInfo::exists(vaultPath + QStringLiteral(".lock")));
    EXPECT_EQ(rootLines(), 1);
    // Removed before its first write-back: no line ever.
    ASSERT_EQ(mounted->createFile({QStringLiteral("kurz")}, &handle), TMountStatus::Ok);
    EXPECT_EQ(mounted->removeFile({QStringLiteral("kurz")}), TMountStatus::Ok);
    mounted->close(handle);
    EXPECT_EQ(rootLines(), 1);
}

TEST_F(MountedVaultTest, AWriteBackWaitsOutAPasswordChange) {
    ASSERT_EQ(store({QStringLiteral("brief.txt")}, "alt"), TMountStatus::Ok);
    quint64 handle = 0;
    ASSERT_EQ(mounted->openFile({QStringLiteral("brief.txt")}, true, true, &handle),
              TMountStatus::Ok);
    mounted->write(handle, 0, "neu", 3);
    {
        const auto change = lockVaultForPasswordChange(vault.root(), 0);
        EXPECT_THROW(mounted->writeBack(handle), EAppError);
        // A new file is kept out as well: no line, no file.
        quint64 other = 0;
        ASSERT_EQ(mounted->createFile({QStringLiteral("neu.txt")}, &other), TMountStatus::Ok);
        mounted->write(other, 0, "x", 1);
        EXPECT_THROW(mounted->writeBack(other), EAppError);
        mounted->close(other); // waits for its group
        EXPECT_THROW(mounted->storeClosedFiles(), EAppError);
        EXPECT_EQ(rootLines(), 1);
        EXPECT_EQ(rootVaultFiles().size(), 1);
    }
    // Stored is still the old content (the mount shows the written one).
    ASSERT_EQ(rootVaultFiles().size(), 1);
    TVaultFileReader storedFile(vault.root() + rootVaultFiles().front(), vault.sessionKey());
    QByteArray stored(int(storedFile.size()), '\0');
    storedFile.read(0, stored.data(), stored.size());
    EXPECT_EQ(stored, "alt");
    EXPECT_EQ(contentOf({QStringLiteral("brief.txt")}), "neu");
    mounted->writeBack(handle);
    mounted->close(handle);
    EXPECT_EQ(contentOf({QStringLiteral("brief.txt")}), "neu");
    // The closed new file is tried again after a quiet spell.
    mounted->writeBackIdle(QDateTime::currentMSecsSinceEpoch() + 60000);
    EXPECT_EQ(rootLines(), 2);
    EXPECT_EQ(contentOf({QStringLiteral("neu.txt")}), "x");
}

TEST_F(MountedVaultTest, RenameOverAFileReplacesItInOneTableChange) {
    ASSERT_EQ(store({QStringLiteral("brief.txt")}, "alt"), TMountStatus::Ok);
    ASSERT_EQ(store({QStringLiteral(".brief.swp")}, "neu"), TMountStatus::Ok);
    const QStringList before = QDir(vault.root()).entryList(QDir::Files);
    ASSERT_EQ(mounted->rename({QStringLiteral(".brief.swp")}, {QStringLiteral("brief.txt")}),
              TMountStatus::Ok);
    EXPECT_EQ(contentOf({QStringLiteral("brief.txt")}), "neu");
    EXPECT_EQ(contentOf({QStringLiteral(".brief.swp")}), "<missing>");
    EXPECT_EQ(rootLines(), 1);
    // The replaced vault file is gone from disk too.
    EXPECT_EQ(QDir(vault.root()).entryList(QDir::Files).size(), before.size() - 1);
    // Across folders, over a file of the name there.
    ASSERT_EQ(mounted->makeFolder({QStringLiteral("Ordner")}), TMountStatus::Ok);
    ASSERT_EQ(store({QStringLiteral("Ordner"), QStringLiteral("ziel")}, "da"), TMountStatus::Ok);
    ASSERT_EQ(mounted->rename({QStringLiteral("brief.txt")},
                              {QStringLiteral("Ordner"), QStringLiteral("ziel")}),
              TMountStatus::Ok);
    EXPECT_EQ(contentOf({QStringLiteral("Ordner"), QStringLiteral("ziel")}), "neu");
    EXPECT_EQ(contentOf({QStringLiteral("brief.txt")}), "<missing>");
    EXPECT_EQ(mounted->removeFolder({QStringLiteral("Ordner")}), TMountStatus::NotEmpty);
}

TEST_F(MountedVaultTest, AFolderMovesAcrossFoldersWithWhatItHolds) {
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
    for (const QString& folder : {a, b, c})
        ASSERT_EQ(mounted->makeFolder({folder}), TMountStatus::Ok);
    ASSERT_EQ(mounted->makeFolder({a, QStringLiteral("leer")}), TMountStatus::Ok);
    ASSERT_EQ(store({b, QStringLiteral("drin")}, "tief"), TMountStatus::Ok);
    ASSERT_EQ(mounted->makeFolder({b, QStringLiteral("unter")}), TMountStatus::Ok);
    ASSERT_EQ(store({b, QStringLiteral("unter"), QStringLiteral("ganz")}, "unten"),
              TMountStatus::Ok);
    // Our own open file inside moves with it and is written back there.
    quint64 open = 0;
    ASSERT_EQ(mounted->openFile({b, QStringLiteral("drin")}, true, true, &open), TMountStatus::Ok);
    mounted->write(open, 0, "neu", 3);

    // Into another folder, over an empty folder of the name.
    ASSERT_EQ(mounted->rename({b}, {a, QStringLiteral("leer")}), TMountStatus::Ok);
    mounted->close(open);
    const QStringList moved{a, QStringLiteral("leer")};
    EXPECT_EQ(contentOf(moved + QStringList{QStringLiteral("drin")}), "neu");
    EXPECT_EQ(contentOf(moved + QStringList{QStringLiteral("unter"), QStringLiteral("ganz")}),
              "unten");
    TMountAttributes attributes;
    EXPECT_EQ(mounted->attributes({b}, &attributes), TMountStatus::NotFound);
    std::vector<TMountListing> listing;
    ASSERT_EQ(mounted->listFolder({a}, &listing), TMountStatus::Ok);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].name, QStringLiteral("leer"));
    EXPECT_EQ(rootLines(), 2); // A and C
    // The replaced folder is gone from disk; no lock file stayed behind.
    QStringList left;
    for (QDirIterator it(vault.root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        left << it.next();
    EXPECT_EQ(left.filter(QStringLiteral(".lock")), QStringList());
    // The root: A, C, its table; A: the moved folder, its table; the moved
    // folder: drin, unter, its table; unter: ganz, its table.
    EXPECT_EQ(left.size(), 3 + 2 + 3 + 2) << left.join(u'\n').toStdString();

    // Not over a folder that holds something, not while a file inside is
    // open elsewhere; back to the root under a new name.
    ASSERT_EQ(store({c, QStringLiteral("x")}, "x"), TMountStatus::Ok);
    EXPECT_EQ(mounted->rename(moved, {c}), TMountStatus::NotEmpty);
    ASSERT_EQ(mounted->makeFolder({c, QStringLiteral("leer")}), TMountStatus::Ok);
    vault.moveTo({});
    TLookupTable table;
    const QString aPath = vault.root() + vault.storageNameOf(a) + QLatin1Char('/');
    table.load(aPath + QStringLiteral("lookup"));
    const QString movedPath =
        aPath + table.storageNameOf(QStringLiteral("leer"), vault.sessionKey());
    table.load(movedPath + QStringLiteral("/lookup"));
    const QString inside = movedPath + QLatin1Char('/') +
                           table.storageNameOf(QStringLiteral("drin"), vault.sessionKey());
    ASSERT_TRUE(acquireLockFile(inside).acquired);
    EXPECT_EQ(mounted->rename(moved, {c, QStringLiteral("leer")}), TMountStatus::Busy);
    releaseLockFile(inside);
    ASSERT_EQ(mounted->rename(moved, {QStringLiteral("oben")}), TMountStatus::Ok);
    EXPECT_EQ(contentOf({QStringLiteral("oben"), QStringLiteral("drin")}), "neu");
    EXPECT_EQ(rootLines(), 3);
}

// A file open for writing and reading at once, by two programs: the reader
// sees the written bytes before they are stored and after.
TEST_F(MountedVaultTest, AReaderSeesWhatAWriterHasWrittenBeforeAndAfterItIsStored) {
    ASSERT_EQ(store({QStringLiteral("log.txt")}, "alt"), TMountStatus::Ok);
    quint64 writer = 0, reader = 0;
    ASSERT_EQ(mounted->openFile({QStringLiteral("log.txt")}, true, false, &writer),
              TMountStatus::Ok);
    ASSERT_EQ(mounted->openFile({QStringLiteral("log.txt")}, false, false, &reader),
              TMountStatus::Ok);
    const auto readAll = [&] {
        QByteArray bytes(64, '\0');
        bytes.resize(int(mounted->read(reader, 0, bytes.data(), bytes.size())));
        return bytes;
    };
    EXPECT_EQ(readAll(), "alt");
    mounted->write(writer, 3, " und neu", 8);
    EXPECT_EQ(readAll(), "alt und neu");
    EXPECT_EQ(contentOf({QStringLiteral("log.txt")}), "alt und neu");
    mounted->close(writer);
    EXPECT_EQ(readAll(), "alt und neu");
    mounted->close(reader);
    EXPECT_EQ(contentOf({QStringLiteral("log.txt")}), "alt und neu");
}

// A file open for writing through the mount is removed like any other and
// stays readable through its handle, with what was written to it (a new
// file and a stored one).
TEST_F(MountedVaultTest, AWriterReadsItsBytesAfterItsFileIsRemoved) {
    ASSERT_EQ(store({QStringLiteral("alt.txt")}, "alt"), TMountStatus::Ok);
    quint64 fresh = 0, stored = 0;
    ASSERT_EQ(mounted->createFile({QStringLiteral("neu.txt")}, &fresh), TMountStatus::Ok);
    ASSERT_EQ(mounted->openFile({QStringLiteral("alt.txt")}, true, false, &stored),
              TMountStatus::Ok);
    mounted->write(fresh, 0, "frisch", 6);
    mounted->write(stored, 0, "ALT", 3);
    ASSERT_EQ(mounted->removeFile({QStringLiteral("neu.txt")}), TMountStatus::Ok);
    ASSERT_EQ(mounted->removeFile({QStringLiteral("alt.txt")}), TMountStatus::Ok);
    for (const auto& [handle, expected] :
         {std::pair{fresh, QByteArray("frisch")}, std::pair{stored, QByteArray("ALT")}}) {
        QByteArray bytes(64, '\0');
        bytes.resize(int(mounted->read(handle, 0, bytes.data(), bytes.size())));
        EXPECT_EQ(bytes, expected);
        mounted->close(handle);
    }
    EXPECT_EQ(contentOf({QStringLiteral("alt.txt")}), "<missing>");
    EXPECT_EQ(rootLines(), 0);
}

// A file sealed into as it is written leaves nothing beside a name when it
// moves with its folder or is stored under another vault file's name.
TEST_F(MountedVaultTest, NothingSealedStaysBehindAMovedOrElsewhereStoredFile) {
    mountSealingEarly();
    const QByteArray content = pattern(3000);
    const QString folder = QStringLiteral("ordner"), into = QStringLiteral("ziel");
    ASSERT_EQ(mounted->makeFolder({folder}), TMountStatus::Ok);
    ASSERT_EQ(mounted->makeFolder({into}), TMountStatus::Ok);
    ASSERT_EQ(store({folder, QStringLiteral("alt")}, "x"), TMountStatus::Ok);
    quint64 open = 0;
    ASSERT_EQ(mounted->openFile({folder, QStringLiteral("alt")}, true, true, &open),
              TMountStatus::Ok);
    mounted->write(open, 0, content.constData(), 2000);
    ASSERT_EQ(besideFiles().size(), 1); // being sealed into
    ASSERT_EQ(mounted->rename({folder}, {into, folder}), TMountStatus::Ok);
    mounted->write(open, 2000, content.constData() + 2000, 1000);
    mounted->close(open);
    EXPECT_EQ(besideFiles(), QStringList());
    EXPECT_EQ(contentOf({into, folder, QStringLiteral("alt")}).left(3000), content);

    // A new file whose name another mount stores meanwhile replaces that
    // one's vault file at its write-back.
    TVault otherVault;
    otherVault.setRoot(vault.root());
    otherVault.setPassword(QStringLiteral("lesen"));
    otherVault.loadLookup();
    TMountedVault other(otherVault, ui, *spill, TMountedVault::Options{});
    ASSERT_EQ(mounted->createFile({QStringLiteral("neu")}, &open), TMountStatus::Ok);
    mounted->write(open, 0, content.constData(), 2000);
    ASSERT_EQ(besideFiles().size(), 1);
    quint64 theirs = 0;
    ASSERT_EQ(other.createFile({QStringLiteral("neu")}, &theirs), TMountStatus::Ok);
    other.write(theirs, 0, "fremd", 5);
    other.close(theirs);
    other.storeClosedFiles();
    mounted->writeBack(open);
    EXPECT_EQ(besideFiles(), QStringList());
    mounted->close(open);
    EXPECT_EQ(contentOf({QStringLiteral("neu")}).left(2000), content.left(2000));
    EXPECT_EQ(besideFiles(), QStringList());
}

// Content that is never stored is not sealed, and a sealing that failed is
// not tried again at the next write: the buffer keeps the content.
TEST_F(MountedVaultTest, SealingStopsForARemovedFileAndAfterAFailure) {
    mountSealingEarly();
    const QByteArray content = pattern(4000);
    ASSERT_EQ(mounted->makeFolder({QStringLiteral("ordner")}), TMountStatus::Ok);
    ASSERT_EQ(store({QStringLiteral("ordner"), QStringLiteral("alt")}, "x"), TMountStatus::Ok);
    quint64 fresh = 0, stored = 0;
    ASSERT_EQ(mounted->createFile({QStringLiteral("neu")}, &fresh), TMountStatus::Ok);
    ASSERT_EQ(
        mounted->openFile({QStringLiteral("ordner"), QStringLiteral("alt")}, true, true, &stored),
        TMountStatus::Ok);
    mounted->write(fresh, 0, content.constData(), 2000);
    ASSERT_EQ(besideFiles().size(), 1);
    ASSERT_EQ(mounted->removeFile({QStringLiteral("neu")}), TMountStatus::Ok);
    EXPECT_EQ(besideFiles(), QStringList());
    mounted->write(fresh, 2000, content.constData() + 2000, 2000);
    EXPECT_EQ(besideFiles(), QStringList());
    QByteArray bytes(5000, '\0');
    bytes.resize(int(mounted->read(fresh, 0, bytes.data(), bytes.size())));
    EXPECT_TRUE(bytes == content);
    mounted->close(fresh);

    // The folder of the stored file is away while the first write that
    // would seal comes; when it is back, the next write does not try again.
    vault.loadLookup();
    const QString folderPath = vault.root() + vault.storageNameOf(QStringLiteral("ordner"));
    ASSERT_TRUE(QDir().rename(folderPath, folderPath + QStringLiteral("-weg")));
    mounted->write(stored, 0, content.constData(), 2000);
    ASSERT_TRUE(QDir().rename(folderPath + QStringLiteral("-weg"), folderPath));
    mounted->write(stored, 2000, content.constData() + 2000, 2000);
    EXPECT_EQ(besideFiles(), QStringList());
    mounted->close(stored);
    EXPECT_TRUE(contentOf({QStringLiteral("ordner"), QStringLiteral("alt")}) == content);
    EXPECT_EQ(besideFiles(), QStringList());
}

// A new file removed while open and made again under its name: the close
// of the removed one leaves the new one alone, which is stored.
TEST_F(MountedVaultTest, ANewFileMadeAgainUnderARemovedOnesNameIsStored) {
    quint64 first = 0, second = 0;
    ASSERT_EQ(mounted->createFile({QStringLiteral("neu")}, &first), TMountStatus::Ok);
    mounted->write(first, 0, "eins", 4);
    ASSERT_EQ(mounted->removeFile({QStringLiteral("neu")}), TMountStatus::Ok);
    ASSERT_EQ(mounted->createFile({QStringLiteral("neu")}, &second), TMountStatus::Ok);
    mounted->write(second, 0, "zwei", 4);
    mounted->close(first);
    mounted->close(second);
    mounted->storeClosedFiles();
    EXPECT_EQ(contentOf({QStringLiteral("neu")}), "zwei");
    EXPECT_EQ(rootLines(), 1);
}

TEST_F(MountedVaultTest, AFileLockedElsewhereOpensForReadingOnly) {
    ASSERT_EQ(store({QStringLiteral("offen.txt")}, "gesperrt"), TMountStatus::Ok);
    vault.loadLookup();
    const QString vaultPath = vault.root() + vault.storageNameOf(QStringLiteral("offen.txt"));
    ASSERT_TRUE(acquireLockFile(vaultPath).acquired);
    TMountAttributes attributes;
    ASSERT_EQ(mounted->attributes({QStringLiteral("offen.txt")}, &attributes), TMountStatus::Ok);
    EXPECT_FALSE(attributes.writable);
    quint64 handle = 0;
    EXPECT_EQ(mounted->openFile({QStringLiteral("offen.txt")}, true, false, &handle),
              TMountStatus::Busy);
    EXPECT_EQ(mounted->removeFile({QStringLiteral("offen.txt")}), TMountStatus::Busy);
    EXPECT_EQ(contentOf({QStringLiteral("offen.txt")}), "gesperrt");
    releaseLockFile(vaultPath);
    EXPECT_EQ(mounted->openFile({QStringLiteral("offen.txt")}, true, false, &handle),
              TMountStatus::Ok);
    mounted->close(handle);
}

// A listing's attributes serve the look-ups that follow it, but never hide
// a change made through the mount.
TEST_F(MountedVaultTest, ListedAttributesGiveWayToEveryChange) {
    ASSERT_EQ(store({QStringLiteral("a")}, "123"), TMountStatus::Ok);
    std::vector<TMountListing> listing;
    ASSERT_EQ(mounted->listFolder({}, &listing, true), TMountStatus::Ok);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].attributes.size, 3);
    EXPECT_FALSE(listing[0].attributes.isFolder);
    quint64 handle = 0;
    ASSERT_EQ(mounted->openFile({QStringLiteral("a")}, true, false, &handle), TMountStatus::Ok);
    mounted->write(handle, 3, "45", 2);
    TMountAttributes attributes;
    ASSERT_EQ(mounted->attributes({QStringLiteral("a")}, &attributes), TMountStatus::Ok);
    EXPECT_EQ(attributes.size, 5);
    mounted->close(handle);
    ASSERT_EQ(mounted->listFolder({}, &listing, true), TMountStatus::Ok);
    ASSERT_EQ(mounted->rename({QStringLiteral("a")}, {QStringLiteral("b")}), TMountStatus::Ok);
    EXPECT_EQ(mounted->attributes({QStringLiteral("a")}, &attributes), TMountStatus::NotFound);
    ASSERT_EQ(mounted->attributes({QStringLiteral("b")}, &attributes), TMountStatus::Ok);
    EXPECT_EQ(attributes.size, 5);
    ASSERT_EQ(mounted->removeFile({QStringLiteral("b")}), TMountStatus::Ok);
    EXPECT_EQ(mounted->attributes({QStringLiteral("b")}, &attributes), TMountStatus::NotFound);
}

// Watches every write and flush while it is installed: at each of them,
// which is where a crash could stop the mount, every line of the root's
// table must have its vault file, complete.
class TLineWithoutFileWatch : public platform::TWriteFaults {
public:
    TLineWithoutFileWatch(const QString& root, const QByteArray& key) : FRoot(root), FKey(key) {
        platform::setWriteFaultsForTesting(this);
    }
    ~TLineWithoutFileWatch() override { platform::setWriteFaultsForTesting(nullptr); }
    bool shouldFail(Operation) override {
        ++FLooks;
        check();
        return false;
    }
    void check() {
        TLookupTable table;
        table.load(FRoot + QStringLiteral("lookup"));
        for (qsizetype i = 0; i < table.count(); ++i) {
            const QString path = FRoot + table.storageNameAt(i);
            try {
                TVaultFileReader(path, FKey);
            } catch (const EAppError&) {
                FLinesWithoutFile.append(table.displayNameAt(i, FKey));
            }
        }
    }
    QStringList FLinesWithoutFile;
    int FLooks = 0;

private:
    QString FRoot;
    QByteArray FKey;
};

TEST_F(MountedVaultTest, ANewFileIsOnDiskBeforeItsLineAlsoInAGroup) {
    TLineWithoutFileWatch watch(vault.root(), vault.sessionKey());
    // Alone, by fsync of an open file.
    quint64 handle = 0;
    ASSERT_EQ(mounted->createFile({QStringLiteral("allein")}, &handle), TMountStatus::Ok);
    mounted->write(handle, 0, "eins", 4);
    mounted->writeBack(handle);
    mounted->close(handle);
    // A group of closed files.
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        ASSERT_EQ(mounted->createFile({name}, &handle), TMountStatus::Ok);
        mounted->write(handle, 0, name.toUtf8().constData(), 1);
        mounted->close(handle);
    }
    EXPECT_EQ(rootLines(), 1); // the group waits for its quiet spell
    mounted->writeBackIdle(QDateTime::currentMSecsSinceEpoch() + 1000);
    watch.check();
    EXPECT_GT(watch.FLooks, 4);
    EXPECT_TRUE(watch.FLinesWithoutFile.isEmpty())
        << watch.FLinesWithoutFile.join(u',').toStdString();
    EXPECT_EQ(rootLines(), 4);
    EXPECT_EQ(rootVaultFiles().size(), 4);
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(contentOf({QString::fromLatin1(name)}), name);
    EXPECT_EQ(contentOf({QStringLiteral("allein")}), "eins");
}

// A new file has nothing on disk while it is open or waits for its group:
// its folder is not empty all the same, and keeps it until it is stored;
// a new file removed again holds nothing.
TEST_F(MountedVaultTest, AFolderWithANewFileNotYetStoredIsNotEmpty) {
    const QString folder = QStringLiteral("Ordner");
    ASSERT_EQ(mounted->makeFolder({folder}), TMountStatus::Ok);
    quint64 handle = 0;
    ASSERT_EQ(mounted->createFile({folder, QStringLiteral("neu")}, &handle), TMountStatus::Ok);
    mounted->write(handle, 0, "inhalt", 6);
    EXPECT_EQ(mounted->removeFolder({folder}), TMountStatus::NotEmpty); // open
    mounted->close(handle);
    EXPECT_EQ(mounted->removeFolder({folder}), TMountStatus::NotEmpty); // waits for its group
    mounted->storeClosedFiles();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(u',').toStdString();
    EXPECT_EQ(contentOf({folder, QStringLiteral("neu")}), "inhalt");
    EXPECT_EQ(mounted->removeFolder({folder}), TMountStatus::NotEmpty);

    ASSERT_EQ(mounted->removeFile({folder, QStringLiteral("neu")}), TMountStatus::Ok);
    ASSERT_EQ(mounted->createFile({folder, QStringLiteral("weg")}, &handle), TMountStatus::Ok);
    mounted->write(handle, 0, "x", 1);
    mounted->close(handle);
    ASSERT_EQ(mounted->removeFile({folder, QStringLiteral("weg")}), TMountStatus::Ok);
    EXPECT_EQ(mounted->removeFolder({folder}), TMountStatus::Ok);
    mounted->storeClosedFiles();
    EXPECT_EQ(rootLines(), 0);
}

// A full group of closed new files goes in on a thread of its own while the
// next one gathers; whatever is done with one of its files meanwhile (read,
// rewritten, removed) finds it stored, and nothing of the group is left
// beside its names or in a journal.
TEST_F(MountedVaultTest, AGroupGoesInWhileTheNextGathersAndItsFilesStayUsable) {
    const auto closeNew = [&](const QString& name) {
        quint64 handle = 0;
        ASSERT_EQ(mounted->createFile({name}, &handle), TMountStatus::Ok);
        const QByteArray content = name.toUtf8();
        mounted->write(handle, 0, content.constData(), content.size());
        mounted->close(handle);
    };
    // More than a group holds: the first group is on its way after these.
    for (int i = 0; i < 300; ++i)
        closeNew(QStringLiteral("f%1").arg(i));
    ASSERT_EQ(mounted->removeFile({QStringLiteral("f3")}), TMountStatus::Ok);
    quint64 handle = 0;
    ASSERT_EQ(mounted->openFile({QStringLiteral("f7")}, true, true, &handle), TMountStatus::Ok);
    mounted->write(handle, 0, "neu", 3);
    mounted->close(handle);
    EXPECT_EQ(contentOf({QStringLiteral("f299")}), "f299");
    for (int i = 0; i < 10; ++i)
        closeNew(QStringLiteral("g%1").arg(i));
    mounted->storeClosedFiles();

    EXPECT_EQ(rootLines(), 309);
    EXPECT_EQ(rootVaultFiles().size(), 309);
    EXPECT_EQ(contentOf({QStringLiteral("f3")}), "<missing>");
    EXPECT_EQ(contentOf({QStringLiteral("f7")}), "neu");
    for (const char* name : {"f0", "f200", "f255", "f256", "g9"})
        EXPECT_EQ(contentOf({QString::fromLatin1(name)}), name);
    EXPECT_TRUE(QDir(vault.root()).entryList({QStringLiteral("*.tmp~*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(spill->path()).entryList({QStringLiteral("ablage-*")}, QDir::Files).isEmpty());
}

// A full group that fails on its way in (its folder went meanwhile) is
// reported when the next store finishes it first: the file stored then is
// not the one that failed and is stored, and the group's files are written
// back alone once their folder takes them again.
TEST_F(MountedVaultTest, AFailedGroupIsReportedAndTheNextFileIsStored) {
    mountSealingEarly();
    const QString folderName = QStringLiteral("Ordner");
    ASSERT_EQ(mounted->makeFolder({folderName}), TMountStatus::Ok);
    TLookupTable rootTable;
    rootTable.load(vault.root() + QStringLiteral("lookup"));
    ASSERT_EQ(rootTable.count(), 1);
    const QString folder = vault.root() + rootTable.storageNameAt(0) + u'/';
    constexpr int kFullGroup = 256;
    quint64 handle = 0;
    for (int i = 0; i < kFullGroup; ++i) {
        const QString name = QStringLiteral("f%1").arg(i);
        ASSERT_EQ(mounted->createFile({folderName, name}, &handle), TMountStatus::Ok);
        mounted->write(handle, 0, name.toUtf8().constData(), name.size());
        if (i + 1 == kFullGroup) {
            ASSERT_TRUE(QDir(folder).removeRecursively()); // the group fails on its way
        }
        mounted->close(handle);
    }
    ASSERT_EQ(mounted->createFile({QStringLiteral("gross")}, &handle), TMountStatus::Ok);
    const QByteArray large(5000, 'g');
    mounted->write(handle, 0, large.constData(), large.size());
    EXPECT_NO_THROW(mounted->close(handle));
    EXPECT_FALSE(ui.messages.isEmpty());
    TMountAttributes attributes;
    ASSERT_EQ(mounted->attributes({QStringLiteral("gross")}, &attributes), TMountStatus::Ok);
    EXPECT_EQ(attributes.size, large.size());
    EXPECT_EQ(contentOf({QStringLiteral("gross")}), large.left(4096));
    EXPECT_EQ(rootLines(), 2);

    ASSERT_TRUE(QDir().mkpath(folder));
    ui.messages.clear();
    mounted->writeBackIdle(QDateTime::currentMSecsSinceEpoch() + 60000);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.value(0).toStdString();
    for (const char* name : {"f0", "f128", "f255"})
        EXPECT_EQ(contentOf({folderName, QString::fromLatin1(name)}), name);
}

// A mount killed after it put new vault files in place and before it wrote
// their lines leaves their journal: the next mount writes the lines that
// are missing, leaves a file whose name was taken meanwhile without one (and
// on disk), and leaves journals of running mounts and of other vaults alone.
TEST_F(MountedVaultTest, TheNextMountFinishesTheLinesAKilledOneLeft) {
    ASSERT_EQ(mounted->makeFolder({QStringLiteral("Ordner")}), TMountStatus::Ok);
    ASSERT_EQ(store({QStringLiteral("schon da")}, "alt"), TMountStatus::Ok);
    mounted.reset();
    vault.moveTo({});
    vault.loadLookup();
    const QString root = vault.root();
    const QString folder = root + vault.folderStorageNameOf(QStringLiteral("Ordner")) + u'/';
    const auto inPlace = [&](const QString& vaultPath, const QByteArray& content) {
        TWriteBuffer buffer(*spill, 1024);
        buffer.write(0, content.constData(), content.size());
        buffer.saveAsVaultFile(vaultPath, vault.sessionKey());
    };
    const auto entry = [&](const QString& folderPath, const char* storage, const char* name) {
        return TJournalEntry{folderPath, QString::fromLatin1(storage),
                             vault.sealName(QString::fromUtf8(name))};
    };
    inPlace(root + QStringLiteral("1000000001"), "eins");
    inPlace(folder + QStringLiteral("1000000002"), "zwei");
    inPlace(root + QStringLiteral("1000000003"), "neuer");
    inPlace(root + QStringLiteral("1000000005"), "fuenf");
    const std::vector<TJournalEntry> killedRun = {
        entry(root, "1000000001", "eins.txt"), entry(folder, "1000000002", "zwei.txt"),
        entry(root, "1000000003", "schon da"),  // taken meanwhile
        entry(root, "1000000004", "fehlt.txt"), // never got in place
    };
    const auto journalInChild = [&](const QString& vaultRoot, std::vector<TJournalEntry> entries) {
        return startHoldingChild([&]() -> std::shared_ptr<void> {
            return std::make_shared<TStoreJournal>(*spill, vaultRoot, entries);
        });
    };
    const int killed = journalInChild(root, killedRun);
    ASSERT_GT(killed, 0);
    killChild(killed);
    int running = journalInChild(root, {entry(root, "1000000005", "fuenf.txt")});
    ASSERT_GT(running, 0);
    const auto endRunning = qScopeGuard([&] {
        if (running > 0)
            killChild(running);
    });
    const int otherVault = journalInChild(dir.filePath(QStringLiteral("anderer/")),
                                          {entry(root, "1000000005", "fremd.txt")});
    ASSERT_GT(otherVault, 0);
    killChild(otherVault);
    const auto journals = [&] {
        return QDir(spill->path()).entryList({QStringLiteral("ablage-*")}, QDir::Files).size();
    };
    ASSERT_EQ(journals(), 3);

    mounted = std::make_unique<TMountedVault>(vault, ui, *spill, TMountedVault::Options{});
    EXPECT_EQ(contentOf({QStringLiteral("eins.txt")}), "eins");
    EXPECT_EQ(contentOf({QStringLiteral("Ordner"), QStringLiteral("zwei.txt")}), "zwei");
    EXPECT_EQ(contentOf({QStringLiteral("schon da")}), "alt");
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("1000000003")));
    EXPECT_EQ(contentOf({QStringLiteral("fuenf.txt")}), "<missing>");
    EXPECT_EQ(rootLines(), 3); // "Ordner", "schon da", "eins.txt"
    EXPECT_EQ(journals(), 2);

    // A mount that keeps its records elsewhere still finishes a journal
    // left beside the buffers (by an earlier version).
    killChild(std::exchange(running, -1));
    const auto records = platform::TPrivateFolder::open(dir.filePath(QStringLiteral("records")),
                                                        true, nullptr, nullptr);
    ASSERT_TRUE(records);
    TMountedVault::Options withRecords;
    withRecords.recordFolder = records.get();
    mounted.reset();
    mounted = std::make_unique<TMountedVault>(vault, ui, *spill, withRecords);
    EXPECT_EQ(contentOf({QStringLiteral("fuenf.txt")}), "fuenf");
    EXPECT_EQ(rootLines(), 4);
    EXPECT_EQ(journals(), 1); // the other vault's
}

// Two mounts of one vault create the same names at once: whichever stores
// second finds the name's line in its table change and replaces that file
// (one line, its content) unless it is open elsewhere or a folder's; such a
// file stays unstored with the reason, and nothing is ever listed twice.
TEST_F(MountedVaultTest, TwoMountsCreatingOneNameLeaveOneLine) {
    TVault otherVault;
    otherVault.setRoot(vault.root());
    otherVault.setPassword(QStringLiteral("lesen"));
    otherVault.loadLookup();
    TMountedVault other(otherVault, ui, *spill, TMountedVault::Options{});
    const auto closeNew = [](TMountedVault& mount, const QString& name, const QByteArray& content) {
        quint64 handle = 0;
        if (mount.createFile({name}, &handle) != TMountStatus::Ok)
            return false;
        mount.write(handle, 0, content.constData(), content.size());
        mount.close(handle); // waits for its group
        return true;
    };
    for (const char* name : {"datei", "offen", "ordner"}) {
        ASSERT_TRUE(closeNew(*mounted, QString::fromLatin1(name), "erste"));
        ASSERT_TRUE(closeNew(other, QString::fromLatin1(name), "zweite"));
    }
    // The first mount's group goes in first; its "ordner" gives way to a
    // folder that a third program makes meanwhile.
    mounted->removeFile({QStringLiteral("ordner")});
    ASSERT_EQ(mounted->makeFolder({QStringLiteral("ordner")}), TMountStatus::Ok);
    mounted->storeClosedFiles();
    vault.loadLookup();
    const QString offenPath = vault.root() + vault.storageNameOf(QStringLiteral("offen"));
    ASSERT_TRUE(acquireLockFile(offenPath).acquired);
    other.storeClosedFiles();

    EXPECT_EQ(rootLines(), 3);
    std::vector<TMountListing> listing;
    ASSERT_EQ(mounted->listFolder({}, &listing), TMountStatus::Ok);
    QStringList names;
    for (const TMountListing& entry : listing)
        names.append(entry.name);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("datei"), QStringLiteral("offen"),
                                  QStringLiteral("ordner")}));
    EXPECT_EQ(contentOf({QStringLiteral("datei")}), "zweite");
    EXPECT_EQ(contentOf({QStringLiteral("offen")}), "erste");
    EXPECT_EQ(rootVaultFiles().size(), 2);
    // The refused ones are tried again alone and say why.
    ui.messages.clear();
    other.writeBackIdle(QDateTime::currentMSecsSinceEpoch() + 60000);
    EXPECT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(rootLines(), 3);
    releaseLockFile(offenPath);
    other.writeBackIdle(QDateTime::currentMSecsSinceEpoch() + 120000);
    EXPECT_EQ(contentOf({QStringLiteral("offen")}), "zweite");
    EXPECT_EQ(rootLines(), 3);
}

// A mount killed while closed new files wait for their group leaves their
// vault files beside their names; the next mount removes them there and
// nothing else. Closed new files that wait for their group have nothing on
// disk yet; a large new file sealed while it is written has.
TEST_F(MountedVaultTest, TheNextMountRemovesWhatWaitedInAKilledOne) {
    ASSERT_EQ(mounted->makeFolder({QStringLiteral("Ordner")}), TMountStatus::Ok);
    ASSERT_EQ(store({QStringLiteral("Ordner"), QStringLiteral("alt")}, "bleibt"), TMountStatus::Ok);
    mounted.reset();
    const auto waiting = [&] {
        QStringList found;
        QDirIterator it(vault.root(), {QStringLiteral("*.tmp~*")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    const int killed = startHoldingChild([&]() -> std::shared_ptr<void> {
        struct Run {
            TVault vault;
            TScriptedUserInterface ui;
            std::unique_ptr<TMountedVault> mount;
        };
        auto run = std::make_shared<Run>();
        run->vault.setRoot(vault.root());
        run->vault.setPassword(QStringLiteral("lesen"));
        run->vault.loadLookup();
        TMountedVault::Options options;
        options.memoryBound = 1024;
        run->mount = std::make_unique<TMountedVault>(run->vault, run->ui, *spill, options);
        quint64 handle = 0;
        if (run->mount->createFile({QStringLiteral("neu")}, &handle) != TMountStatus::Ok)
            return nullptr;
        run->mount->write(handle, 0, "x", 1);
        run->mount->close(handle); // waits for its group
        if (run->mount->createFile({QStringLiteral("Ordner"), QStringLiteral("gross")}, &handle) !=
            TMountStatus::Ok)
            return nullptr;
        const QByteArray large(4096, 'g');
        run->mount->write(handle, 0, large.constData(), large.size()); // sealed beside its name
        return run;
    });
    ASSERT_GT(killed, 0);
    killChild(killed);
    EXPECT_EQ(waiting().size(), 1);
    EXPECT_TRUE(rootVaultFiles().isEmpty()); // nothing of the closed one
    mounted = std::make_unique<TMountedVault>(vault, ui, *spill, TMountedVault::Options{});
    EXPECT_TRUE(waiting().isEmpty()) << waiting().join(u',').toStdString();
    EXPECT_EQ(contentOf({QStringLiteral("Ordner"), QStringLiteral("alt")}), "bleibt");
    EXPECT_EQ(contentOf({QStringLiteral("neu")}), "<missing>");
    EXPECT_EQ(contentOf({QStringLiteral("Ordner"), QStringLiteral("gross")}), "<missing>");
    EXPECT_TRUE(QDir(spill->path()).entryList({QStringLiteral("ordner-*")}, QDir::Files).isEmpty());
}

// Fails every write once all the given files are there.
class TFailWritesOnceThere : public platform::TWriteFaults {
public:
    explicit TFailWritesOnceThere(const QStringList& paths) : FPaths(paths) {
        platform::setWriteFaultsForTesting(this);
    }
    ~TFailWritesOnceThere() override { platform::setWriteFaultsForTesting(nullptr); }
    bool shouldFail(Operation operation) override {
        return operation == Operation::Write &&
               std::all_of(FPaths.cbegin(), FPaths.cend(),
                           [](const QString& path) { return QFileInfo::exists(path); });
    }

private:
    QStringList FPaths;
};

// Another program takes the name drawn for the first file of a group, and
// the move of that file to a free name fails: the files of the group
// already in place behind it go as well, none is left without its line.
TEST_F(MountedVaultTest, AGroupFailingAtATakenNameLeavesNoFileOfItBehind) {
    constexpr quint32 kSeed = 4711;
    vault.seedStorageNames(kSeed);
    QRandomGenerator drawn(kSeed);
    QStringList targets;
    quint64 handle = 0;
    for (const QString& name : {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}) {
        ASSERT_EQ(mounted->createFile({name}, &handle), TMountStatus::Ok);
        mounted->write(handle, 0, name.toUtf8().constData(), 1);
        mounted->close(handle); // its name is drawn here
        targets.append(vault.root() + TVault::randomStorageName(drawn));
    }
    writeFile(targets[0], "fremd"); // taken meanwhile
    {
        TFailWritesOnceThere faults({targets[1], targets[2]});
        EXPECT_THROW(mounted->storeClosedFiles(), EAppError);
    }
    EXPECT_EQ(rootLines(), 0);
    EXPECT_EQ(rootVaultFiles(), QStringList{QFileInfo(targets[0]).fileName()});
    mounted->writeBackIdle(QDateTime::currentMSecsSinceEpoch() + 60000);
    EXPECT_EQ(rootLines(), 3);
    for (const char* name : {"x", "y", "z"})
        EXPECT_EQ(contentOf({QString::fromLatin1(name)}), name);
    EXPECT_EQ(readFile(targets[0]), "fremd");
}

struct FailingStoreCase {
    const char* what;
    int allowedWrites;
    bool failSyncs;
};

class MountedVaultFailingStore : public MountedVaultTest,
                                 public ::testing::WithParamInterface<FailingStoreCase> {};

// Whichever step of storing a group fails (writing a vault file, flushing,
// appending the lines), no line and no vault file of it is left, and the
// files are stored once the disk takes them again.
TEST_P(MountedVaultFailingStore, LeavesNeitherLineNorFileAndTriesAgain) {
    ASSERT_EQ(store({QStringLiteral("alt")}, "bleibt"), TMountStatus::Ok);
    {
        TFailingWrites faults(GetParam().allowedWrites, GetParam().failSyncs);
        bool failed = false;
        quint64 handle = 0;
        for (const QString& name : {QStringLiteral("x"), QStringLiteral("y")}) {
            ASSERT_EQ(mounted->createFile({name}, &handle), TMountStatus::Ok);
            mounted->write(handle, 0, "neu", 3);
            try {
                mounted->close(handle);
            } catch (const EAppError&) {
                failed = true;
            }
        }
        try {
            mounted->storeClosedFiles();
        } catch (const EAppError&) {
            failed = true;
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(rootLines(), 1);
        EXPECT_EQ(rootVaultFiles().size(), 1);
    }
    EXPECT_EQ(contentOf({QStringLiteral("alt")}), "bleibt");
    mounted->writeBackIdle(QDateTime::currentMSecsSinceEpoch() + 60000);
    // Each file is written back alone now that the disk takes it.
    EXPECT_EQ(rootLines(), 3);
    EXPECT_EQ(rootVaultFiles().size(), 3);
    EXPECT_EQ(contentOf({QStringLiteral("x")}), "neu");
    EXPECT_EQ(contentOf({QStringLiteral("y")}), "neu");
}

INSTANTIATE_TEST_SUITE_P(Steps, MountedVaultFailingStore,
                         ::testing::Values(FailingStoreCase{"VaultFile", 0, false},
                                           FailingStoreCase{"Flush", 1000, true},
                                           FailingStoreCase{"Journal", 2, false},
                                           FailingStoreCase{"Lines", 3, false}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
