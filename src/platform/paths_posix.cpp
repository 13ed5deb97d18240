#include "platform/paths.h"

#include <QFile>

#include <dirent.h>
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
