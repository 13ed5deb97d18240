#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

// Names on Windows are UTF-16 and always read back as they are.
QStringList listUndecodableNames(const QString&) {
    return {};
}

QString perUserWorkFolderPath() {
    // TEMP lies in the user's own profile.
    return withDelimiter(qEnvironmentVariable("TEMP")) + QStringLiteral("tresorix/");
}

bool isSystemFolder(const QString& folder) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return true;
    for (const char* variable :
         {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"}) {
        const QString system = QDir::fromNativeSeparators(qEnvironmentVariable(variable));
        if (!system.isEmpty() && (real.compare(system, Qt::CaseInsensitive) == 0 ||
                                  real.startsWith(withDelimiter(system), Qt::CaseInsensitive)))
            return true;
    }
    return false;
}
