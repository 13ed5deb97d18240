#include "platform/privateFolder.h"

#include "platform/paths.h"
#include "platform/systemReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

FolderRefusal refuse(FolderRefusal why, QString* reason, const QString& text = QString()) {
    if (reason)
        *reason = text;
    return why;
}

} // namespace

struct TPrivateFolder::Impl {
    int fd = -1; // the checked folder, open for the *at() calls
    ~Impl() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::unique_ptr<TPrivateFolder> TPrivateFolder::open(const QString& path, bool create,
                                                     FolderRefusal* refusal, QString* reason) {
    FolderRefusal ignored;
    FolderRefusal& why = refusal ? *refusal : ignored;
    why = FolderRefusal::None;
    const QString folder = withoutDelimiter(path);
    const QByteArray native = QFile::encodeName(folder);
    if (create) {
        const QString parent = QFileInfo(folder).path();
        if (!parent.isEmpty())
            QDir().mkpath(parent); // a failure shows in mkdir below
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            why = refuse(FolderRefusal::NotCreated, reason, systemReason(errno));
            return nullptr;
        }
    }
    // O_NOFOLLOW: a link in the folder's place fails here instead of being
    // followed; the checks below then look at what was opened, so nothing
    // can be swapped in between.
    auto impl = std::make_unique<Impl>();
    impl->fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (impl->fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            why = refuse(FolderRefusal::Missing, reason, systemReason(error));
        else if (error == ELOOP || error == ENOTDIR)
            why = refuse(FolderRefusal::NotAFolder, reason);
        else
            why = refuse(FolderRefusal::NotCreated, reason, systemReason(error));
        return nullptr;
    }
    struct stat st;
    if (::fstat(impl->fd, &st) != 0) {
        why = refuse(FolderRefusal::NotCreated, reason, systemReason(errno));
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = refuse(FolderRefusal::NotAFolder, reason);
        return nullptr;
    }
    if (st.st_uid != ::geteuid()) {
        why = refuse(FolderRefusal::ForeignOwner, reason);
        return nullptr;
    }
    if ((st.st_mode & 077) != 0) {
        why = refuse(FolderRefusal::OpenToOthers, reason,
                     QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
        return nullptr;
    }
    std::unique_ptr<TPrivateFolder> result(new TPrivateFolder);
    result->FImpl = std::move(impl);
    result->FPath = withDelimiter(folder);
    return result;
}

TPrivateFolder::~TPrivateFolder() = default;

std::unique_ptr<TRawFile> TPrivateFolder::createFile(const QString& name, QString* reason) {
    if (!isSinglePlainName(name)) {
        if (reason)
            *reason = systemReason(EINVAL);
        return nullptr;
    }
    const QByteArray native = QFile::encodeName(name);
    const int dir = FImpl->fd;
    // An earlier entry of the name goes first, as itself: a link is removed,
    // never what it points at. A folder stays and makes the create fail.
    struct stat st;
    if (::fstatat(dir, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        ::unlinkat(dir, native.constData(), 0);
    const int fd =
        ::openat(dir, native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (reason)
            *reason = systemReason(errno);
        return nullptr;
    }
    return TRawFile::adopt(fd, reason);
}

bool TPrivateFolder::removeFile(const QString& name) {
    if (!isSinglePlainName(name))
        return false;
    const QByteArray native = QFile::encodeName(name);
    struct stat st;
    if (::fstatat(FImpl->fd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode))
        return false;
    return ::unlinkat(FImpl->fd, native.constData(), 0) == 0;
}

void TPrivateFolder::removeFiles() {
    const int dir = FImpl->fd;
    // A descriptor of its own for the listing: it is closed with the listing.
    const int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    // Names first, removals after: a listing that changes under readdir may
    // skip or repeat entries.
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.emplace_back(name);
    }
    ::closedir(listing);
    for (const QByteArray& name : names) {
        struct stat st;
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        ::unlinkat(dir, name.constData(), 0); // failures are skipped
    }
}

} // namespace platform
