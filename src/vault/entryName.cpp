/*
 * Checks names one code unit at a time: a control character or one of the nine listed signs
 * refuses a name, and so does a name of dots and blanks only.
 */
#include "vault/entryName.h"

#include <QStringView>

const QString kForbiddenNameMessage =
    QStringLiteral("Dateiname beinhaltet Zeichen, die nicht verwendet werden dürfen!");

namespace {

bool isForbidden(QChar c) {
    return c.unicode() < 0x20 || QStringView(u"\"*/:<>?\\|").contains(c);
}

} // namespace

bool isDotsAndBlanksOnly(const QString& name) {
    // Every code unit up to the space counts as a blank, so "\t." holds dots and blanks only.
    for (QChar c : name)
        if (c > QLatin1Char(' ') && c != QLatin1Char('.'))
            return false;
    return true;
}

bool isValidEntryName(const QString& name) {
    for (QChar c : name)
        if (isForbidden(c))
            return false;
    return !isDotsAndBlanksOnly(name);
}
