/*
 * Checks the binary helpers of the stream unit: strings and nested streams are stored as a 32-bit
 * little-endian count followed by their bytes. Booleans take four bytes, a single byte one, and an
 * int64 eight. The read cases pin when a count is trusted and when a short stream raises
 * EReadError or an EAppError with a German text. The last test builds memory streams from files
 * and checks the error for a missing file.
 */
#include "persist/streamUnit.h"
#include "base/error.h"
#include "testSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {
// Little-endian by shifting 8 bits per byte: 3 gives 03 00 00 00, and -5, taken as unsigned, gives
// FB FF FF FF.
QByteArray le32(qint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(v) >> (8 * i)) & 0xFF);
    return b;
}
} // namespace

TEST(AnsiString, WriteLayout) {
    TMemoryStream s;
    // An empty string writes its zero count and nothing else.
    writeAnsiString(s, {});
    EXPECT_EQ(s.bytes(), QByteArray(4, '\0'));
    TMemoryStream t;
    writeAnsiString(t, "abc");
    EXPECT_EQ(t.bytes(), le32(3) + "abc");
}

TEST(AnsiString, RoundTripOf100Bytes) {
    TMemoryStream s;
    writeAnsiString(s, pattern(100));
    TMemoryStream fresh(s.bytes());
    QByteArray result;
    readAnsiString(fresh, result);
    EXPECT_EQ(result, pattern(100));
    // 4 count bytes plus 100 data bytes leave the position at 104.
    EXPECT_EQ(fresh.position(), 104);
}

// Each case: stream content, previous result, expected result (or a read error).
TEST(AnsiString, ReadCases) {
    // The previous result shows which cases leave it untouched and which replace it.
    const QByteArray prev("previous");
    // In this table the result is replaced when four data bytes follow the count; with three it
    // stays. A zero count with data after, a negative or huge count, or one beyond the rest clears
    // it, and fewer than four count bytes raise a read error.
    const struct {
        const char* what;
        QByteArray content;
        bool readError;
        QByteArray expected;
    } cases[] = {
        {"empty stream", {}, true, {}},
        {"3 bytes", QByteArray(3, '\0'), true, {}},
        {"count 0 alone", le32(0), false, prev},
        {"1..3 bytes after the count stay unread", le32(3) + "abc", false, prev},
        {"4 bytes after the count", le32(4) + "abcd", false, "abcd"},
        {"count 0 with bytes after", le32(0) + "abcd", false, {}},
        {"negative count", le32(-5) + "abcdefgh", false, {}},
        {"huge count", le32(0x7fffffff) + "abcdefgh", false, {}},
        {"count larger than the rest", le32(9) + "abcdefgh", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream s(c.content);
        QByteArray result = prev;
        if (c.readError) {
            try {
                readAnsiString(s, result);
                ADD_FAILURE() << "no read error";
            } catch (const EAppError& e) {
                // The read error carries this German message text.
                EXPECT_EQ(e.text(), QStringLiteral("Stream-Lesefehler"));
            }
        } else {
            readAnsiString(s, result);
            EXPECT_EQ(result, c.expected);
        }
    }
}

TEST(WideString, LayoutAndRoundTrip) {
    TMemoryStream s;
    writeWideString(s, QStringLiteral("aßc"));
    // The count is in bytes, two per UTF-16 code unit: 3 units give 6, and ß is stored as DF 00.
    EXPECT_EQ(s.bytes(), le32(6) + QByteArray("a\0\xdf\0c\0", 6));
    s.setPosition(0);
    QString r;
    readWideString(s, r);
    EXPECT_EQ(r, QStringLiteral("aßc"));
    // An odd count yields count div 2 code units.
    TMemoryStream odd(le32(5) + QByteArray("a\0b\0c", 5));
    // A count of 5 gives 5 div 2 = 2 code units, "ab"; the last byte is not read as a character.
    readWideString(odd, r);
    EXPECT_EQ(r, QStringLiteral("ab"));
}

TEST(Primitives, BoolByteInt64) {
    TMemoryStream s;
    writeBool(s, true);
    writeBool(s, false);
    writeByte(s, 0xAB);
    writeInt64(s, -2);
    // true and false are 32-bit 1 and 0, then the byte AB, then -2 as FE followed by seven FF
    // bytes.
    EXPECT_EQ(s.bytes(),
              le32(1) + le32(0) + QByteArray("\xab") + QByteArray(8, '\xff').replace(0, 1, "\xfe"));
    s.setPosition(0);
    bool b = false;
    readBool(s, b);
    EXPECT_TRUE(b);
    readBool(s, b);
    EXPECT_FALSE(b);
    std::uint8_t byte = 0;
    readByte(s, byte);
    EXPECT_EQ(byte, 0xAB);
    qint64 i = 0;
    readInt64(s, i);
    EXPECT_EQ(i, -2);
    readByte(s, byte); // nothing left: unchanged
    EXPECT_EQ(byte, 0xAB);
    // Unlike readByte, the int64 and bool readers throw when too few bytes are left.
    EXPECT_THROW(readInt64(s, i), EReadError);
    EXPECT_THROW(readBool(s, b), EReadError);

    TMemoryStream two(le32(2));
    b = true;
    // A stored 2 reads as false, so not every nonzero value counts as true.
    readBool(two, b);
    EXPECT_FALSE(b);
}

TEST(Primitives, NestedStream) {
    TMemoryStream nested(QByteArray("hello"));
    nested.setPosition(3);
    TMemoryStream s;
    // The whole content is written, whatever the nested stream's position.
    writeStream(s, nested);
    EXPECT_EQ(s.bytes(), le32(5) + "hello");
    s.setPosition(0);
    TMemoryStream dest;
    readStream(s, dest);
    EXPECT_EQ(dest.bytes(), QByteArray("hello"));
    // The destination holds the copied bytes and is rewound to its start.
    EXPECT_EQ(dest.position(), 0);

    TMemoryStream cut(le32(10) + "abc");
    // A count of 10 with only 3 bytes behind it throws.
    EXPECT_THROW(readStream(cut, dest), EReadError);
    TMemoryStream empty(le32(0));
    TMemoryStream untouched(QByteArray("x"));
    // A zero count leaves the destination as it was.
    readStream(empty, untouched);
    EXPECT_EQ(untouched.bytes(), QByteArray("x"));
}

TEST(Factories, MemoryStreamFromFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    writeFile(path, "content");
    auto s = memoryStreamFromFile(path);
    EXPECT_EQ(s->bytes(), QByteArray("content"));
    // A stream read from a file starts at position 0, ready to read.
    EXPECT_EQ(s->position(), 0);
    EXPECT_EQ(newMemoryStream()->size(), 0);

    const QString missing = dir.filePath(QStringLiteral("missing"));
    try {
        memoryStreamFromFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const EAppError& e) {
        // The message names the path with native separators.
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Datei %1 kann nicht geöffnet werden. ")
                                            .arg(QDir::toNativeSeparators(missing))))
            << e.text().toStdString();
        // The reason in German, not the system's own text.
        EXPECT_TRUE(
            e.text().endsWith(QStringLiteral("Die Datei oder der Ordner ist nicht vorhanden.")))
            << e.text().toStdString();
    }
}
