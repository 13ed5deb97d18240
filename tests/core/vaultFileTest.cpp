/*
 * Tests the chunked vault file format through the vaultfile functions: encryption, decryption and
 * rekeying of whole files, the plain size and check of a stored file, and strict decryption to a
 * byte sink. The hand-built files here show the layout: a run of chunks, each a 32-bit
 * little-endian length followed by that many bytes of ciphertext, where a full chunk holds
 * kChunkSize plain bytes. The parameterised VaultFile suite runs each case under both engines, set
 * in SetUp and reset to Auto in TearDown. TMemorySink keeps the decrypted output in memory so a
 * test can see every byte that went out and make a write fail at a chosen size.
 */
#include "vault/vaultFile.h"
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "platform/byteSink.h"
#include "platform/rawFile.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/chunkEngine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>

using namespace testsupport;
using vaultfile::kChunkSize;

namespace {

// Derived once and shared, since most tests encrypt and decrypt under this one password.
const QByteArray& geheim() {
    static const QByteArray k = deriveKey(QStringLiteral("geheim"));
    return k;
}

QByteArray le32(qint32 v) {
    // Copies the four bytes of the little-endian value: 16 gives 10 00 00 00, and -7 gives F9 FF
    // FF FF.
    const qint32 le = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char*>(&le), 4);
}

// A sink that keeps what it is given, in order or (placed) at chosen places
// as a file takes it. With failAfter >= 0, a write that would take it past
// that many bytes fails instead, as a full disk does.
class TMemorySink : public platform::TByteSink {
public:
    // A failAfter of -1 means no limit. placed decides whether the sink reports placedWrites and
    // expects writeAt.
    explicit TMemorySink(bool placed, qint64 failAfter = -1)
        : FPlaced(placed), FFailAfter(failAfter) {}
    // In-order writes go to the current end of bytes; the offset and FStart play no part in them.
    void write(const void* data, std::int64_t count) override { writeAt(0, data, count, true); }
    bool placedWrites() const override { return FPlaced; }
    void writeAt(std::int64_t offset, const void* data, std::int64_t count) override {
        // An in-order sink must never receive a placed write; the expectation records one as a
        // test failure, and the bytes are still stored.
        EXPECT_TRUE(FPlaced);
        writeAt(offset, data, count, false);
    }
    // Moves the base that later placed offsets count from; skipped bytes are not added to taken.
    void skip(std::int64_t count) override { FStart += count; }

    QByteArray bytes;
    // Counts the bytes accepted, which can differ from bytes.size() once placed writes leave gaps
    // or overwrite earlier bytes.
    qint64 taken = 0;

private:
    void writeAt(qint64 offset, const void* data, qint64 count, bool append) {
        // The mutex keeps the limit check, the count and the copy of one write together when
        // writes come from more than one thread.
        std::lock_guard lock(FMutex);
        // The limit is checked before anything is counted or copied, so a refused write takes
        // nothing: with failAfter at 3 MiB and taken at 2 MiB, a 2 MiB write throws and taken
        // stays at 2 MiB.
        if (FFailAfter >= 0 && taken + count > FFailAfter)
            throw EAppError(QStringLiteral("Kein Platz mehr"));
        taken += count;
        const qint64 at = append ? bytes.size() : FStart + offset;
        // The buffer grows to cover the write, so a placed write beyond the end leaves room for
        // places not yet written.
        if (bytes.size() < at + count)
            bytes.resize(at + count);
        std::memcpy(bytes.data() + at, data, std::size_t(count));
    }
    bool FPlaced;
    qint64 FFailAfter;
    qint64 FStart = 0;
    std::mutex FMutex;
};

const bool kSinkKinds[] = {false, true}; // in order, placed

// Runs each test once per encryption engine.
class VaultFile : public ::testing::TestWithParam<vaultfile::Engine> {
protected:
    void SetUp() override {
        vaultfile::setEngineForTesting(GetParam());
        ASSERT_TRUE(dir.isValid());
    }
    // The engine is a process-wide setting, so it goes back to Auto for the tests that follow.
    void TearDown() override { vaultfile::setEngineForTesting(vaultfile::Engine::Auto); }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

// Gives each instance a readable name; only the two values instantiated below ever occur.
std::string engineName(const ::testing::TestParamInfo<vaultfile::Engine>& info) {
    return info.param == vaultfile::Engine::Auto ? "Auto" : "OpenSsl";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Engines, VaultFile,
                         ::testing::Values(vaultfile::Engine::Auto, vaultfile::Engine::OpenSsl),
                         engineName);

TEST_P(VaultFile, KnownAnswerVectorsAndRoundTrip) {
    // Each vector gives a password and a plain size. The plain content is pattern(n), so the
    // vectors file stores only the expected vault size, the SHA-256 and, for some entries, the
    // full hex.
    for (const auto& v : vectors()[QStringLiteral("vaultFile")].toArray()) {
        const qint64 n = v[QStringLiteral("plain_size")].toInteger();
        SCOPED_TRACE(n);
        const QByteArray key = deriveKey(v[QStringLiteral("key_password")].toString());
        const QByteArray plain = pattern(n);
        writeFile(path(QStringLiteral("plain")), plain);
        vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("1234567890")),
                               key, {});
        const QByteArray vault = readFile(path(QStringLiteral("1234567890")));
        // Fixed sizes and hashes can match only if encryptFile gives the same bytes every time for
        // the same content and key.
        EXPECT_EQ(vault.size(), v[QStringLiteral("vault_size")].toInteger());
        EXPECT_EQ(sha256Hex(vault), v[QStringLiteral("vault_sha256")].toString());
        if (v.toObject().contains(QStringLiteral("vault_hex"))) {
            EXPECT_EQ(toHex(vault), v[QStringLiteral("vault_hex")].toString());
        }
        // plainSize must give n from the vault file alone, before decryption writes a copy.
        EXPECT_EQ(vaultfile::plainSize(path(QStringLiteral("1234567890")), key), n);

        vaultfile::decryptFile(path(QStringLiteral("1234567890")), path(QStringLiteral("back")),
                               key, {});
        EXPECT_TRUE(readFile(path(QStringLiteral("back"))) == plain);
    }
}

TEST_P(VaultFile, ProgressOncePerChunkWithCaption) {
    writeFile(path(QStringLiteral("plain")), pattern(25 * 1024 * 1024));
    TScriptedUserInterface ui;
    vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("v")), geheim(),
                           {&ui, QStringLiteral("Verschlüsseln und Kopieren ")});
    // 25 MiB in 10 MiB chunks is 10, 10 and 5 MiB, so the progress after each chunk is 10/25 =
    // 40%, 20/25 = 80% and 100%, with three rounds of event processing.
    const QList<QPair<int, QString>> expected = {
        {40, QStringLiteral("Verschlüsseln und Kopieren 40%")},
        {80, QStringLiteral("Verschlüsseln und Kopieren 80%")},
        {100, QStringLiteral("Verschlüsseln und Kopieren 100%")}};
    EXPECT_EQ(ui.copyProgress, expected);
    EXPECT_EQ(ui.eventsProcessed, 3);
}

TEST_P(VaultFile, EmptyPlainFileShowsNoPercentage) {
    writeFile(path(QStringLiteral("plain")), {});
    TScriptedUserInterface ui;
    vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("v")), geheim(),
                           {&ui, QStringLiteral("x ")});
    EXPECT_TRUE(ui.copyProgress.isEmpty());
    EXPECT_EQ(ui.eventsProcessed, 1);
    // An empty plain file still gives one chunk of length 16, a single block of padding.
    EXPECT_EQ(readFile(path(QStringLiteral("v"))).left(4), le32(16));
}

TEST_P(VaultFile, TruncatedVaultFileKeepsEarlierChunks) {
    writeFile(path(QStringLiteral("plain")), pattern(kChunkSize + 5000));
    vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("v")), geheim(), {});
    const QByteArray vault = readFile(path(QStringLiteral("v")));
    // Plain bytes of kChunkSize + 5000 make a full first chunk of kChunkSize + 16 ciphertext bytes
    // behind its 4-byte length. The second length therefore lies from kChunkSize + 20 to
    // kChunkSize + 24: a cut at +22 splits it, and a cut at +24 leaves it with no ciphertext.
    const struct {
        const char* what;
        qsizetype cut;
    } cases[] = {{"inside the second chunk's ciphertext", vault.size() - 100},
                 {"inside the second chunk's length", kChunkSize + 20 + 2},
                 {"after the second chunk's length", kChunkSize + 20 + 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path(QStringLiteral("cut")), vault.left(c.cut));
        try {
            vaultfile::decryptFile(path(QStringLiteral("cut")), path(QStringLiteral("out")),
                                   geheim(), {});
            ADD_FAILURE() << "no error";
        } catch (const EAppError& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Stream-Lesefehler"));
        }
        // Whatever the cut, the first chunk was already decrypted and written, so out holds its
        // kChunkSize plain bytes.
        EXPECT_TRUE(readFile(path(QStringLiteral("out"))) == pattern(kChunkSize));
    }
}

// Hand-built vault files, some damaged: the streaming decryption must give
// exactly what decryptBytes gives for each chunk on its own.
TEST_P(VaultFile, DecryptionAgreesWithDecryptBytesOnOddChunks) {
    const QByteArray full = encryptBytes(pattern(kChunkSize), geheim());
    const QByteArray other = encryptBytes(pattern(5000), deriveKey(QStringLiteral("anders")));
    const QList<QByteArray> chunks = {
        encryptBytes("small", geheim()),
        full,
        full.left(full.size() - 11),                          // damaged: partial last block
        encryptBytes(pattern(33), geheim()) + "\x01\x02\x03", // small and damaged
        other,                                                // made under another password
        QByteArray(7, 'x'),                                   // less than one block
        // without their padding blocks: 40 bytes of value 40 end the plain
        // bytes, which the padding rule removes; a last byte of 16 whose
        // block does not agree, which it keeps
        encryptBytes(pattern(104) + QByteArray(40, '\x28'), geheim()).left(144),
        encryptBytes(QByteArray(15, 'a') + '\x10', geheim()).left(16),
    };
    // The expected output is built chunk by chunk with decryptBytes, so damaged and foreign chunks
    // must come out just as decryptBytes gives them, neither skipped nor refused.
    QByteArray vault, expected;
    for (const QByteArray& c : chunks) {
        vault += le32(qint32(c.size())) + c;
        expected += decryptBytes(c, geheim());
    }
    vault += le32(0) + le32(-7); // lengths of 0 and below read nothing
    writeFile(path(QStringLiteral("v")), vault);
    vaultfile::decryptFile(path(QStringLiteral("v")), path(QStringLiteral("out")), geheim(), {});
    EXPECT_TRUE(readFile(path(QStringLiteral("out"))) == expected);
    // plainSize must count the same bytes that decryption writes, damaged chunks included.
    EXPECT_EQ(vaultfile::plainSize(path(QStringLiteral("v")), geheim()), expected.size());
}

TEST_P(VaultFile, WrongPasswordCompletesWithMeaninglessContent) {
    writeFile(path(QStringLiteral("plain")), pattern(1000));
    vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("v")), geheim(), {});
    vaultfile::decryptFile(path(QStringLiteral("v")), path(QStringLiteral("out")),
                           deriveKey(QStringLiteral("anders")), {});
    const QByteArray out = readFile(path(QStringLiteral("out")));
    // Decryption under a wrong key raises no error; its output is at least as long as the plain
    // file and differs from it.
    EXPECT_GE(out.size(), 1000);
    EXPECT_NE(out.left(1000), pattern(1000));
}

TEST_P(VaultFile, RekeyGivesTheVaultFileOfTheNewPasswordOrThePlainFile) {
    const QByteArray plain = pattern(kChunkSize + 77);
    writeFile(path(QStringLiteral("plain")), plain);
    const QByteArray archiveKey = deriveKey(QStringLiteral("Archiv!"));
    vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("v")), geheim(), {});
    vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("direct")),
                           archiveKey, {});
    vaultfile::rekeyFile(path(QStringLiteral("v")), path(QStringLiteral("rekeyed")), geheim(),
                         archiveKey, {});
    // Equal bytes to a direct encryption under the new key show that rekeying gives exactly what
    // encryptFile would.
    EXPECT_TRUE(readFile(path(QStringLiteral("rekeyed"))) ==
                readFile(path(QStringLiteral("direct"))));
    // An empty new key makes rekeyFile write the plain content instead of a vault file.
    vaultfile::rekeyFile(path(QStringLiteral("v")), path(QStringLiteral("plainAgain")), geheim(),
                         {}, {});
    EXPECT_TRUE(readFile(path(QStringLiteral("plainAgain"))) == plain);
}

TEST_P(VaultFile, RekeyOfACutOffFileKeepsTheEarlierChunks) {
    writeFile(path(QStringLiteral("plain")), pattern(kChunkSize + 300));
    vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("v")), geheim(), {});
    const QByteArray vault = readFile(path(QStringLiteral("v")));
    writeFile(path(QStringLiteral("cut")), vault.left(vault.size() - 7));
    // Cutting 7 bytes damages only the second chunk, so rekeying to plain throws EReadError after
    // the first chunk's plain bytes are out.
    EXPECT_THROW(vaultfile::rekeyFile(path(QStringLiteral("cut")), path(QStringLiteral("out")),
                                      geheim(), {}, {}),
                 EReadError);
    EXPECT_TRUE(readFile(path(QStringLiteral("out"))) == pattern(kChunkSize));
}

TEST_P(VaultFile, OpenAndCreateErrors) {
    const QString missing = path(QStringLiteral("missing"));
    try {
        vaultfile::encryptFile(missing, path(QStringLiteral("v")), geheim(), {});
        ADD_FAILURE() << "no error";
    } catch (const EAppError& e) {
        EXPECT_TRUE(e.text().startsWith(
            QStringLiteral("Datei %1 kann nicht geöffnet werden. ").arg(missing)));
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("v"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0); // nothing left behind

    writeFile(path(QStringLiteral("plain")), "x");
    const QString badTarget = path(QStringLiteral("no/such/folder/v"));
    try {
        vaultfile::encryptFile(path(QStringLiteral("plain")), badTarget, geheim(), {});
        ADD_FAILURE() << "no error";
    } catch (const EAppError& e) {
        // A target in a missing folder gives the create error, with the path in quotes, while the
        // open error above has none.
        EXPECT_TRUE(e.text().startsWith(
            QStringLiteral("Datei \"%1\" kann nicht erstellt werden. ").arg(badTarget)))
            << e.text().toStdString();
    }
}

TEST_P(VaultFile, FileHeldByAnotherOpenCannotBeUsed) {
    writeFile(path(QStringLiteral("plain")), "x");
    QString reason;
    auto holder = platform::TRawFile::open(path(QStringLiteral("plain")),
                                           platform::TRawFile::Mode::ReadExisting,
                                           platform::TRawFile::Permissions::Normal, &reason);
    ASSERT_TRUE(holder);
    // While holder keeps the plain file open, encryptFile refuses it with an EAppError; once
    // holder is reset, the same call succeeds.
    EXPECT_THROW(vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("v")),
                                        geheim(), {}),
                 EAppError);
    holder.reset();
    vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("v")), geheim(), {});
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("v"))));
}

// Vault files are replaced whole: the looks of ls -l and verify at a vault
// file read it while another open holds it, and give what they give without.
TEST_P(VaultFile, SizeAndCheckReadAFileHeldByAnotherOpen) {
    writeFile(path(QStringLiteral("plain")), pattern(5000));
    vaultfile::encryptFile(path(QStringLiteral("plain")), path(QStringLiteral("v")), geheim(), {});
    QString reason;
    auto holder =
        platform::TRawFile::open(path(QStringLiteral("v")), platform::TRawFile::Mode::ReadExisting,
                                 platform::TRawFile::Permissions::Normal, &reason);
    ASSERT_TRUE(holder);
    QDateTime modified;
    // The optional third argument receives the vault file's last-modified time.
    EXPECT_EQ(vaultfile::plainSize(path(QStringLiteral("v")), geheim(), &modified), 5000);
    EXPECT_EQ(modified, QFileInfo(path(QStringLiteral("v"))).lastModified());
    EXPECT_EQ(vaultfile::checkFile(path(QStringLiteral("v")), geheim()), vaultfile::TCheck::Sound);
}

// A write that fails part-way (the file size limit is hit) while replacing a
// stored file leaves the old stored file byte for byte and no partial file.
TEST_P(VaultFile, FailedReplaceKeepsTheOldStoredFile) {
    writeFile(path(QStringLiteral("old")), pattern(3000));
    vaultfile::encryptFile(path(QStringLiteral("old")), path(QStringLiteral("1111111111")),
                           geheim(), {});
    const QByteArray before = readFile(path(QStringLiteral("1111111111")));
    // The new plain file is written before the limit is set, because its 30 MiB would exceed the
    // limit.
    writeFile(path(QStringLiteral("new")), pattern(3 * kChunkSize));

    // A 12 MiB file size limit lets the new vault file pass its first 10 MiB chunk, so the write
    // that crosses the limit falls in the second chunk. With SIGXFSZ ignored, that write returns
    // an error instead of the signal ending the test process.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 12 * 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool failed = false;
    try {
        vaultfile::encryptFile(path(QStringLiteral("new")), path(QStringLiteral("1111111111")),
                               geheim(), {});
    } catch (const EAppError&) {
        failed = true;
    }
    // The limit and the handler are restored before the expectations, so later tests in this
    // process write without the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(failed);
    EXPECT_TRUE(readFile(path(QStringLiteral("1111111111"))) == before);
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    // Exactly these three names remain, so no temporary or partial file is left beside the stored
    // one.
    EXPECT_EQ(left, (QStringList{QStringLiteral("1111111111"), QStringLiteral("new"),
                                 QStringLiteral("old")}));
}

TEST(VaultFileProgress, RoundsHalvesToEven) {
    // Halves go to the even neighbour: 1/200 = 0.5 gives 0, 3/200 = 1.5 gives 2, 5/200 = 2.5 gives
    // 2, 1/8 = 12.5 gives 12 and 3/8 = 37.5 gives 38. Other values round to the nearest, so 2/3 =
    // 66.7 gives 67.
    const struct {
        qint64 done, total;
        int percent;
    } cases[] = {{1, 200, 0}, {3, 200, 2}, {5, 200, 2},  {1, 3, 33},    {2, 3, 67},
                 {1, 8, 12},  {3, 8, 38},  {10, 25, 40}, {25, 25, 100}, {0, 5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(roundedPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

// The strict decryption to a sink, in order or placed, gives the plain
// content and the progress of decryptFile.
TEST(VaultFileToSink, WritesThePlainContentAndReportsEachChunk) {
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("plain"));
    const QString vaultPath = dir.filePath(QStringLiteral("1234567890"));
    // The sizes cover an empty file, one byte, a short single chunk, exactly one full chunk and
    // three chunks.
    for (const qint64 size : {qint64(0), qint64(1), qint64(5000), kChunkSize, 25 * 1024 * 1024LL}) {
        const QByteArray plain = pattern(size);
        writeFile(plainPath, plain);
        vaultfile::encryptFile(plainPath, vaultPath, geheim(), {});
        for (const bool placed : kSinkKinds) {
            SCOPED_TRACE(testing::Message() << size << (placed ? " placed" : " in order"));
            TMemorySink sink(placed);
            TScriptedUserInterface ui;
            vaultfile::decryptToSink(vaultPath, sink, geheim(), {&ui, QStringLiteral("E ")});
            EXPECT_TRUE(sink.bytes == plain);
            // taken equal to the size shows that each plain byte went out exactly once, for placed
            // writes too.
            EXPECT_EQ(sink.taken, size);
            if (size == 25 * 1024 * 1024LL) {
                EXPECT_EQ(ui.copyProgress,
                          (QList<QPair<int, QString>>{{40, QStringLiteral("E 40%")},
                                                      {80, QStringLiteral("E 80%")},
                                                      {100, QStringLiteral("E 100%")}}));
            }
        }
    }
}

// Every damage the chunk lengths and the last blocks show is found before the
// first byte goes out, also when it lies in the last of several chunks; the
// check of verify finds the same damage.
TEST(VaultFileToSink, DamageIsFoundBeforeAnythingIsWritten) {
    const QByteArray full = encryptBytes(pattern(kChunkSize), geheim());
    const QByteArray small = encryptBytes(pattern(5000), geheim());
    // CBC without its padding block: plain bytes whose last byte is 0, which
    // no padding ends in, as a short and as a full chunk.
    const auto withoutPadding = [](qint64 n) {
        QByteArray plain = pattern(n);
        plain[n - 1] = '\0';
        // Cutting the ciphertext back to n bytes drops the padding block that encryptBytes adds to
        // whole blocks; here n is 32 or kChunkSize + 16.
        return encryptBytes(plain, geheim()).left(n);
    };
    const QByteArray badPadding = withoutPadding(32);
    const QByteArray badPaddingFull = withoutPadding(kChunkSize + 16);
    // Full length, but 10 MiB and one byte: padding of 15 bytes.
    const QByteArray overFull = encryptBytes(pattern(kChunkSize + 1), geheim());
    // good is a full chunk followed by a short one, so bytes cut from its end damage only the last
    // chunk, and full.size() + 4 + 2 falls inside the second length.
    const QByteArray good = le32(qint32(full.size())) + full + le32(qint32(small.size())) + small;
    const QString broken = QStringLiteral("ist beschädigt");
    const QString cutOff = QStringLiteral("Stream-Lesefehler");
    using vaultfile::TCheck;
    // Each case gives the damaged file, a text that the error must contain, and what checkFile
    // reports. The last case holds both kinds of damage, and for it checkFile reports the framing
    // one.
    const struct {
        const char* what;
        QByteArray vault;
        QString message;
        TCheck check;
    } cases[] = {
        {"empty", QByteArray(), cutOff, TCheck::BrokenFraming},
        {"cut off in the last chunk", good.left(good.size() - 100), cutOff, TCheck::BrokenFraming},
        {"cut off in the last chunk's length", good.left(full.size() + 4 + 2), cutOff,
         TCheck::BrokenFraming},
        {"length not a whole number of blocks",
         le32(qint32(full.size())) + full + le32(qint32(small.size() - 5)) +
             small.left(small.size() - 5),
         broken, TCheck::BrokenFraming},
        {"a last chunk of length 0", good + le32(0), broken, TCheck::BrokenFraming},
        {"a negative length", good + le32(-16), broken, TCheck::BrokenFraming},
        {"a chunk longer than a full chunk",
         le32(qint32(full.size() + 16)) + full + encryptBytes("x", geheim()), broken,
         TCheck::BrokenFraming},
        {"a chunk before the last that is not full",
         le32(qint32(small.size())) + small + le32(qint32(full.size())) + full, broken,
         TCheck::BrokenFraming},
        {"no padding in the last chunk", le32(qint32(full.size())) + full + le32(32) + badPadding,
         broken, TCheck::BadPadding},
        {"no padding in the first chunk",
         le32(qint32(badPaddingFull.size())) + badPaddingFull + le32(qint32(small.size())) + small,
         broken, TCheck::BadPadding},
        {"a full chunk holding more than 10 MiB", le32(qint32(overFull.size())) + overFull, broken,
         TCheck::BadPadding},
        {"a bad length after bad padding",
         le32(qint32(badPaddingFull.size())) + badPaddingFull + le32(17) + QByteArray(17, 'x'),
         QStringLiteral("Abschnitt 1 endet nicht mit gültigen Füllbytes"), TCheck::BrokenFraming},
    };
    QTemporaryDir dir;
    const QString vaultPath = dir.filePath(QStringLiteral("1234567890"));
    for (const auto& c : cases) {
        writeFile(vaultPath, c.vault);
        // checkFile runs once per file; decryptToSink then runs against both kinds of sink.
        EXPECT_EQ(vaultfile::checkFile(vaultPath, geheim()), c.check) << c.what;
        for (const bool placed : kSinkKinds) {
            SCOPED_TRACE(testing::Message() << c.what << (placed ? " placed" : " in order"));
            TMemorySink sink(placed);
            try {
                vaultfile::decryptToSink(vaultPath, sink, geheim(), {});
                ADD_FAILURE() << "no error";
            } catch (const EAppError& e) {
                EXPECT_TRUE(e.text().contains(c.message)) << e.text().toStdString();
            }
            EXPECT_EQ(sink.taken, 0);
        }
    }
}

TEST(VaultFileToSink, AFailedWriteEndsTheOutputWithItsError) {
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("plain"));
    const QString vaultPath = dir.filePath(QStringLiteral("1234567890"));
    const QByteArray plain = pattern(2 * kChunkSize + 5000);
    writeFile(plainPath, plain);
    vaultfile::encryptFile(plainPath, vaultPath, geheim(), {});
    for (const bool placed : kSinkKinds) {
        SCOPED_TRACE(placed ? "placed" : "in order");
        // The sink refuses any write that would take it past 3 MiB, well inside the first 10 MiB
        // chunk.
        TMemorySink sink(placed, 3 * 1024 * 1024);
        try {
            vaultfile::decryptToSink(vaultPath, sink, geheim(), {});
            ADD_FAILURE() << "no error";
        } catch (const EAppError& e) {
            // The sink's own error reaches the caller unchanged.
            EXPECT_EQ(e.text(), QStringLiteral("Kein Platz mehr"));
        }
        // Placed writes may fill the buffer out of order, so only the limit is checked for a
        // placed sink.
        EXPECT_LE(sink.taken, 3 * 1024 * 1024);
        if (!placed) { // in order: what went out is the start of the content
            EXPECT_TRUE(sink.bytes == plain.left(sink.bytes.size()));
        }
    }
}
