// The pieces under the mounted vault: random-access reads of vault files,
// the write buffer that spills to a private folder, and the children of a
// vault folder.
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "crypto/vaultFile.h"
#include "crypto/vaultFileReader.h"
#include "ops/writeBuffer.h"
#include "platform/privateFolder.h"
#include "testSupport.h"
#include "vault/folderChildren.h"
#include "vault/vault.h"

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
    vault.sMainFolder = dir.path() + QLatin1Char('/');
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

} // namespace
