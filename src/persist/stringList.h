// The program's list of text lines: keeps insertion order and duplicates
// (it is a QStringList) and adds the look-ups that ignore letter case, which
// is how the program finds names and keys in its lists.
#pragma once

#include <QString>
#include <QStringList>

class TStringList : public QStringList {
public:
    using QList<QString>::QList;
    TStringList() = default;
    // Implicit: any QStringList can be used where a TStringList is expected.
    TStringList(const QStringList& lines) : QStringList(lines) {}
    TStringList(QStringList&& lines) : QStringList(std::move(lines)) {}

    // Index of the first entry equal to text when letter case is ignored,
    // -1 when there is none.
    qsizetype indexOfCaseInsensitive(const QString& text) const;
    bool containsCaseInsensitive(const QString& text) const {
        return indexOfCaseInsensitive(text) >= 0;
    }
    // Every entry followed by CR LF (the empty text for an empty list).
    QString text() const;
};
