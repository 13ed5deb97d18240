// TDataParser: a small record of named, typed values (attributes) and its
// one-line record text, in which the program keeps its settings.
//
// Record text: for every attribute, in order, name ":-:" tag ":-:" value "?",
// in the system's 8-bit code page; nothing else (no header, no line break).
// A value is kept in its written form: text with every "?" replaced by
// "-§%§-", numbers in decimal, booleans as "tttt"/"ffff", date-times and
// doubles in the user's regional formats (QLocale()), byte data in base64.
// A date-time is its short date (year always in four digits), a space and
// its long time (without a zone name), or only the date at exactly
// midnight; it is read back as local time. A double has up to 15
// significant digits and no digit grouping.
// Names are matched exactly (letter case counts) and are unique.
//
// No operation reports an error: each one catches every failure itself; a
// failed add leaves the record as it was, a failed read keeps what was read
// before the failure, and a getter falls back to its empty value.
#pragma once

#include "persist/stringList.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <memory>
#include <type_traits>
#include <variant>

class TMemoryStream;

struct TAttribute {
    QString name;
    QString value; // the written form
    QString ttype; // the tag, lower case
};

using TValues = QList<TAttribute>;

// A value read back from the record: nothing, a text, a 32-bit or 64-bit
// integer, a boolean, a date-time or a double.
using TDataValue = std::variant<std::monostate, QString, qint32, qint64, bool, QDateTime, double>;

class TDataParser {
public:
    explicit TDataParser(const QString& headline = {});
    virtual ~TDataParser() = default;

    // Adds the attribute, or replaces the value of the attribute with exactly
    // this name (keeping its tag).
    void Add(const QString& attributename, const QString& value);
    void Add(const QString& attributename, const char* value); // text, not bool
    void Add(const QString& attributename, qint32 value);
    void Add(const QString& attributename, quint32 value);
    void Add(const QString& attributename, qint64 value);
    void Add(const QString& attributename, const QDateTime& value);
    void Add(const QString& attributename, bool value);
    void Add(const QString& attributename, double value);
    void Add(const QString& attributename, const QTime& value);
    void Add(const QString& attributename, const TMemoryStream& value); // whole content
    void Add(const QString& attributename, const QByteArray& value);
    void Add(const QString& attributename, const TStringList& value);
    // A pointer would silently become a bool: refuse it at compile time.
    template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>) void Add(const QString&, T*) = delete;

    // Adds the attribute only when no attribute has exactly this name; takes
    // what Add takes (a pointer other than a text is refused there too).
    // The written form is produced only for a new name.
    // (Self defers the check to the call, where this class is complete.)
    template <typename T, typename Self = TDataParser>
    requires requires(Self& p, const QString& name, const T& value) { p.Add(name, value); }
    void AddIfNotExist(const QString& attributename, const T& value) {
        if (!find(attributename))
            Add(attributename, value);
    }

    // The attribute read by its tag: "string", "stream", "bytes" and
    // "stringlist" give the stored text, "int"/"integer" a qint32, "car" a
    // qint32 (a qint64 above 2147483647), "int64" a qint64, "bool" true for
    // exactly "tttt" and false for exactly "ffff", "datetime" and "double"
    // the regional parse. Nothing when the name is absent or the value does
    // not parse.
    TDataValue Get(const QString& attributename) const;
    // Text form of Get (empty for nothing) with "-§%§-" turned back into "?".
    QString GetString(const QString& attributename) const;
    // Get converted; 0 (false, a null QDateTime) when there is nothing or
    // the value does not convert.
    qint32 GetInt(const QString& attributename) const;
    qint64 GetInt64(const QString& attributename) const;
    quint32 GetCardinal(const QString& attributename) const;
    bool GetBool(const QString& attributename) const;
    double GetDouble(const QString& attributename) const;
    QDateTime GetDateTime(const QString& attributename) const;
    // The base64-decoded value in a new stream positioned at its end; empty
    // when the name is absent.
    std::unique_ptr<TMemoryStream> GetStream(const QString& attributename) const;
    // The decoded value read as text lines (see textFile.h).
    std::unique_ptr<TStringList> GetStringList(const QString& attributename) const;
    QByteArray GetBytes(const QString& attributename) const;

    // The record text in the code page; empty for an empty record. An
    // attribute that setData read from a quoted element and that holds "?"
    // or begins with a double quote is written quoted the same way, so that
    // it reads back as one attribute of the same name.
    QByteArray getData() const;
    // Replaces the whole record by the one the record text describes.
    // Attributes tagged "time" and elements without a known tag are dropped.
    void setData(const QByteArray& data);
    void reset();

    TValues values;
    QString headline;

private:
    const TAttribute* find(const QString& attributename) const;
    // Adds or replaces (Add's rule); the tag is used only for a new attribute.
    void store(const QString& attributename, const QString& written, const QString& tag);
};
