/*
 * Implements the case-ignoring search and the CR LF joining of the list, each in one pass in list
 * order.
 */
#include "persist/stringList.h"

qsizetype TStringList::indexOfCaseInsensitive(const QString& text) const {
    for (qsizetype i = 0; i < size(); ++i)
        if (at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TStringList::text() const {
    QString out;
    for (const QString& line : *this) {
        out += line;
        out += QLatin1String("\r\n");
    }
    return out;
}
