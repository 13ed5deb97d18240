// Windows-1252 conversion, the program's text files and TStringList.
#include "persist/textFile.h"
#include "base/error.h"
#include "persist/codePage.h"
#include "persist/stringList.h"
#include "testSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Joins the lines with | between brackets so that lists compare as one string and a failure prints
// them: {"a","b"} becomes "[a|b]".
std::string show(const QStringList& lines) {
    return ('[' + lines.join(QStringLiteral("|")) + ']').toStdString();
}

// Writes each UTF-16 code unit as two bytes in the chosen order: 'x' (0x0078) becomes 78 00
// little-endian and 00 78 big-endian. The texts used hold no surrogate pairs, so one QChar is one
// character.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray out;
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}

// The byte-order marks for UTF-8, UTF-16 little-endian and UTF-16 big-endian, put before the text
// so that textToLines picks that encoding.
const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom("\xFF\xFE");
const QByteArray kUtf16BeBom("\xFE\xFF");

} // namespace

// Every byte value must map to exactly one character and back to itself, so a round trip loses no
// byte.
TEST(CodePage, EveryByteRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = fromCodePage(all);
    ASSERT_EQ(text.size(), 256);
    // Comparing hex strings makes a failure show the bytes that differ.
    EXPECT_EQ(toHex(toCodePage(text)), toHex(all));
}

TEST(CodePage, Conversions) {
    // Each case is checked in both directions. The C1 case shows that bytes with no meaning in the
    // code page still map to the control characters of the same value, so they are not lost.
    const struct {
        const char* what;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"ASCII", QStringLiteral("abc?:-:"), "abc?:-:"},
        {"euro, section sign, umlaut", QStringLiteral("€§ä"), "\x80\xA7\xE4"},
        {"rest of 0x80..0x9F", QStringLiteral("‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ"),
         "\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94\x95\x96\x97\x98"
         "\x99\x9A\x9B\x9C\x9E\x9F"},
        {"undefined bytes as C1 controls", QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D"),
         "\x81\x8D\x8F\x90\x9D"},
        {"Latin-1 upper half", QStringLiteral("\u00A0ÿÀ"), "\xA0\xFF\xC0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toHex(toCodePage(c.text)), toHex(c.bytes));
        EXPECT_EQ(fromCodePage(c.bytes), c.text);
    }
}

// A character outside the code page gives one '?' however many UTF-16 units it takes. A C1 control
// whose byte already stands for another character cannot be represented either.
TEST(CodePage, UnrepresentableCharactersBecomeOneQuestionMarkEach) {
    const struct {
        const char* what;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"Latin extended", QStringLiteral("aāb"), "a?b"},
        {"C1 control with a defined byte", QString::fromUtf16(u"\u0080\u009F"), "??"},
        {"Cyrillic and CJK", QStringLiteral("Жx中"), "?x?"},
        {"surrogate pair is one character", QStringLiteral("a😀b"), "a?b"},
        {"lone surrogates",
         QString::fromUtf16(u"a") + QChar(0xD800) + QChar(0xDC00) + QChar(0xDC00),
         "a??"}, // a valid pair, then a lone low surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toCodePage(c.text), c.bytes);
    }
    // A lone low surrogate as the very first unit, where there is no earlier unit it could pair
    // with.
    EXPECT_EQ(toCodePage(QString(QChar(0xDC00)) + QStringLiteral("x")), QByteArray("?x"));
}

TEST(TextFile, LinesToText) {
    // An empty list gives no bytes, but one empty line gives a bare CR LF, because every line ends
    // with CR LF, the last one included.
    EXPECT_EQ(linesToText({}), QByteArray());
    EXPECT_EQ(linesToText({QString()}), QByteArray("\r\n"));
    EXPECT_EQ(toHex(linesToText({QStringLiteral("€ä"), QString(), QStringLiteral("xā")})),
              toHex(QByteArray("\x80\xE4\r\n\r\nx?\r\n")));
}

TEST(TextFile, TextToLinesSplitsAtEveryLineEndStyle) {
    // CR LF counts as one line end and LF CR as two. A final line end adds no empty line, and a
    // last line without one is still a line.
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"empty", {}, {}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF without final line end", "a\nb", {"a", "b"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"mixed, with empty lines", "a\r\n\nb\r\r\nc", {"a", "", "b", "", "c"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"only a line end", "\r\n", {""}},
        {"two line ends", "\n\n", {"", ""}},
        {"spaces are kept", " a \r\n\t", {" a ", "\t"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(show(textToLines(c.bytes)), show(c.lines));
    }
}

TEST(TextFile, TextToLinesHonoursByteOrderMarks) {
    // The text holds 中, which the code page cannot represent, so only a mark can bring it back.
    const QString text = QStringLiteral("€ä中\r\nx\ny");
    const QStringList lines = {QStringLiteral("€ä中"), QStringLiteral("x"), QStringLiteral("y")};
    // Only a mark at the very start is removed. Without one the bytes are code page text, so the
    // two bytes after the line end read as two characters, and a second mark stays as the
    // character U+FEFF.
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"UTF-8", kUtf8Bom + text.toUtf8(), lines},
        {"UTF-16 LE", kUtf16LeBom + utf16(text, false), lines},
        {"UTF-16 BE", kUtf16BeBom + utf16(text, true), lines},
        {"bare UTF-8 mark", kUtf8Bom, {}},
        {"bare UTF-16 mark", kUtf16LeBom, {}},
        {"no mark: Windows-1252", "\x80\xE4\r\n\xC3\xA4", {"€ä", "Ã¤"}},
        {"mark not at the start is text", "a" + kUtf8Bom, {"aï»¿"}},
        {"a second mark is text",
         kUtf8Bom + kUtf8Bom + "x",
         {QString(QChar(0xFEFF)) + QStringLiteral("x")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(show(textToLines(c.bytes)), show(c.lines));
    }
}

// Files a person or another program wrote: UTF-8 when the bytes are
// well-formed UTF-8, Windows-1252 otherwise, a byte-order mark first.
TEST(TextFile, Utf8OrCodePageReading) {
    // A single byte that is not well-formed UTF-8, anywhere in the file, makes the whole file code
    // page text, even lines that would be valid UTF-8 on their own. Overlong forms and encoded
    // surrogates count as not well-formed.
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"UTF-8 without a mark", "D:\\Grüße\r\n\xE2\x82\xAC", {"D:\\Grüße", "€"}},
        {"UTF-8 with a mark",
         kUtf8Bom + "Gr\xC3\xBC\xC3\x9F"
                    "e",
         {"Grüße"}},
        {"Windows-1252",
         "Gr\xFC\xDF"
         "e\n\x80",
         {"Grüße", "€"}},
        {"one byte that is not UTF-8 makes all Windows-1252", "\xC3\xBC\n\xFC", {"Ã¼", "ü"}},
        {"overlong UTF-8 form", "\xC0\xAF", {"À¯"}},
        {"encoded surrogate", "\xED\xA0\x80", {"í\u00A0€"}},
        {"UTF-16 LE mark", kUtf16LeBom + utf16(QStringLiteral("Łódź"), false), {"Łódź"}},
        {"ASCII", "abc\r\n", {"abc"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(show(textToLinesUtf8OrCodePage(c.bytes)), show(c.lines));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("path.txt"));
    writeFile(path, "Gr\xC3\xBC\xC3\x9F"
                    "e\n");
    // The same UTF-8 bytes are read by both loaders: this one decodes them as UTF-8, while
    // loadTextLines below reads each byte as one code page character.
    EXPECT_EQ(show(loadTextLinesUtf8OrCodePage(path)), show({QStringLiteral("Grüße")}));
    // The program's own tables stay Windows-1252.
    EXPECT_EQ(show(loadTextLines(path)), show({QStringLiteral("GrÃ¼ÃŸe")}));
    // A missing file raises an EAppError here too rather than giving an empty list.
    EXPECT_THROW(loadTextLinesUtf8OrCodePage(dir.filePath(QStringLiteral("missing"))), EAppError);
}

TEST(TextFile, SaveWritesCodePageWithCrLfAndLoadReadsItBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lookup"));
    writeFile(path, QByteArray(1000, 'x')); // a longer old file is replaced entirely
    const QStringList lines = {QStringLiteral("1234567890=abc"), QStringLiteral("§€ä"), QString()};
    saveTextLines(path, lines);
    // §, € and ä each become one byte, and the empty last line adds a bare CR LF.
    EXPECT_EQ(toHex(readFile(path)), toHex(QByteArray("1234567890=abc\r\n\xA7\x80\xE4\r\n\r\n")));
    EXPECT_EQ(show(loadTextLines(path)), show(lines));
    // Only the target remains in the folder, so saving leaves no extra file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("lookup")});

    // An empty list gives an empty file that still exists, since readFile throws for a missing
    // one.
    saveTextLines(path, {});
    EXPECT_EQ(readFile(path), QByteArray());
    EXPECT_TRUE(loadTextLines(path).isEmpty());
}

TEST(TextFile, FailedSaveLeavesTheTargetAsItWas) {
    // A folder in the target's place cannot be replaced by a file, even by root.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("matching"));
    ASSERT_TRUE(QDir().mkdir(target));
    writeFile(target + QStringLiteral("/inside"), "old");
    try {
        saveTextLines(target, {QStringLiteral("new")});
        ADD_FAILURE() << "no error";
    } catch (const EAppError& e) {
        // The create error puts the path in quotes with native separators, unlike the open error
        // tested below, which has no quotes.
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Datei \"%1\" kann nicht erstellt werden. ")
                                            .arg(QDir::toNativeSeparators(target))))
            << e.text().toStdString();
    }
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(readFile(target + QStringLiteral("/inside")), QByteArray("old"));
    // No half-written file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("matching")});

    // Missing parent folders are not created, so the save fails.
    EXPECT_THROW(saveTextLines(dir.filePath(QStringLiteral("missing/sub/file")), {}), EAppError);
}

TEST(TextFile, LoadOfAMissingFileRaisesTheOpenError) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    try {
        loadTextLines(missing);
        ADD_FAILURE() << "no error";
    } catch (const EAppError& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Datei %1 kann nicht geöffnet werden. ")
                                            .arg(QDir::toNativeSeparators(missing))))
            << e.text().toStdString();
    }
    // A folder given as the file to load fails as well.
    EXPECT_THROW(loadTextLines(dir.path()), EAppError);
}

// Duplicates stay in insertion order. Lookups compare whole strings ignoring case, Ä and ä
// included, and return the first match. text ends every line with CR LF, so an empty list gives an
// empty string and one empty line gives a bare CR LF.
TEST(StringList, KeepsOrderAndDuplicatesAndFindsIgnoringCase) {
    TStringList list;
    list << QStringLiteral("Beta") << QStringLiteral("alpha") << QStringLiteral("ÄRGER")
         << QStringLiteral("ALPHA");
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list.indexOfCaseInsensitive(QStringLiteral("ALPHA")), 1); // the first of two
    EXPECT_EQ(list.indexOfCaseInsensitive(QStringLiteral("beta")), 0);
    EXPECT_EQ(list.indexOfCaseInsensitive(QStringLiteral("ärger")), 2);
    EXPECT_EQ(list.indexOfCaseInsensitive(QStringLiteral("alph")), -1);
    EXPECT_TRUE(list.containsCaseInsensitive(QStringLiteral("BETA")));
    EXPECT_FALSE(list.containsCaseInsensitive(QStringLiteral("gamma")));
    EXPECT_EQ(list.text(), QStringLiteral("Beta\r\nalpha\r\nÄRGER\r\nALPHA\r\n"));
    EXPECT_EQ(TStringList().text(), QString());
    EXPECT_EQ(TStringList{QString()}.text(), QStringLiteral("\r\n"));
}
