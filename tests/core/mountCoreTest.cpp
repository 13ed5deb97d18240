// The pieces under the mounted vault: random-access reads of vault files,
// the write buffer that spills to a private folder, and the children of a
// vault folder.
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "ops/lockFile.h"
#include "ops/mountedVault.h"
#include "ops/writeBuffer.h"
#include "platform/privateFolder.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/folderChildren.h"
#include "vault/passwordChangeLock.h"
#include "vault/vault.h"
#include "vault/vaultFile.h"
#include "vault/vaultFileReader.h"

#include <QDir>
#include <QTemporaryDir>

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
    QByteArray stored(const TWriteBuffer& buffer) {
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
    // Creates path with content and closes it.
    TMountStatus store(const QStringList& path, const QByteArray& content) {
        quint64 handle = 0;
        const TMountStatus status = mounted->createFile(path, &handle);
        if (status != TMountStatus::Ok)
            return status;
        mounted->write(handle, 0, content.constData(), content.size());
        mounted->close(handle);
        return status;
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
        EXPECT_THROW(mounted->close(other), EAppError);
        EXPECT_EQ(rootLines(), 1);
    }
    EXPECT_EQ(contentOf({QStringLiteral("brief.txt")}), "alt");
    mounted->writeBack(handle);
    mounted->close(handle);
    EXPECT_EQ(contentOf({QStringLiteral("brief.txt")}), "neu");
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
    // A folder does not move into another folder in one step.
    ASSERT_EQ(mounted->makeFolder({QStringLiteral("Zweiter")}), TMountStatus::Ok);
    EXPECT_EQ(mounted->rename({QStringLiteral("Zweiter")},
                              {QStringLiteral("Ordner"), QStringLiteral("Zweiter")}),
              TMountStatus::CrossFolder);
    EXPECT_EQ(mounted->removeFolder({QStringLiteral("Ordner")}), TMountStatus::NotEmpty);
    EXPECT_EQ(mounted->removeFolder({QStringLiteral("Zweiter")}), TMountStatus::Ok);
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

} // namespace
