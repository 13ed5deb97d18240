#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

// One reading of folder: visit(name, type of the entry) for every entry but
// "." and "..", whose name reads back as text (the others are for
// listUndecodableNames); type is that of the entry itself (a link is
// S_IFLNK), taken from the listing where the file system tells it, else
// from an lstat. followed answers what a link points to (0 when nothing).
// With part, only names that contain those bytes are visited.
template <class Visit>
void readFolder(const QString& folder, Visit visit, const char* part = nullptr) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(QFile::encodeName(folder).constData()),
                                                  closedir);
    if (!dir)
        return;
    const int fd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (part && !std::strstr(raw, part))
            continue;
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw)
            continue;
        mode_t type = 0;
        switch (entry->d_type) {
        case DT_REG:
            type = S_IFREG;
            break;
        case DT_DIR:
            type = S_IFDIR;
            break;
        case DT_LNK:
            type = S_IFLNK;
            break;
        case DT_FIFO:
            type = S_IFIFO;
            break;
        case DT_SOCK:
            type = S_IFSOCK;
            break;
        case DT_CHR:
            type = S_IFCHR;
            break;
        case DT_BLK:
            type = S_IFBLK;
            break;
        default: {
            struct stat st;
            if (::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile
            type = st.st_mode & S_IFMT;
        }
        }
        const auto followed = [fd, raw]() -> mode_t {
            struct stat st;
            return ::fstatat(fd, raw, &st, 0) == 0 ? (st.st_mode & S_IFMT) : 0;
        };
        visit(name, type, followed);
    }
}

} // namespace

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

QString perUserStateFolderPath() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.startsWith(QLatin1Char('/')))
        return withDelimiter(state) + QStringLiteral("tresorix/");
    const QString home = qEnvironmentVariable("HOME");
    if (home.startsWith(QLatin1Char('/')))
        return withDelimiter(home) + QStringLiteral(".local/state/tresorix/");
    return perUserWorkFolderPath();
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

void listSubfolders(const QString& folder, QStringList& out) {
    if (folder.isEmpty())
        return;
    const QString base = withDelimiter(folder);
    // Hidden folders (a name starting with ".") are not listed; links to
    // folders are not plain folders either (a link back up the tree would
    // make a walk over sub-folders endless).
    readFolder(base, [&](const QString& name, mode_t type, const auto&) {
        if (type == S_IFDIR && !name.startsWith(QLatin1Char('.')))
            out.append(base + name);
    });
}

namespace {

void listFiles(const QString& folder, const char* part, QStringList& names) {
    // Everything but folders, hidden ones included; a link counts as what it
    // points to (a link to a folder is left out, a dangling one is listed).
    readFolder(
        withDelimiter(folder),
        [&](const QString& name, mode_t type, const auto& followed) {
            if (type == S_IFDIR || (type == S_IFLNK && followed() == S_IFDIR))
                return;
            names.append(name);
        },
        part);
}

} // namespace

void listFilesAndFolders(const QString& folder, QStringList& files, QStringList& folders) {
    if (folder.isEmpty())
        return;
    readFolder(withDelimiter(folder), [&](const QString& name, mode_t type, const auto& followed) {
        if (type == S_IFDIR || (type == S_IFLNK && followed() == S_IFDIR)) {
            if (!name.startsWith(QLatin1Char('.')))
                folders.append(name);
        } else {
            files.append(name);
        }
    });
}

void listFolderFiles(const QString& folder, QStringList& names) {
    listFiles(folder, nullptr, names);
}

void listFolderFilesContaining(const QString& folder, QLatin1StringView part, QStringList& names) {
    const QByteArray bytes(part.data(), part.size());
    listFiles(folder, bytes.constData(), names);
}
