/*
 * Keeps a settings record as an ordered list of attributes, each holding a name, its value written
 * as text and a type tag, and turns that list into bytes and back. The Add overloads write a value
 * as text and hand it to store, which keeps the first tag a name was given. getData joins the
 * attributes into "?"-separated elements of the form name:-:tag:-:value in the code page, and
 * setData splits such bytes back with splitElements and the tag markers. The getters go through
 * Get, which reads the stored text by its tag, and then convert the result to their own type. No
 * member lets an error out: a failure leaves an empty record or gives zero, false or an empty
 * value.
 */
#include "persist/settingsRecord.h"

#include "persist/base64.h"
#include "persist/codePage.h"
#include "persist/streamUnit.h"
#include "persist/textFile.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString kSeparator = QStringLiteral(":-:");
const QString kQuestionMark = QStringLiteral("?");
// Stands in for a "?" inside a string value, because a bare "?" separates the elements of the
// record text; Add puts it in and GetString turns it back.
const QString kEscapedQuestionMark = QStringLiteral("-§%§-");
// The only two texts that a bool-tagged value reads back from; anything else under that tag reads
// as no value.
const QString kTrue = QStringLiteral("tttt");
const QString kFalse = QStringLiteral("ffff");

namespace tag {
const QString string = QStringLiteral("string");
const QString stringlist = QStringLiteral("stringlist");
const QString boolean = QStringLiteral("bool");
const QString int32 = QStringLiteral("int");
const QString cardinal = QStringLiteral("car");
const QString integer = QStringLiteral("integer");
const QString int64 = QStringLiteral("int64");
const QString datetime = QStringLiteral("datetime");
const QString time = QStringLiteral("time");
const QString dbl = QStringLiteral("double");
const QString stream = QStringLiteral("stream");
const QString bytes = QStringLiteral("bytes");
} // namespace tag

// The tags a record text is searched for, in this order, each with its
// marker ":-:" tag ":-:". "time" is not among them: such attributes are
// written but not read back.
struct ReadTag {
    explicit ReadTag(const QString& t) : ttype(t), marker(kSeparator + t + kSeparator) {}
    QString ttype;
    QString marker;
};
// setData tries every marker, in this order, on each element. When an element holds two markers,
// the tag that comes earlier here names a new attribute, and the value kept is the one left by the
// later marker, with only that marker removed.
const ReadTag kReadTags[] = {
    ReadTag(tag::string),   ReadTag(tag::stringlist), ReadTag(tag::boolean), ReadTag(tag::int32),
    ReadTag(tag::cardinal), ReadTag(tag::integer),    ReadTag(tag::int64),   ReadTag(tag::datetime),
    ReadTag(tag::dbl),      ReadTag(tag::stream),     ReadTag(tag::bytes),
};

// Runs f and swallows whatever it throws: the record never reports errors.
template <typename F> void guarded(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

// --- Regional formats ------------------------------------------------------

// The user's short date format with the year always in four digits, so that
// a date reads back as the same year (a two-digit year would be taken as
// 19xx on reading).
QString regionalDateFormat() {
    // Compiled once; it matches a run of exactly two y, so "dd.MM.yy" becomes "dd.MM.yyyy" while
    // "yyyy" stays as it is.
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    return QLocale().dateFormat(QLocale::ShortFormat).replace(twoDigitYear, QStringLiteral("yyyy"));
}

// The user's long time format without the time-zone name: a date-time here
// carries no zone, and zone names do not parse back reliably.
QString regionalTimeFormat() {
    // A run of t that is not next to a letter or an apostrophe is the zone. It and the spaces
    // around it become one space, which trimmed cuts off when it ends the format, so "HH:mm:ss t"
    // becomes "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*(?<![A-Za-z'])t+(?![A-Za-z'])\\s*"));
    return QLocale().timeFormat(QLocale::LongFormat).replace(zone, QStringLiteral(" ")).trimmed();
}

QString writtenTime(const QTime& value) {
    return value.isValid() ? QLocale().toString(value, regionalTimeFormat()) : QString();
}

// Date, a space and time; only the date at exactly midnight.
QString writtenDateTime(const QDateTime& value) {
    if (!value.isValid())
        return {};
    // Midnight is left out so that a plain date reads back through the date-only path of
    // parseDateTime, which gives midnight again.
    QString out = QLocale().toString(value.date(), regionalDateFormat());
    if (value.time() != QTime(0, 0))
        out += QLatin1Char(' ') + writtenTime(value.time());
    return out;
}

std::optional<QDateTime> parseDateTime(const QString& text) {
    const QLocale locale;
    const QString trimmed = text.trimmed();
    const QString dateFormat = regionalDateFormat();
    // The full written form is tried first; a text without a time fails here and falls through to
    // the date alone below, which is read as midnight.
    QDateTime value =
        locale.toDateTime(trimmed, dateFormat + QLatin1Char(' ') + regionalTimeFormat());
    if (value.isValid())
        return value;
    const QDate date = locale.toDate(trimmed, dateFormat);
    if (date.isValid())
        return QDateTime(date, QTime(0, 0));
    return std::nullopt;
}

// General format, up to 15 significant digits, regional decimal separator,
// no digit grouping.
QString writtenDouble(double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // 'g' with 15 digits writes 0.1 as "0.1" rather than as its full binary expansion, and a
    // locale with a decimal comma writes "0,1".
    return locale.toString(value, 'g', 15);
}

std::optional<double> parseDouble(const QString& text) {
    QLocale locale;
    // A grouped text is refused rather than read, since writtenDouble never writes group
    // separators.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// --- Reading a value by its tag --------------------------------------------

TDataValue readValue(const QString& value, const QString& ttype) {
    bool ok = false;
    // These tags keep their written text, so stream, bytes and string-list values stay base64
    // here; their own getters decode the stored text directly.
    if (ttype == tag::string || ttype == tag::stream || ttype == tag::bytes ||
        ttype == tag::stringlist)
        return value;
    if (ttype == tag::int32 || ttype == tag::integer) {
        // Under int and integer only the 32-bit range reads, so "3000000000" gives no value.
        const qint32 v = value.toInt(&ok);
        return ok ? TDataValue(v) : TDataValue();
    }
    if (ttype == tag::cardinal) {
        // The 32-bit reading, extended to the whole unsigned range.
        if (const qint32 v = value.toInt(&ok); ok)
            return v;
        // A text that fits qint32, negatives included, came back above as qint32; only a larger
        // one, such as 4294967295, reaches this line and comes back as qint64.
        const quint32 u = value.toUInt(&ok);
        return ok ? TDataValue(qint64(u)) : TDataValue();
    }
    if (ttype == tag::int64) {
        const qint64 v = value.toLongLong(&ok);
        return ok ? TDataValue(v) : TDataValue();
    }
    if (ttype == tag::boolean) {
        if (value == kTrue)
            return true;
        if (value == kFalse)
            return false;
        return {};
    }
    if (ttype == tag::datetime) {
        const auto v = parseDateTime(value);
        return v ? TDataValue(*v) : TDataValue();
    }
    if (ttype == tag::dbl) {
        const auto v = parseDouble(value);
        return v ? TDataValue(*v) : TDataValue();
    }
    return {};
}

// --- Converting a read value to the getters' types -------------------------

template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
// Spelled out for compilers without deduction for aggregates.
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

QString textOf(const TDataValue& v) {
    return std::visit(
        Overloaded{
            [](std::monostate) { return QString(); },
            [](const QString& s) { return s; },
            [](qint32 i) { return QString::number(i); },
            [](qint64 i) { return QString::number(i); },
            [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); },
            [](const QDateTime& d) { return writtenDateTime(d); },
            [](double d) { return writtenDouble(d); },
        },
        v);
}

std::optional<qint64> int64Of(const TDataValue& v) {
    return std::visit(Overloaded{
                          [](std::monostate) -> std::optional<qint64> { return std::nullopt; },
                          [](const QString& s) -> std::optional<qint64> {
                              bool ok = false;
                              const qint64 i = s.trimmed().toLongLong(&ok);
                              return ok ? std::optional<qint64>(i) : std::nullopt;
                          },
                          [](qint32 i) -> std::optional<qint64> { return i; },
                          [](qint64 i) -> std::optional<qint64> { return i; },
                          [](bool b) -> std::optional<qint64> { return b ? 1 : 0; },
                          [](const QDateTime&) -> std::optional<qint64> { return std::nullopt; },
                          [](double d) -> std::optional<qint64> {
                              // Rounded half to even; out of range does not convert.
                              const double r = std::nearbyint(d);
                              // The test is written negated so that NaN, which fails every
                              // comparison, also gives no value; 2.5 rounds to 2, and 1e19 is out
                              // of range.
                              if (!(r >= -0x1p63 && r < 0x1p63))
                                  return std::nullopt;
                              return qint64(r);
                          },
                      },
                      v);
}

std::optional<double> doubleOf(const TDataValue& v) {
    return std::visit(Overloaded{
                          [](std::monostate) -> std::optional<double> { return std::nullopt; },
                          [](const QString& s) { return parseDouble(s); },
                          [](qint32 i) -> std::optional<double> { return double(i); },
                          [](qint64 i) -> std::optional<double> { return double(i); },
                          [](bool b) -> std::optional<double> { return b ? 1.0 : 0.0; },
                          [](const QDateTime&) -> std::optional<double> { return std::nullopt; },
                          [](double d) -> std::optional<double> { return d; },
                      },
                      v);
}

std::optional<bool> boolOf(const TDataValue& v) {
    // The cases are tried in this order. A double is true for any nonzero value, so 0.4 gives true
    // rather than rounding to 0. A numeric string such as "5" falls through to int64Of and gives
    // true, and a date gives no value.
    if (const bool* b = std::get_if<bool>(&v))
        return *b;
    if (const QString* s = std::get_if<QString>(&v)) {
        const QString t = s->trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (std::holds_alternative<double>(v))
        return std::get<double>(v) != 0.0;
    if (const auto i = int64Of(v))
        return *i != 0;
    return std::nullopt;
}

// --- Splitting a record text -----------------------------------------------

// The elements between the "?" separators. An element that begins with a
// double quote runs to the next single double quote (a doubled one stands
// for one), or to the end of the text; what follows the closing quote up to
// the next "?" is an element of its own. A "?" at the very end yields one
// more, empty element.
QStringList splitElements(const QString& text) {
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // For a?"b?c"? the loop yields "a", then "b?c" from the quoted element, then an empty element
    // for the final "?".
    while (i < n) {
        if (text.at(i) == u'"') {
            QString element;
            ++i;
            while (i < n) {
                const qsizetype quote = text.indexOf(u'"', i);
                if (quote < 0) {
                    element += QStringView(text).sliced(i);
                    i = n;
                    break;
                }
                element += QStringView(text).sliced(i, quote - i);
                // A doubled quote inside a quoted element stands for one quote, and the scan goes
                // on past both, so "x""y" reads as x"y.
                if (quote + 1 < n && text.at(quote + 1) == u'"') {
                    element += u'"';
                    i = quote + 2;
                } else {
                    i = quote + 1;
                    break;
                }
            }
            out.append(element);
        } else {
            qsizetype end = text.indexOf(u'?', i);
            if (end < 0)
                end = n;
            out.append(text.mid(i, end - i));
            i = end;
        }
        if (i < n && text.at(i) == u'?') {
            if (i + 1 == n)
                out.append(QString());
            ++i;
        }
    }
    return out;
}

} // namespace

TDataParser::TDataParser(const QString& headline) : headline(headline) {}

const TAttribute* TDataParser::find(const QString& attributename) const {
    for (const TAttribute& a : values)
        if (a.name == attributename)
            return &a;
    return nullptr;
}

// An existing name keeps its first tag and gets only the new text: Add("n", 5) followed by
// Add("n", "x") leaves tag int with value "x", which Get then reads as no value, so GetString
// gives an empty text.
void TDataParser::store(const QString& attributename, const QString& written, const QString& tag) {
    for (TAttribute& a : values) {
        if (a.name == attributename) {
            a.value = written;
            return;
        }
    }
    values.append(TAttribute{attributename, written, tag.trimmed().toLower()});
}

// --- Add ---------------------------------------------------------------------

void TDataParser::Add(const QString& attributename, const QString& value) {
    guarded([&] {
        // The value is escaped so that it never holds a separator; the name is not escaped, and
        // getData covers that case by quoting the element.
        store(attributename, QString(value).replace(kQuestionMark, kEscapedQuestionMark),
              tag::string);
    });
}
void TDataParser::Add(const QString& attributename, const char* value) {
    guarded([&] { Add(attributename, QString::fromUtf8(value)); });
}
void TDataParser::Add(const QString& attributename, qint32 value) {
    guarded([&] { store(attributename, QString::number(value), tag::int32); });
}
void TDataParser::Add(const QString& attributename, quint32 value) {
    guarded([&] { store(attributename, QString::number(value), tag::cardinal); });
}
void TDataParser::Add(const QString& attributename, qint64 value) {
    guarded([&] { store(attributename, QString::number(value), tag::int64); });
}
void TDataParser::Add(const QString& attributename, const QDateTime& value) {
    guarded([&] { store(attributename, writtenDateTime(value), tag::datetime); });
}
void TDataParser::Add(const QString& attributename, bool value) {
    guarded([&] { store(attributename, value ? kTrue : kFalse, tag::boolean); });
}
void TDataParser::Add(const QString& attributename, double value) {
    guarded([&] { store(attributename, writtenDouble(value), tag::dbl); });
}
void TDataParser::Add(const QString& attributename, const QTime& value) {
    guarded([&] { store(attributename, writtenTime(value), tag::time); });
}
void TDataParser::Add(const QString& attributename, const TMemoryStream& value) {
    guarded([&] { store(attributename, base64Encode(value.bytes()), tag::stream); });
}
void TDataParser::Add(const QString& attributename, const QByteArray& value) {
    guarded([&] { store(attributename, base64Encode(value), tag::bytes); });
}
void TDataParser::Add(const QString& attributename, const TStringList& value) {
    // The lines are joined into one text by linesToText and then encoded as base64, so line breaks
    // and "?" inside them never reach the record text.
    guarded([&] { store(attributename, base64Encode(linesToText(value)), tag::stringlist); });
}

// --- Getters -----------------------------------------------------------------

TDataValue TDataParser::Get(const QString& attributename) const {
    // A name that is not found, or whose text does not read under its tag, comes back as the empty
    // alternative, which every converter below turns into its default.
    try {
        if (const TAttribute* a = find(attributename))
            return readValue(a->value, a->ttype);
    } catch (...) {
    }
    return {};
}

QString TDataParser::GetString(const QString& attributename) const {
    try {
        // A bool comes back as "True" or "False" and a number in its written form; the escape is
        // undone for every kind of value, not only for strings.
        return textOf(Get(attributename)).replace(kEscapedQuestionMark, kQuestionMark);
    } catch (...) {
        return {};
    }
}

qint32 TDataParser::GetInt(const QString& attributename) const {
    try {
        const auto v = int64Of(Get(attributename));
        // A value outside the 32-bit range gives 0 rather than a wrapped value, so a stored
        // 3000000000 under int64 reads as 0 here.
        if (v && *v >= std::numeric_limits<qint32>::min() &&
            *v <= std::numeric_limits<qint32>::max())
            return qint32(*v);
    } catch (...) {
    }
    return 0;
}

qint64 TDataParser::GetInt64(const QString& attributename) const {
    try {
        return int64Of(Get(attributename)).value_or(0);
    } catch (...) {
        return 0;
    }
}

quint32 TDataParser::GetCardinal(const QString& attributename) const {
    try {
        const auto v = int64Of(Get(attributename));
        // Negative values give 0, as do values above 4294967295; -1 is not taken as 4294967295.
        if (v && *v >= 0 && *v <= std::numeric_limits<quint32>::max())
            return quint32(*v);
    } catch (...) {
    }
    return 0;
}

bool TDataParser::GetBool(const QString& attributename) const {
    try {
        return boolOf(Get(attributename)).value_or(false);
    } catch (...) {
        return false;
    }
}

double TDataParser::GetDouble(const QString& attributename) const {
    try {
        return doubleOf(Get(attributename)).value_or(0.0);
    } catch (...) {
        return 0.0;
    }
}

QDateTime TDataParser::GetDateTime(const QString& attributename) const {
    try {
        const TDataValue v = Get(attributename);
        // A date-tagged value is already parsed; a string-tagged one is parsed here with the same
        // regional formats.
        if (const QDateTime* d = std::get_if<QDateTime>(&v))
            return *d;
        if (const QString* s = std::get_if<QString>(&v))
            return parseDateTime(*s).value_or(QDateTime());
    } catch (...) {
    }
    return {};
}

std::unique_ptr<TMemoryStream> TDataParser::GetStream(const QString& attributename) const {
    try {
        QByteArray bytes;
        if (const TAttribute* a = find(attributename))
            bytes = base64Decode(a->value);
        auto stream = std::make_unique<TMemoryStream>(std::move(bytes));
        // The stream is handed back with its position at its end, after the decoded bytes.
        stream->setPosition(stream->size());
        return stream;
    } catch (...) {
        return std::make_unique<TMemoryStream>();
    }
}

std::unique_ptr<TStringList> TDataParser::GetStringList(const QString& attributename) const {
    try {
        const TAttribute* a = find(attributename);
        return std::make_unique<TStringList>(a ? textToLines(base64Decode(a->value))
                                               : TStringList());
    } catch (...) {
        return std::make_unique<TStringList>();
    }
}

QByteArray TDataParser::GetBytes(const QString& attributename) const {
    try {
        if (const TAttribute* a = find(attributename))
            return base64Decode(a->value);
    } catch (...) {
    }
    return {};
}

// --- Record text ---------------------------------------------------------------

QByteArray TDataParser::getData() const {
    try {
        QString text;
        for (const TAttribute& a : values) {
            // Each attribute becomes name, marker, tag, marker, value, so "w" with int 42 gives
            // w:-:int:-:42; every element, the last one included, is followed by "?".
            const QString element = a.name + kSeparator + a.ttype + kSeparator + a.value;
            // An element read from a quoted one may hold "?" or begin with a
            // quote; written bare it would read back as other attributes.
            if (element.contains(kQuestionMark) || element.startsWith(u'"'))
                text += u'"' + QString(element).replace(u'"', QStringLiteral("\"\"")) + u'"';
            else
                text += element;
            text += kQuestionMark;
        }
        // The text becomes one byte per character in the system code page; an empty record gives
        // empty bytes.
        return toCodePage(text);
    } catch (...) {
        return {};
    }
}

void TDataParser::setData(const QByteArray& data) {
    guarded([&] {
        // The list is cleared first, so a record that fails partway through keeps only what was
        // read before the failure.
        values.clear();
        // Names seen so far, so that a long record is read in linear time.
        QHash<QString, qsizetype> index;
        auto put = [&](const QString& name, const QString& value, const QString& ttype) {
            const auto it = index.constFind(name);
            // A repeated name keeps its first position and tag, and its value is the last one
            // read.
            if (it != index.constEnd()) {
                values[*it].value = value;
            } else {
                index.insert(name, values.size());
                values.append(TAttribute{name, value, ttype});
            }
        };
        for (const QString& element : splitElements(fromCodePage(data))) {
            // Everything before the first marker is the name: "w:-:int:-:42" gives the name "w"
            // and the rest ":-:int:-:42", from which the int marker is removed to leave "42". The
            // empty element after the last "?" has no marker and is skipped.
            const qsizetype p = element.indexOf(kSeparator);
            if (p < 0)
                continue; // no marker, no tag
            const QString name = element.left(p);
            const QString rest = element.mid(p);
            // Every tag found counts: the first one found gives a new
            // attribute its tag, each later one replaces the value.
            for (const ReadTag& t : kReadTags) {
                if (rest.contains(t.marker, Qt::CaseSensitive))
                    put(name, QString(rest).remove(t.marker, Qt::CaseInsensitive), t.ttype);
            }
        }
    });
}

void TDataParser::reset() {
    // Empties the list, so the next getData gives empty bytes.
    guarded([&] { values.clear(); });
}
