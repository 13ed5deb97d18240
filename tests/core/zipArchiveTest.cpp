// The ZIP writer and reader: the written layout field by field, the fast
// save (a complete archive after every add, also after one that failed, put
// in place only when committed),
// unique names ignoring case, and what the reader refuses.
#include "persist/zipArchive.h"
#include "base/error.h"
#include "testSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <zlib.h>

using namespace testsupport;

namespace {

// Reads a little-endian 16-bit field at byte offset at, which is how every ZIP header field is
// stored.
quint16 u16(const QByteArray& b, qint64 at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}
// Reads a little-endian 32-bit field such as a signature, a CRC, a size or an offset.
quint32 u32(const QByteArray& b, qint64 at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// Computes the zlib CRC-32 of the data starting from 0, the value a ZIP header holds for its
// entry's content.
quint32 crcOf(const QByteArray& data) {
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Raw deflate with the archive's parameters, as an independent reference.
QByteArray deflateLevel9(const QByteArray& data) {
    // Window bits of -15 make deflate write a raw stream with no zlib header or trailer, which is
    // the form ZIP entries hold; level 9 and memory level 8 must match the writer for the bytes to
    // compare equal.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case output size, so one Z_FINISH call fits the whole stream
    // and must return Z_STREAM_END.
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer down from the bound to the bytes actually written.
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

// Bytes that deflate cannot shrink.
QByteArray noise(qint64 n) {
    // A fixed linear congruential sequence, so every run gets the same bytes.
    QByteArray b(n, Qt::Uninitialized);
    quint32 x = 12345;
    for (qint64 i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the high byte of each step, because the low bits of this generator repeat after a
        // short period.
        b[i] = char(x >> 24);
    }
    return b;
}

class ZipArchive : public ::testing::Test {
protected:
    // Stops the test at once if no temporary folder could be made, since every path below points
    // into it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Writes content under name in the temporary folder and returns its path; tests that reuse one
    // name rely on each add reading the source before the next write replaces it.
    QString source(const QString& name, const QByteArray& content) {
        writeFile(path(name), content);
        return path(name);
    }
    // Every entry's name and content, read back.
    QList<QPair<QString, QByteArray>> readBack(const QString& archive) {
        const TZipReader reader(archive);
        QList<QPair<QString, QByteArray>> out;
        for (qsizetype i = 0; i < reader.entries().size(); ++i)
            out.append({reader.entries()[i].name, reader.read(i, 1 << 30)});
        return out;
    }
    // A copy of the archive as it is now, readable while its writer holds it.
    QString snapshot(const QString& archive) {
        // Copies the current bytes to a separate file, so the reader opens the copy and not the
        // file the writer still holds; each call overwrites the same copy.
        return source(QStringLiteral("snapshot.trx"), readFile(archive));
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ZipArchive, WritesTheLayoutFieldByField) {
    // Written into entries 30 bytes past the end of the last one: a 30-byte local header, the
    // name, then the data, with no data descriptor after it.
    const QByteArray text = pattern(100000);
    const QDateTime modified(QDate(2023, 11, 14), QTime(22, 13, 20));
    const QString archive = path(QStringLiteral("a.trx"));
    {
        TZipWriter w(archive);
        w.addBytes(QByteArrayLiteral("marker\r\n"), QStringLiteral("enc"), modified);
        w.addFile(source(QStringLiteral("src"), text), QStringLiteral("Grüße.txt"));
        w.addFile(source(QStringLiteral("empty"), {}), QStringLiteral("leer"));
        w.commit();
    }
    const QByteArray b = readFile(archive);
    const struct {
        QByteArray name, content;
        quint16 method;
    } entries[] = {
        {"enc", "marker\r\n", 8}, {QStringLiteral("Grüße.txt").toUtf8(), text, 8}, {"leer", {}, 0}};

    qint64 at = 0;
    QList<qint64> offsets;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name.toStdString());
        offsets << at;
        // Stored entries have no data bytes here; deflated ones must equal the reference stream
        // byte for byte.
        const QByteArray data = e.method == 8 ? deflateLevel9(e.content) : QByteArray();
        EXPECT_EQ(u32(b, at), 0x04034B50u);
        EXPECT_EQ(u16(b, at + 4), 20);
        // Flags 0: no data descriptor and no UTF-8 flag, even for the name with umlauts.
        EXPECT_EQ(u16(b, at + 6), 0);
        EXPECT_EQ(u16(b, at + 8), e.method);
        // An empty entry carries CRC 0 and is stored with method 0 rather than deflated.
        EXPECT_EQ(u32(b, at + 14), e.content.isEmpty() ? 0u : crcOf(e.content));
        EXPECT_EQ(u32(b, at + 18), quint32(data.size()));
        EXPECT_EQ(u32(b, at + 22), quint32(e.content.size()));
        EXPECT_EQ(u16(b, at + 26), e.name.size());
        EXPECT_EQ(u16(b, at + 28), 0);
        EXPECT_EQ(b.mid(at + 30, e.name.size()), e.name);
        EXPECT_TRUE(b.mid(at + 30 + e.name.size(), data.size()) == data);
        at += 30 + e.name.size() + data.size();
    }
    // The marker carries the given instant as MS-DOS time and date.
    EXPECT_EQ(u16(b, 10), 0xB1AA);
    // 2023-11-14 gives (2023-1980)<<9 | 11<<5 | 14 = 0x5600 + 0x160 + 0xE = 0x576E; the time
    // before it is 22<<11 | 13<<5 | 20/2 = 0xB1AA.
    EXPECT_EQ(u16(b, 12), 0x576E);

    // The central directory starts straight after the last entry's data.
    const qint64 directory = at;
    for (qsizetype i = 0; i < 3; ++i) {
        const auto& e = entries[i];
        SCOPED_TRACE(e.name.toStdString());
        const qint64 local = offsets[i];
        EXPECT_EQ(u32(b, at), 0x02014B50u);
        EXPECT_EQ(u16(b, at + 4), 20); // made by: MS-DOS, 2.0
        EXPECT_EQ(u16(b, at + 6), 20);
        // flag, method, time, date, CRC and sizes as in the local header
        EXPECT_TRUE(b.mid(at + 8, 22) == b.mid(local + 6, 22));
        EXPECT_EQ(u16(b, at + 30), 0); // extra field
        EXPECT_EQ(u16(b, at + 32), 0); // comment
        EXPECT_EQ(u16(b, at + 34), 0); // disk
        EXPECT_EQ(u16(b, at + 36), 0); // internal attributes
        // External attributes 0x20 on every entry.
        EXPECT_EQ(u32(b, at + 38), 0x20u);
        // Offset of this entry's local header, taken from the first pass.
        EXPECT_EQ(u32(b, at + 42), quint32(local));
        EXPECT_EQ(b.mid(at + 46, e.name.size()), e.name);
        at += 46 + e.name.size();
    }
    // The 22-byte end record: disk numbers 0, three entries on this disk and in all, directory
    // size and offset, and an empty comment, after which the file must end.
    EXPECT_EQ(u32(b, at), 0x06054B50u);
    EXPECT_EQ(u16(b, at + 4), 0);
    EXPECT_EQ(u16(b, at + 6), 0);
    EXPECT_EQ(u16(b, at + 8), 3);
    EXPECT_EQ(u16(b, at + 10), 3);
    EXPECT_EQ(u32(b, at + 12), quint32(at - directory));
    EXPECT_EQ(u32(b, at + 16), quint32(directory));
    EXPECT_EQ(u16(b, at + 20), 0);
    EXPECT_EQ(b.size(), at + 22);
}

TEST_F(ZipArchive, ContentAroundTheBufferSizesReadsBackWhole) {
    const qint64 mib = 1 << 20;
    // Sizes just below, at and above 1 MiB multiples, each as compressible pattern and as noise,
    // so that content crossing a buffer boundary also reads back whole.
    const qint64 sizes[] = {1, mib - 1, mib, mib + 1, 3 * mib + 5, 10 * mib + 33};
    const QString archive = path(QStringLiteral("a.trx"));
    QList<QPair<QString, QByteArray>> written;
    {
        TZipWriter w(archive);
        for (const qint64 size : sizes)
            for (const bool compressible : {true, false}) {
                const QString name = QStringLiteral("%1-%2").arg(size).arg(compressible);
                const QByteArray content = compressible ? pattern(size) : noise(size);
                w.addFile(source(QStringLiteral("src"), content), name);
                written.append({name, content});
            }
        w.commit();
    }
    EXPECT_TRUE(readBack(archive) == written);
}

TEST_F(ZipArchive, ANewArchiveIsAnEmptyEndRecordReplacingAnyFileOnlyWhenCommitted) {
    const QString archive = source(QStringLiteral("old.trx"), pattern(5000));
    {
        TZipWriter w(archive);
        // Leaving the scope without commit must neither touch the file already at the target nor
        // leave a temporary file beside it.
        w.addBytes("eins", QStringLiteral("eins"), QDateTime::currentDateTime());
    }
    // Not committed: the old file stays, nothing is left beside it.
    EXPECT_TRUE(readFile(archive) == pattern(5000));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("old.trx")});
    {
        TZipWriter w(archive);
        w.commit();
    }
    // A committed writer with no entries gives only the end record: its signature followed by 18
    // zero bytes.
    EXPECT_TRUE(readFile(archive) == QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    EXPECT_TRUE(TZipReader(archive).entries().isEmpty());
}

TEST_F(ZipArchive, DosTimeAndDateAreClampedToTheirRange) {
    const struct {
        QDateTime instant;
        quint16 time, date;
    } cases[] = {
        {QDateTime(QDate(2023, 11, 14), QTime(22, 13, 21)), 0xB1AA, 0x576E}, // odd second down
        {QDateTime(QDate(1970, 1, 1), QTime(12, 0)), 0, 0x0021},             // before 1980
        {QDateTime(QDate(2150, 6, 1), QTime(1, 0)), 0xBF7D, 0xFF9F},         // after 2107
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instant.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(dosTime(c.instant), c.time);
        EXPECT_EQ(dosDate(c.instant), c.date);
    }
}

TEST_F(ZipArchive, ANameEqualButForCaseReplacesTheEarlierEntry) {
    const QString archive = path(QStringLiteral("a.trx"));
    {
        TZipWriter w(archive);
        w.addBytes("erste", QStringLiteral("Bericht.txt"), QDateTime::currentDateTime());
        w.addBytes(pattern(3000), QStringLiteral("mitte.bin"), QDateTime::currentDateTime());
        w.addBytes("zweite", QStringLiteral("BERICHT.TXT"), QDateTime::currentDateTime());
        // The third add replaces the first because names compare without case, so only two entries
        // remain.
        EXPECT_EQ(w.entries().size(), 2);
        w.commit();
    }
    const auto entries = readBack(archive);
    ASSERT_EQ(entries.size(), 2);
    // The replacing entry goes last, not into the old one's place, and keeps its own spelling.
    EXPECT_EQ(entries[0].first, QStringLiteral("mitte.bin"));
    EXPECT_TRUE(entries[0].second == pattern(3000));
    EXPECT_EQ(entries[1].first, QStringLiteral("BERICHT.TXT"));
    EXPECT_EQ(entries[1].second, QByteArray("zweite"));
    // No bytes of the removed entry are left between the others.
    const TZipReader reader(archive);
    // An offset of 0 shows the archive was rewritten without the removed entry's bytes in front.
    EXPECT_EQ(reader.entries()[0].localHeaderOffset, 0u);
    // find also ignores case and returns -1 for a name that is absent.
    EXPECT_EQ(reader.find(QStringLiteral("bericht.TXT")), 1);
    EXPECT_EQ(reader.find(QStringLiteral("fehlt")), -1);
}

TEST_F(ZipArchive, IsCompleteAfterEveryAddAndAfterOneThatFailed) {
    const QString target = path(QStringLiteral("a.trx"));
    // The writer works in a file named a.trx.tmp~ plus a suffix beside the target, found here by
    // pattern.
    TZipWriter w(target);
    // The archive grows beside its target until it is committed.
    const QStringList beside =
        QDir(dir.path()).entryList({QStringLiteral("a.trx.tmp~*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(beside.size(), 1);
    const QString archive = path(beside.front());
    w.addBytes("eins", QStringLiteral("eins"), QDateTime::currentDateTime());
    EXPECT_EQ(readBack(snapshot(archive)).size(), 1);
    w.addFile(source(QStringLiteral("zwei"), pattern(70000)), QStringLiteral("zwei"));
    EXPECT_EQ(readBack(snapshot(archive)).size(), 2);
    const QByteArray complete = readFile(archive);

    // A source that cannot be opened.
    EXPECT_THROW(w.addFile(path(QStringLiteral("fehlt")), QStringLiteral("drei")), EAppError);
    EXPECT_TRUE(readFile(archive) == complete);

    // A write that fails in the middle of the data (the file size limit).
    const QString big = source(QStringLiteral("gross"), noise(2 << 20));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The limit lets the 2 MiB of noise start writing but stops it about 512 KiB in, so the add
    // fails in the middle of its data.
    limited.rlim_cur = rlim_t(complete.size() + (512 << 10));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool failed = false;
    try {
        w.addFile(big, QStringLiteral("gross"));
    } catch (const EAppError& e) {
        // The error must name the target, not the temporary file.
        failed = e.text().contains(target);
    }
    // The limit and the handler are restored before any check, so a failed expectation cannot
    // leave them set.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(readFile(archive) == complete);

    // And the writer goes on from there.
    w.addBytes("vier", QStringLiteral("vier"), QDateTime::currentDateTime());
    const auto entries = readBack(snapshot(archive));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[2].second, QByteArray("vier"));
    // Until commit only the temporary file exists; commit moves it to the target and removes it.
    EXPECT_FALSE(QFile::exists(target));
    w.commit();
    EXPECT_EQ(readBack(target), entries);
    EXPECT_FALSE(QFile::exists(archive));
}

TEST_F(ZipArchive, ReaderFindsTheEndRecordAndRefusesAnArchiveWithoutIt) {
    // The reader must search back from the end of the file to find the end record and still list
    // all three entries.
    const TZipReader reader(dataPath(QStringLiteral("archives/comment-65535.trx")));
    ASSERT_EQ(reader.entries().size(), 3);
    EXPECT_EQ(reader.entries()[0].name, QStringLiteral("enc"));
    for (qsizetype i = 0; i < reader.entries().size(); ++i)
        EXPECT_NO_THROW(reader.read(i, 1 << 20)) << i;
    // Entries without the directory at the end: cut short, damaged.
    for (const char* file : {"archives/no-end-record.trx", "archives/cut-after-entry.trx"}) {
        SCOPED_TRACE(file);
        try {
            // Entries with no end record behind them are refused with an error.
            TZipReader damaged(dataPath(QLatin1String(file)));
            ADD_FAILURE() << "no error";
        } catch (const EAppError& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("Inhaltsverzeichnis fehlt")))
                << e.text().toStdString();
        }
    }
    // A file that is no archive has no entries.
    EXPECT_TRUE(TZipReader(source(QStringLiteral("text"), "kein Archiv\r\n")).entries().isEmpty());
    EXPECT_TRUE(TZipReader(source(QStringLiteral("leer"), {})).entries().isEmpty());
}

TEST_F(ZipArchive, ABrokenDirectoryOrZip64IsRefused) {
    QByteArray good;
    {
        TZipWriter w(path(QStringLiteral("good.trx")));
        w.addBytes("eins", QStringLiteral("eins"), QDateTime::currentDateTime());
        w.commit();
    }
    good = readFile(path(QStringLiteral("good.trx")));
    // The good archive has no comment, so its end record takes the last 22 bytes.
    const qint64 end = good.size() - 22;
    const auto patched = [&](qint64 at, const QByteArray& bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"directory offset past the end record", patched(end + 16, "\x10\x27\0\0")},
        {"more entries than the directory holds", patched(end + 8, QByteArray("\2\0\2\0", 4))},
        {"ZIP64 end record", patched(end + 16, "\xff\xff\xff\xff")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path(QStringLiteral("bad.trx")), c.bytes);
        EXPECT_THROW(TZipReader(path(QStringLiteral("bad.trx"))), EAppError);
    }
    // A missing file throws as well.
    EXPECT_THROW(TZipReader(path(QStringLiteral("fehlt.trx"))), EAppError);
}

TEST_F(ZipArchive, InflationStopsAtTheDeclaredSize) {
    const TZipReader reader(dataPath(QStringLiteral("archives/size-lie.trx")));
    const qsizetype bomb = reader.find(QStringLiteral("bombe.bin"));
    ASSERT_GE(bomb, 0);
    // The entry declares 1000 bytes; its data inflates to more.
    ASSERT_EQ(reader.entries()[bomb].uncompressedSize, 1000u);
    qint64 received = 0;
    try {
        reader.extract(bomb, [&](const char*, qsizetype n) { received += n; });
        ADD_FAILURE() << "no error";
    } catch (const EZipEntryError& e) {
        EXPECT_EQ(e.entryName(), QStringLiteral("bombe.bin"));
        EXPECT_TRUE(e.text().contains(QStringLiteral("bombe.bin")));
    }
    // Inflation stops at the declared size, so the callback never gets more than 1000 bytes in
    // all.
    EXPECT_LE(received, 1000);
}

TEST_F(ZipArchive, ExtractingAFailedEntryLeavesNoFile) {
    const TZipReader reader(dataPath(QStringLiteral("archives/bad-crc.trx")));
    const QString out = path(QStringLiteral("zwei.bin"));
    EXPECT_THROW(reader.extractToFile(reader.find(QStringLiteral("zwei.bin")), out),
                 EZipEntryError);
    // The failing entry leaves no partial file at the output path.
    EXPECT_FALSE(QFile::exists(out));
    reader.extractToFile(reader.find(QStringLiteral("eins.txt")), out);
    EXPECT_TRUE(readFile(out).startsWith("Eins\r\n"));
    // The extracted file gets no read right for group or others.
    EXPECT_EQ(QFile::permissions(out) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}
