/*
 * Builds the one-line form of a name code unit by code unit. It reserves the name's length because
 * most characters pass through unchanged.
 */
#include "vault/escapedName.h"

QString escapedName(const QString& name) {
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            shown += QStringLiteral("\\\\");
            break;
        case u'\n':
            shown += QStringLiteral("\\n");
            break;
        case u'\r':
            shown += QStringLiteral("\\r");
            break;
        case u'\t':
            shown += QStringLiteral("\\t");
            break;
        default:
            if (u < 0x20 || u == 0x7F)
                shown += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
            else if ((u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029)
                shown += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                shown += c;
        }
    }
    return shown;
}
