#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

QString perUserWorkFolderPath() {
    // The runtime folder belongs to the user alone; it is only taken as an
    // absolute path, as the desktop sets it.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')))
        return withDelimiter(runtime) + QStringLiteral("tresorix/");
    QString temp = qEnvironmentVariable("TMPDIR");
    if (temp.isEmpty())
        temp = QStringLiteral("/tmp");
    return withDelimiter(temp) + QStringLiteral("tresorix-%1/").arg(::getuid());
}

bool isSystemFolder(const QString& folder) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return true;
    for (const char* system : {"/usr", "/opt"})
        if (real == QLatin1String(system) ||
            real.startsWith(QLatin1String(system) + QLatin1Char('/')))
            return true;
    struct stat st;
    return ::stat(QFile::encodeName(real).constData(), &st) != 0 || st.st_uid != ::geteuid();
}

QStringList listUndecodableNames(const QString& folder) {
    QStringList names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(QFile::encodeName(folder).constData()),
                                                  closedir);
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw)
            names << name;
    }
    return names;
}
