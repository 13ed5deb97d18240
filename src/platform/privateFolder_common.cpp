#include "platform/privateFolder.h"

namespace platform {

bool isSinglePlainName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
#ifdef Q_OS_WIN
    // Delimiters, the stream separator and what Windows refuses in names.
    const QLatin1String forbidden("/\\:*?\"<>|");
#else
    const QLatin1String forbidden("/");
#endif
    for (const QChar c : name)
        if (c == QChar(0) || forbidden.contains(c))
            return false;
    return true;
}

} // namespace platform
