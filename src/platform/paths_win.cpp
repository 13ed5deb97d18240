#include "platform/paths.h"

// Names on Windows are UTF-16 and always read back as they are.
QStringList listUndecodableNames(const QString&) {
    return {};
}

QString perUserWorkFolderPath() {
    // TEMP lies in the user's own profile.
    return withDelimiter(qEnvironmentVariable("TEMP")) + QStringLiteral("tresorix/");
}
