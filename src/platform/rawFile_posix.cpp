#include "platform/rawFile.h"

#include "base/error.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Takes the lock that keeps every other copy of the program out; closes fd
// when it cannot.
bool lockExclusively(int fd, QString* reason) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    const int error = errno;
    ::close(fd);
    if (reason)
        *reason = systemReason(error);
    return false;
}
} // namespace

struct TRawFile::Impl {
    int fd = -1;
    std::int64_t openedSize = -1; // size read when a file was opened for reading
};

std::unique_ptr<TRawFile> TRawFile::open(const QString& path, Mode mode, Permissions permissions,
                                         QString* reason, bool* alreadyExists) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::ReadExisting:
        flags |= O_RDONLY;
        break;
    case Mode::CreateTruncate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case Mode::CreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case Mode::AppendExisting:
        flags |= O_WRONLY | O_APPEND;
        break;
    }
    const mode_t perms = permissions == Permissions::OwnerOnly ? 0600 : 0666;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), flags, perms);
    if (fd < 0) {
        if (alreadyExists)
            *alreadyExists = errno == EEXIST;
        if (reason)
            *reason = systemReason(errno);
        return nullptr;
    }
    // No sharing: another holder of the lock makes the open fail.
    if (!lockExclusively(fd, reason))
        return nullptr;
    // Reading a folder opens; it must not count as opening a file.
    struct stat st;
    const bool statted = mode == Mode::ReadExisting && ::fstat(fd, &st) == 0;
    if (statted && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (reason)
            *reason = systemReason(EISDIR);
        return nullptr;
    }
    if (permissions == Permissions::OwnerOnly && mode != Mode::ReadExisting)
        ::fchmod(fd, 0600); // an existing file being replaced keeps no wider rights
    std::unique_ptr<TRawFile> file(new TRawFile);
    file->FImpl = std::make_unique<Impl>();
    file->FImpl->fd = fd;
    if (statted)
        file->FImpl->openedSize = st.st_size;
    return file;
}

std::unique_ptr<TRawFile> TRawFile::adopt(std::intptr_t handle, QString* reason) {
    const int fd = int(handle);
    if (!lockExclusively(fd, reason))
        return nullptr;
    std::unique_ptr<TRawFile> file(new TRawFile);
    file->FImpl = std::make_unique<Impl>();
    file->FImpl->fd = fd;
    return file;
}

TRawFile::~TRawFile() {
    if (FImpl && FImpl->fd >= 0)
        ::close(FImpl->fd); // also releases the lock
}

std::int64_t TRawFile::readAt(std::int64_t offset, void* data, std::int64_t count) {
    auto* p = static_cast<char*>(data);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(FImpl->fd, p + done, std::size_t(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EAppError(systemReason(errno));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void TRawFile::writeAt(std::int64_t offset, const void* data, std::int64_t count) {
    const auto* p = static_cast<const char*>(data);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(FImpl->fd, p + done, std::size_t(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EAppError(systemReason(errno));
        }
        done += n;
    }
}

std::int64_t TRawFile::size() const {
    if (FImpl->openedSize >= 0) // a file being read: its size when it was opened
        return FImpl->openedSize;
    struct stat st;
    if (::fstat(FImpl->fd, &st) != 0)
        throw EAppError(systemReason(errno));
    return st.st_size;
}

void TRawFile::truncate(std::int64_t length) {
    if (::ftruncate(FImpl->fd, length) != 0)
        throw EAppError(systemReason(errno));
}

void TRawFile::sync() {
    if (::fdatasync(FImpl->fd) != 0)
        throw EAppError(systemReason(errno));
}

void TRawFile::stamp(std::int64_t* size, std::int64_t* modifiedNs) const {
    struct stat st;
    if (::fstat(FImpl->fd, &st) != 0)
        throw EAppError(systemReason(errno));
    *size = st.st_size;
    *modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void TRawFile::append(const void* data, std::int64_t count) {
    const auto* p = static_cast<const char*>(data);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(FImpl->fd, p + done, std::size_t(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EAppError(systemReason(errno));
        }
        done += n;
    }
}

bool replaceFile(const QString& from, const QString& to, QString* reason) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (reason)
        *reason = systemReason(errno);
    return false;
}

} // namespace platform
