/*
 * Tells storage names from other vault entries: texts of digits only, exactly ten digits, and a
 * ten-digit name followed by the lock suffix.
 */
#include "vault/vaultLayout.h"

namespace vaultlayout {

bool isStoredFileLockName(const QString& name) {
    return name.endsWith(kLockSuffix) && isTenDigitStorageName(name.chopped(kLockSuffix.size()));
}

} // namespace vaultlayout

bool isStorageName(QStringView text) {
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool isTenDigitStorageName(QStringView text) {
    return text.size() == 10 && isStorageName(text);
}
