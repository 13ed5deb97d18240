/*
 * Builds the German error texts for a file that cannot be opened or created, with the path shown
 * in native separators and the reason appended.
 */
#include "base/error.h"

#include <QDir>

namespace apperror {

QString cannotOpen(const QString& path, const QString& reason) {
    return QStringLiteral("Datei %1 kann nicht geöffnet werden. %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString cannotCreate(const QString& path, const QString& reason) {
    return QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

} // namespace apperror
