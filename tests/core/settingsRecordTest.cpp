// TDataParser: the settings record, its record text and every value type.
#include "persist/settingsRecord.h"
#include "persist/codePage.h"
#include "persist/streamUnit.h"
#include "testSupport.h"

#include <QJsonArray>
#include <QLocale>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testsupport;

namespace {

// "name|tag|value" per attribute, in order, for readable comparisons.
std::string describe(const TValues& values) {
    // Joining the attributes in stored order means a comparison also checks that order, not just
    // which attributes are present.
    QStringList parts;
    for (const TAttribute& a : values)
        parts << a.name + u'|' + a.ttype + u'|' + a.value;
    return parts.join(u';').toStdString();
}

// Turns a UTF-8 literal into code-page bytes, so expected records can be written readably here and
// still be compared byte for byte with getData().
QByteArray cp(const char* utf8) {
    return toCodePage(QString::fromUtf8(utf8));
}

// Sets the default locale for one test and restores the previous one.
class LocaleGuard {
public:
    // The previous default is captured before this body runs, so the setDefault call here cannot
    // overwrite what the destructor restores.
    explicit LocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    // Runs on any scope exit, including an ASSERT that returns early, so one test's locale never
    // leaks into the next.
    ~LocaleGuard() { QLocale::setDefault(FPrevious); }

private:
    // Default-constructed as a member before the constructor body, so it holds the default locale
    // that was in effect before the guard was created.
    QLocale FPrevious;
};

// Each TEST_F using this fixture gets a new guard, so the German locale holds for that test body
// only.
class GermanLocale : public ::testing::Test {
    LocaleGuard FLocale{QLocale(QLocale::German, QLocale::Germany)};
};

// Fixed local times; kMidnight has a zero time part, which the writer shortens to a date only.
const QDateTime kAfternoon(QDate(2024, 3, 5), QTime(14, 7, 9));
const QDateTime kMidnight(QDate(2024, 3, 5), QTime(0, 0));

// A pointer argument must not quietly become a boolean.
template <typename V>
concept Addable = requires(TDataParser p, V v) {
    p.Add(QString(), v);
};
template <typename V>
concept AddableIfNotExist = requires(TDataParser p, V v) {
    p.AddIfNotExist(QString(), v);
};
// A pointer would otherwise convert implicitly to bool and be stored as "tttt"; none of these
// pointer types may find an overload.
static_assert(!Addable<TMemoryStream*> && !Addable<const QByteArray*> && !Addable<int*>);
static_assert(!AddableIfNotExist<TMemoryStream*> && !AddableIfNotExist<double*>);
// String literals and mutable char buffers must still be accepted;
// OverloadsPickTheTypeOfTheArgument shows both are stored with the string tag.
static_assert(Addable<const char*> && Addable<char*> && AddableIfNotExist<const char*>);

} // namespace

// Compares against fixed vectors from testSupport: the record text, the same text length-prefixed
// as a file, and the attributes read back from that file.
TEST(DataParser, SettingsRecordKnownAnswer) {
    const QJsonObject v = vectors()[QStringLiteral("settingsRecord")].toObject();
    const QJsonArray attributes = v[QStringLiteral("attributes")].toArray();
    const QString path = v[QStringLiteral("GetString_usethispath")].toString();
    ASSERT_EQ(attributes.size(), 3);

    // The headline passed here does not appear in the record text (see EmptyRecordAndReset), so an
    // empty one changes nothing in the bytes.
    TDataParser parser(QString{});
    parser.Add(QStringLiteral("fixedpasswords"), false);
    parser.Add(QStringLiteral("usetemp"), true);
    parser.Add(QStringLiteral("usethispath"), path);
    const QByteArray record = parser.getData();
    EXPECT_EQ(toHex(record), v[QStringLiteral("record_text_cp1252_hex")].toString());

    TMemoryStream file;
    // writeAnsiString puts a 32-bit little-endian byte count before the record, as the AnsiString
    // tests show.
    writeAnsiString(file, record);
    EXPECT_EQ(toHex(file.bytes()), v[QStringLiteral("setting_file_hex")].toString());

    // Reads from the stored vector bytes, not from the file just written, so reading is checked
    // even if writing went wrong.
    TMemoryStream stored(fromHex(v[QStringLiteral("setting_file_hex")].toString()));
    QByteArray readBack;
    readAnsiString(stored, readBack);
    TDataParser reader;
    reader.setData(readBack);
    // setData keeps the attributes in their text order, so index i of the vector matches index i
    // of values.
    ASSERT_EQ(reader.values.size(), attributes.size());
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        const QJsonArray a = attributes[i].toArray();
        EXPECT_EQ(reader.values[i].name, a[0].toString());
        EXPECT_EQ(reader.values[i].ttype, a[1].toString());
        EXPECT_EQ(reader.values[i].value, a[2].toString());
    }
    EXPECT_EQ(reader.GetString(QStringLiteral("usethispath")), path);
    EXPECT_FALSE(reader.GetBool(QStringLiteral("fixedpasswords")));
    EXPECT_TRUE(reader.GetBool(QStringLiteral("usetemp")));
}

// The written form of each value type, checked through the record text.
TEST(DataParser, WrittenForms) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Three bytes 00 FF 7A; their base64 is "AP96", the expected value of the stream case below.
    TMemoryStream stream(QByteArray("\x00\xFFz", 3));
    stream.setPosition(2); // the whole content is written, whatever the position
    // Each case gives the locale in effect, the Add call and the exact bytes that getData() must
    // produce.
    const struct {
        const char* what;
        QLocale locale;
        std::function<void(TDataParser&)> add;
        QByteArray record;
    } cases[] = {
        {"text with ? and §", german, [](TDataParser& p) { p.Add("n", "a?b§€"); },
         cp("n:-:string:-:a-§%§-b§€?")},
        {"int", german, [](TDataParser& p) { p.Add("n", qint32(-2147483647 - 1)); },
         "n:-:int:-:-2147483648?"},
        {"car", german, [](TDataParser& p) { p.Add("n", quint32(4294967295u)); },
         "n:-:car:-:4294967295?"},
        {"int64", german, [](TDataParser& p) { p.Add("n", qint64(-9007199254740993)); },
         "n:-:int64:-:-9007199254740993?"},
        {"bool true", german, [](TDataParser& p) { p.Add("n", true); }, "n:-:bool:-:tttt?"},
        {"bool false", german, [](TDataParser& p) { p.Add("n", false); }, "n:-:bool:-:ffff?"},
        {"datetime, four-digit year", german, [](TDataParser& p) { p.Add("n", kAfternoon); },
         "n:-:datetime:-:05.03.2024 14:07:09?"},
        {"datetime at midnight: date only", german, [](TDataParser& p) { p.Add("n", kMidnight); },
         "n:-:datetime:-:05.03.2024?"},
        {"datetime, US formats", us, [](TDataParser& p) { p.Add("n", kAfternoon); },
         "n:-:datetime:-:3/5/2024 2:07:09 PM?"},
        {"time", german, [](TDataParser& p) { p.Add("n", QTime(8, 5, 3)); },
         "n:-:time:-:08:05:03?"},
        {"double, regional separator, no grouping", german,
         [](TDataParser& p) { p.Add("n", 1234567.25); }, "n:-:double:-:1234567,25?"},
        {"double, 15 significant digits", german, [](TDataParser& p) { p.Add("n", 1.0 / 3); },
         "n:-:double:-:0,333333333333333?"},
        {"double, exponent", german, [](TDataParser& p) { p.Add("n", -1e20); },
         "n:-:double:-:-1E+20?"},
        {"double, US separator", us, [](TDataParser& p) { p.Add("n", 1234.5); },
         "n:-:double:-:1234.5?"},
        {"stream", german, [&](TDataParser& p) { p.Add("n", stream); }, "n:-:stream:-:AP96?"},
        {"bytes", german, [](TDataParser& p) { p.Add("n", QByteArray("abcd")); },
         "n:-:bytes:-:YWJjZA==?"},
        {"string list: lines with CR LF in the code page", german,
         [](TDataParser& p) {
             // Each line is written as code-page bytes followed by CR LF, and the whole is base64:
             // "a" CR LF, the euro's single code-page byte, CR LF gives "YQ0KgA0K".
             p.Add("n", TStringList{"a", "€"});
         },
         "n:-:stringlist:-:YQ0KgA0K?"},
        {"empty string list", german, [](TDataParser& p) { p.Add("n", TStringList{}); },
         "n:-:stringlist:-:?"},
    };
    // Other rules these cases pin: a "?" in text becomes "-§%§-" because "?" ends an element, and
    // booleans are written as "tttt" or "ffff". Doubles keep at most 15 significant digits with
    // the locale's decimal separator and no grouping, and a datetime with a zero time is written
    // as its date alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The guard lives for one iteration, so getData() formats under the case's own locale.
        LocaleGuard locale(c.locale);
        TDataParser parser;
        c.add(parser);
        // Hex makes mismatched bytes visible; the raw record is streamed as extra context when the
        // expectation fails.
        EXPECT_EQ(toHex(parser.getData()), toHex(c.record)) << parser.getData().toStdString();
    }
}

TEST(DataParser, OverloadsPickTheTypeOfTheArgument) {
    TDataParser p;
    p.Add("literal", "text"); // not the bool overload
    char buffer[] = "mutable";
    // A char array decays to char* and must still take the string overload, not bool.
    p.Add("buffer", buffer);
    p.Add("int", 5);
    // The unsigned literal picks the "car" tag, the signed one "int".
    p.Add("car", 5u);
    p.Add("int64", qint64(5));
    // A whole-valued double is written without a decimal part, "5".
    p.Add("double", 5.0);
    p.Add("bool", true);
    // The single byte "x" is base64 "eA==".
    p.Add("bytes", QByteArray("x"));
    p.Add("qstring", QStringLiteral("x"));
    EXPECT_EQ(describe(p.values), "literal|string|text;buffer|string|mutable;int|int|5;car|car|5;"
                                  "int64|int64|5;double|double|5;bool|bool|tttt;bytes|bytes|eA==;"
                                  "qstring|string|x");
}

// Under the German locale every value type is written, read back with setData, and compared both
// as stored text and through its typed getter.
TEST_F(GermanLocale, EveryTypeRoundTripsThroughTheRecordText) {
    QByteArray allBytes;
    // All 256 byte values, so the stream and bytes encodings must keep every byte, including NUL
    // and bytes above 0x7F.
    for (int b = 0; b < 256; ++b)
        allBytes.append(char(b));
    // Covers code-page characters, an empty line and a line that is only "?".
    const TStringList lines{"€ä§", "", "zwei Wörter", "?"};

    TDataParser p;
    // The literal sequence "-§%§-" in a value reads back as "?", as checked below.
    p.Add("string", "Pfad?mit -§%§- und €");
    p.Add("int", qint32(-2147483647 - 1));
    p.Add("car", quint32(4294967295u));
    p.Add("int64", std::numeric_limits<qint64>::min());
    p.Add("datetime", kAfternoon);
    p.Add("midnight", kMidnight);
    // A year far from the present shows that dates are written with four digits and read back to
    // the same century.
    p.Add("year 1950", QDateTime(QDate(1950, 12, 31), QTime(23, 59, 59)));
    p.Add("yes", true);
    p.Add("no", false);
    p.Add("double", -1234.5678);
    // Has only three significant digits, so the 15-digit limit keeps it exact down near the bottom
    // of the double range.
    p.Add("tiny", 1.25e-300);
    p.Add("stream", TMemoryStream(allBytes));
    p.Add("bytes", allBytes);
    p.Add("lines", lines);

    TDataParser q;
    q.setData(p.getData());
    // Comparing the described text shows the stored value strings survive setData unchanged, not
    // just the converted values.
    EXPECT_EQ(describe(q.values), describe(p.values));
    EXPECT_EQ(q.GetString("string"), QStringLiteral("Pfad?mit ? und €"));
    EXPECT_EQ(q.GetInt("int"), -2147483647 - 1);
    EXPECT_EQ(q.GetCardinal("car"), 4294967295u);
    EXPECT_EQ(q.GetInt64("int64"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(q.GetDateTime("datetime"), kAfternoon);
    EXPECT_EQ(q.GetDateTime("midnight"), kMidnight);
    EXPECT_EQ(q.GetDateTime("year 1950"), QDateTime(QDate(1950, 12, 31), QTime(23, 59, 59)));
    EXPECT_TRUE(q.GetBool("yes"));
    EXPECT_FALSE(q.GetBool("no"));
    // Exact equality holds because -1234.5678 has 8 significant digits, within the 15 the writer
    // keeps.
    EXPECT_EQ(q.GetDouble("double"), -1234.5678);
    EXPECT_EQ(q.GetDouble("tiny"), 1.25e-300);
    EXPECT_EQ(q.GetStream("stream")->bytes(), allBytes);
    EXPECT_EQ(q.GetBytes("bytes"), allBytes);
    EXPECT_EQ(*q.GetStringList("lines"), lines);
}

TEST(DataParser, DatesAndNumbersFollowTheUserLocale) {
    // A record written under one locale reads back under the same one.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::French, QLocale::France), QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        LocaleGuard guard(locale);
        TDataParser p;
        p.Add("d", kAfternoon);
        p.Add("x", 0.5);
        TDataParser q;
        // Writing and reading happen under the same locale; the record text carries no locale of
        // its own.
        q.setData(p.getData());
        EXPECT_EQ(q.GetDateTime("d"), kAfternoon);
        EXPECT_EQ(q.GetDouble("x"), 0.5);
    }
}

TEST_F(GermanLocale, DoubleSpecialValuesRoundTrip) {
    TDataParser p;
    p.Add("inf", std::numeric_limits<double>::infinity());
    p.Add("-inf", -std::numeric_limits<double>::infinity());
    p.Add("nan", std::numeric_limits<double>::quiet_NaN());
    TDataParser q;
    q.setData(p.getData());
    // All three special values are kept as attributes, none dropped while reading.
    EXPECT_EQ(q.values.size(), 3);
    EXPECT_EQ(q.GetDouble("inf"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(q.GetDouble("-inf"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(q.GetDouble("nan")));
}

TEST(DataParser, AddReplacesTheValueButKeepsTagAndPosition) {
    TDataParser p;
    p.Add("a", 5);
    p.Add("b", true);
    // The name exists, so only the value changes: "abc" is stored under the int tag and the
    // attribute stays first.
    p.Add("a", "abc");
    EXPECT_EQ(p.getData(), QByteArray("a:-:int:-:abc?b:-:bool:-:tttt?"));
    // "abc" is not readable as int, so Get gives monostate, GetInt 0 and GetString an empty
    // string.
    EXPECT_EQ(p.GetInt("a"), 0);
    EXPECT_EQ(p.GetString("a"), QString());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(p.Get("a")));
    // A later int value under the same name makes the attribute readable again.
    p.Add("a", 7);
    EXPECT_EQ(p.GetInt("a"), 7);
}

TEST(DataParser, NamesAreMatchedExactly) {
    TDataParser p;
    p.Add("Pfad", "x");
    p.Add("pfad", "y");
    p.Add("pfad ", "z");
    // Case and a trailing space make distinct names, so three attributes result.
    EXPECT_EQ(describe(p.values), "Pfad|string|x;pfad|string|y;pfad |string|z");
    EXPECT_EQ(p.GetString("PFAD"), QString());
    EXPECT_EQ(p.GetString("pfad"), QStringLiteral("y"));
}

TEST(DataParser, AddIfNotExistLeavesAnExistingAttributeAlone) {
    TDataParser p;
    p.Add("a", 1);
    // Once "a" exists, AddIfNotExist does nothing, whatever the type of the new value.
    p.AddIfNotExist("a", "text");
    p.AddIfNotExist("a", true);
    p.AddIfNotExist("a", qint64(2));
    // A new attribute gets the same escaping as Add: "x?y" is stored as "x-§%§-y" and reads back
    // with "?".
    p.AddIfNotExist("b", "x?y");
    p.AddIfNotExist("b", "other");
    p.AddIfNotExist("c", QByteArray("abcd"));
    p.AddIfNotExist("d", TStringList{"l"});
    p.AddIfNotExist("e", 2.5);
    EXPECT_EQ(describe(p.values),
              "a|int|1;b|string|x-§%§-y;c|bytes|YWJjZA==;d|stringlist|bA0K;e|double|2.5");
    EXPECT_EQ(p.GetString("b"), QStringLiteral("x?y"));
}

// Every getter of an absent name gives an empty or zero value instead of failing.
TEST(DataParser, GettersOfAnAbsentNameGiveEmptyValues) {
    TDataParser p;
    p.Add("other", 1);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(p.Get("missing")));
    EXPECT_EQ(p.GetString("missing"), QString());
    EXPECT_FALSE(p.GetBool("missing"));
    EXPECT_EQ(p.GetInt("missing"), 0);
    EXPECT_EQ(p.GetInt64("missing"), 0);
    EXPECT_EQ(p.GetCardinal("missing"), 0u);
    EXPECT_EQ(p.GetDouble("missing"), 0.0);
    EXPECT_FALSE(p.GetDateTime("missing").isValid());
    // GetStream and GetStringList still return an object here, an empty one, so dereferencing
    // needs no null check.
    EXPECT_EQ(p.GetStream("missing")->size(), 0);
    EXPECT_TRUE(p.GetStringList("missing")->isEmpty());
    EXPECT_TRUE(p.GetBytes("missing").isEmpty());
}

// Each GetStream call decodes the stored value into a new stream left positioned at its end.
TEST(DataParser, GetStreamIsANewStreamPositionedAtItsEnd) {
    TDataParser p;
    p.Add("s", TMemoryStream(QByteArray("hello")));
    auto first = p.GetStream("s");
    EXPECT_EQ(first->bytes(), QByteArray("hello"));
    // Position 5 is the length of "hello", the end of the stream.
    EXPECT_EQ(first->position(), 5);
    // A stream of its own: moving and writing it changes neither the record
    // nor the next stream.
    first->setPosition(0);
    // Overwrites the first byte of this copy only.
    first->write("J", 1);
    const auto second = p.GetStream("s");
    EXPECT_EQ(second->bytes(), QByteArray("hello"));
    EXPECT_EQ(second->position(), 5);
}

// Get reads a stored value by its tag; the typed getters convert the result.
TEST_F(GermanLocale, ReadingValuesByTag) {
    TDataParser p;
    // Covers the integer and car tags, and values that do not fit their tag: upper-case bool, a
    // point as the decimal separator under German, an ISO date and trailing text after a number.
    p.setData(
        cp("s:-:string:-:42?i:-:int:-:-7?g:-:integer:-:12?c:-:car:-:7?"
           "cbig:-:car:-:4000000000?cneg:-:car:-:-1?l:-:int64:-:8589934592?"
           "bt:-:bool:-:tttt?bf:-:bool:-:ffff?bx:-:bool:-:TTTT?d:-:double:-:1,5?"
           "dbad:-:double:-:1.5?dt:-:datetime:-:05.03.2024 14:07:09?"
           "dtbad:-:datetime:-:2024-03-05?ibad:-:int:-:12x?by:-:bytes:-:YWJj?sj:-:string:-:ja?"));
    ASSERT_EQ(p.values.size(), 17);

    EXPECT_EQ(p.Get("s"), TDataValue(QStringLiteral("42")));
    EXPECT_EQ(p.Get("i"), TDataValue(qint32(-7)));
    EXPECT_EQ(p.Get("g"), TDataValue(qint32(12)));
    // A car value that fits a qint32 comes back as qint32; 4000000000 does not fit and comes back
    // as qint64.
    EXPECT_EQ(p.Get("c"), TDataValue(qint32(7)));
    EXPECT_EQ(p.Get("cbig"), TDataValue(qint64(4000000000)));
    EXPECT_EQ(p.Get("l"), TDataValue(qint64(8589934592)));
    EXPECT_EQ(p.Get("bt"), TDataValue(true));
    EXPECT_EQ(p.Get("bf"), TDataValue(false));
    EXPECT_EQ(p.Get("d"), TDataValue(1.5));
    EXPECT_EQ(p.Get("dt"), TDataValue(kAfternoon));
    // Get returns a bytes value as its stored base64 text; only GetBytes decodes it.
    EXPECT_EQ(p.Get("by"), TDataValue(QStringLiteral("YWJj")));
    for (const char* unreadable : {"bx", "dbad", "dtbad", "ibad"}) {
        SCOPED_TRACE(unreadable);
        // A value its tag cannot read gives monostate from Get and an empty string from GetString.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(p.Get(unreadable)));
        EXPECT_EQ(p.GetString(unreadable), QString());
    }

    // Conversions of the typed getters.
    EXPECT_EQ(p.GetInt("s"), 42);
    EXPECT_EQ(p.GetDouble("s"), 42.0);
    EXPECT_EQ(p.GetCardinal("cbig"), 4000000000u);
    // 4000000000 exceeds the qint32 range, so GetInt gives 0 while GetInt64 and GetCardinal keep
    // it.
    EXPECT_EQ(p.GetInt("cbig"), 0); // out of range
    EXPECT_EQ(p.GetInt64("cbig"), 4000000000);
    // -1 stored under car reads as 0 through GetCardinal but as -1 through GetInt.
    EXPECT_EQ(p.GetCardinal("cneg"), 0u);
    EXPECT_EQ(p.GetInt("cneg"), -1);
    EXPECT_EQ(p.GetInt("l"), 0);
    EXPECT_EQ(p.GetDouble("i"), -7.0);
    EXPECT_EQ(p.GetInt("d"), 2); // rounded half to even
    EXPECT_FALSE(p.GetBool("bx"));
    // In these cases the number 42 and -7 read as true and the text "ja" as false.
    EXPECT_TRUE(p.GetBool("s"));
    EXPECT_FALSE(p.GetBool("sj"));
    EXPECT_TRUE(p.GetBool("i"));
    EXPECT_EQ(p.GetInt("dt"), 0);
    EXPECT_EQ(p.GetDateTime("s"), QDateTime());
    // A bool is shown as "True"; a double and a datetime keep the German form they were stored in.
    EXPECT_EQ(p.GetString("bt"), QStringLiteral("True"));
    EXPECT_EQ(p.GetString("d"), QStringLiteral("1,5"));
    EXPECT_EQ(p.GetString("dt"), QStringLiteral("05.03.2024 14:07:09"));
    EXPECT_EQ(p.GetBytes("by"), QByteArray("abc"));
}

TEST(DataParser, EscapedQuestionMarks) {
    TDataParser p;
    // Each "?" is escaped on writing, so the doubled one at the end survives the round trip.
    p.Add("q", "wo?hin??");
    // The escape sequence already in a value is not protected, so it reads back as "?".
    p.Add("e", "schon -§%§- drin");
    TDataParser q;
    q.setData(p.getData());
    EXPECT_EQ(q.GetString("q"), QStringLiteral("wo?hin??"));
    EXPECT_EQ(q.GetString("e"), QStringLiteral("schon ? drin"));
}

// Reading record texts: each case gives the attributes that result.
TEST(DataParser, SetDataCases) {
    // Elements end at "?" outside quotes and split at the tag found in them. The time tag is
    // dropped, tags are found case-sensitively and removed ignoring case, and a repeated name
    // keeps its first tag and takes its last value. Text with no tag yields nothing, and a quoted
    // element may hold "?" and doubled quotes.
    const struct {
        const char* what;
        const char* record; // UTF-8 here, converted to the code page
        const char* attributes;
    } cases[] = {
        {"empty text", "", ""},
        {"well-formed", "a:-:bool:-:tttt?b:-:string:-:x y?", "a|bool|tttt;b|string|x y"},
        {"no final ?", "a:-:bool:-:tttt?b:-:int:-:3", "a|bool|tttt;b|int|3"},
        {"tagless text after the last ?", "a:-:bool:-:tttt?junk", "a|bool|tttt"},
        {"time is dropped, the rest kept in order", "a:-:int:-:1?t:-:time:-:12:00:00?b:-:int:-:2?",
         "a|int|1;b|int|2"},
        {"no name", ":-:bool:-:tttt?", "|bool|tttt"},
        {"names differing in case", "N:-:int:-:1?n:-:int:-:2?", "N|int|1;n|int|2"},
        {"a repeated name keeps its first tag and takes the last value",
         "a:-:int:-:1?b:-:int:-:2?a:-:bool:-:tttt?", "a|int|tttt;b|int|2"},
        {"tags are found case-sensitively", "a:-:BOOL:-:tttt?b:-:Int:-:1?", ""},
        {"but removed ignoring case", "a:-:bool:-:x:-:BOOL:-:y?", "a|bool|xy"},
        {"every tag in the element counts, in tag order", "a:-:bool:-:x:-:string:-:y?",
         "a|string|x:-:string:-:y"},
        {"int is not int64 or integer", "a:-:int64:-:5?b:-:integer:-:6?", "a|int64|5;b|integer|6"},
        {"spaces and line breaks belong to the elements", " a:-:int:-:1 ?\r\nb:-:int:-:2?",
         " a|int|1 ;\r\nb|int|2"},
        {"separator without a tag", "a:-:b?:-:?:-::-:?", ""},
        {"name with :-: inside the value", "a:-:string:-:x:-:y?", "a|string|x:-:y"},
        {"quoted element hides ?", "\"n?1:-:string:-:v\"?m:-:bool:-:tttt?",
         "n?1|string|v;m|bool|tttt"},
        {"doubled quotes", "\"say \"\"hi\"\":-:string:-:x\"?", "say \"hi\"|string|x"},
        {"unterminated quote runs to the end", "\"n:-:string:-:a?b?c", "n|string|a?b?c"},
        {"text after the closing quote is an element of its own", "\"x:-:int:-:1\"y:-:bool:-:tttt?",
         "x|int|1;y|bool|tttt"},
        {"quote inside an element is plain text", "a\":-:string:-:b\"?", "a\"|string|b\""},
        {"code page characters", "ä€:-:string:-:§?", "ä€|string|§"},
    };
    // setData replaces every earlier attribute, so the "previous" one must never appear in the
    // result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDataParser p;
        p.Add("previous", true); // replaced by what the text describes
        p.setData(cp(c.record));
        EXPECT_EQ(describe(p.values), QString::fromUtf8(c.attributes).toStdString());
    }
}

// Attributes read from quoted elements can hold what a bare element cannot;
// written back bare they would split into other attributes (a value holding
// "?busethispath:-:bool:-:ffff" would set "busethispath" at the next save).
// Written quoted, each reads back as one attribute of its name.
TEST(DataParser, AttributesReadFromQuotedElementsAreWrittenBackAsRead) {
    // Raw bytes are read as given; they are not converted with cp().
    const struct {
        const char* what;
        QByteArray record;
    } cases[] = {
        {"value holding ? and other elements (found by fuzzing)",
         QByteArray::fromHex(
             "22692e66697873776f7264733a2d3a626f6f6c3a2d3a3f6275736574686973706174683a"
             "2d3a626f6f6c3a2d3a666666663f75736574686973706174683a2d3a737472696e673a2d"
             "3a433a5c446174656ea4ab8da1736f722d65ff1861737377786536000000")},
        {"name holding ?", "\"x?usetemp:-:bool:-:tttt\"?"},
        {"name beginning with a quote", "\"\"\"q:-:string:-:a\"?b:-:int:-:1?"},
        {"value holding quotes and ?", "\"n:-:string:-:\"\"?\"\"\"?m:-:bool:-:ffff?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDataParser read;
        read.setData(c.record);
        ASSERT_FALSE(read.values.isEmpty());
        TDataParser again;
        // Writing what was read and reading it again must give the same names, so no value or name
        // split into extra attributes.
        again.setData(read.getData());
        const auto names = [](const TValues& values) {
            QStringList out;
            for (const TAttribute& a : values)
                out << a.name;
            return out;
        };
        EXPECT_EQ(names(again.values), names(read.values));
    }
}

TEST(DataParser, EmptyRecordAndReset) {
    TDataParser p(QStringLiteral("Kopf"));
    // No attributes means empty text, not a lone "?".
    EXPECT_EQ(p.getData(), QByteArray());
    p.Add("a", 1);
    p.Add("b", "x");
    // reset clears the attributes only; the headline stays.
    p.reset();
    EXPECT_TRUE(p.values.isEmpty());
    EXPECT_EQ(p.getData(), QByteArray());
    EXPECT_EQ(p.headline, QStringLiteral("Kopf")); // not part of the record text
    p.Add("a", 2);
    EXPECT_EQ(p.getData(), QByteArray("a:-:int:-:2?"));
}

TEST(DataParser, UnrepresentableCharactersBecomeQuestionMarks) {
    TDataParser p;
    p.Add("a", "Łódź");
    // Ł and ź have no code-page character and become "?" after escaping, so they appear bare
    // rather than as "-§%§-": "Łódź" gives "?ód?" and the closing "?" follows.
    EXPECT_EQ(p.getData(), cp("a:-:string:-:?ód??"));
}

// Malformed record texts are read as far as they hold attributes, and what
// is read keeps the record's invariants: unique names, only known tags.
TEST(DataParser, MalformedRecordsAreReadAsFarAsTheyGo) {
    // The tags a read record may hold; time is absent because setData drops it.
    const QSet<QString> tags = {"string", "stringlist", "bool",   "int",    "car",  "integer",
                                "int64",  "datetime",   "double", "stream", "bytes"};
    // A name must not occur twice, and each tag must be one of the known ones.
    const auto keepsInvariants = [&tags](const TDataParser& p) {
        QSet<QString> names;
        for (const TAttribute& a : p.values) {
            EXPECT_FALSE(names.contains(a.name)) << a.name.toStdString();
            names.insert(a.name);
            EXPECT_TRUE(tags.contains(a.ttype)) << a.ttype.toStdString();
        }
    };

    // What is read, as describe() shows it.
    const struct {
        // Inputs range from lone separators and quotes to 5,000,000-byte runs, which must be read
        // in full without giving attributes.
        QByteArray input;
        std::string read;
    } cases[] = {
        {":-:", ""},
        {"?", ""},
        {"??", ""},
        {"\"", ""},
        {"\"\"\"", ""},
        {":-:?:-:", ""},
        {":-::-:bool:-::-:", "|bool|:-::-:"},
        {":-:bool:-:", "|bool|"},
        {"a:-:bool:-:", "a|bool|"},
        {"\"?\"?\"", ""},
        {"\"a:-:int:-:1?\"b:-:int:-:2", "a|int|1?;b|int|2"},
        {QByteArray(3, '\0') + "a:-:int:-:1?", std::string(3, '\0') + "a|int|1"},
        {"x:-:time:-:10:00?y:-:int:-:2?garbage", "y|int|2"},
        {QByteArray(5'000'000, '?'), ""},
        {QByteArray(5'000'000, ':'), ""},
        {"\"" + QByteArray(5'000'000, 'x'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.left(40).toStdString());
        TDataParser p;
        // The attribute is replaced by what is read, so a result without attributes shows that
        // setData cleared the earlier content.
        p.Add("before", 1); // replaced by what is read
        p.setData(c.input);
        EXPECT_EQ(describe(p.values), c.read);
        keepsInvariants(p);
    }

    // Noise made of the record's own pieces: names met again, several tags in
    // one element, quotes, separators inside values.
    const char* const pieces[] = {"a",          "b",         "?",
                                  "\"",         ":-:",       "bool",
                                  ":-:bool:-:", ":-:int:-:", ":-:string:-:",
                                  "tttt",       "\r\n",      "\x80\x81",
                                  ":-:time:-:", "-",         "1"};
    // 100000 pieces drawn at random make a long mixed record with repeated names, stacked tags and
    // unbalanced quotes.
    QByteArray noise;
    // A fixed seed gives the same noise on every run, so a failure can be reproduced.
    quint32 seed = 12345;
    for (int i = 0; i < 100000; ++i) {
        // A 32-bit linear congruential step; unsigned overflow wraps modulo 2^32.
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat with short
        // periods.
        noise.append(pieces[(seed >> 16) % std::size(pieces)]);
    }
    TDataParser p;
    p.setData(noise);
    EXPECT_FALSE(p.values.isEmpty());
    keepsInvariants(p);
    TDataParser again;
    // Reading what was written from the noise must keep the invariants too.
    again.setData(p.getData());
    keepsInvariants(again);
}

TEST(DataParser, LongRecordIsReadInFull) {
    // Enough attributes that a lookup or read costing time per attribute would show up as a slow
    // test.
    constexpr int count = 200000;
    QByteArray record;
    for (int i = 0; i < count; ++i)
        record += "n" + QByteArray::number(i) + ":-:int:-:" + QByteArray::number(i) + "?";
    TDataParser p;
    p.setData(record);
    ASSERT_EQ(p.values.size(), count);
    EXPECT_EQ(p.GetInt("n199999"), 199999);
    // Each attribute is already in written form, so the written text must equal the input byte for
    // byte.
    EXPECT_EQ(p.getData(), record);
}
