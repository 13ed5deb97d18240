#include "platform/rawFile.h"

#include "base/error.h"
#include "platform/systemReason.h"
#include "platform/writeFaults.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Takes the lock (kind LOCK_EX, or LOCK_SH for readers among readers) that
// keeps other copies of the program out; closes fd when it cannot.
bool takeLock(int fd, QString* reason, int kind = LOCK_EX) {
    if (::flock(fd, kind | LOCK_NB) == 0)
        return true;
    const int error = errno;
    ::close(fd);
    if (reason)
        *reason = systemReason(error);
    return false;
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Opens path without waiting on a pipe and accepts only a regular file; st
// holds what fstat told of it. A descriptor for writing is blocking again
// when returned; one for reading only is left as opened, since reads and
// locks of a regular file never wait on O_NONBLOCK's account. -1 with error
// set otherwise.
int openRegular(int folder, const QByteArray& path, int flags, mode_t perms, int* error,
                bool* notRegular, struct stat& st) {
    const int fd = ::openat(folder, path.constData(), flags | O_NONBLOCK | O_CLOEXEC, perms);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        *notRegular = true;
        ::close(fd);
        return -1;
    }
    if ((flags & O_ACCMODE) == O_RDONLY)
        return fd;
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

void writeAll(int fd, const char* p, std::int64_t count, std::int64_t offset, bool positional) {
    std::int64_t done = 0;
    const auto put = [&](std::int64_t n) {
        return positional ? ::pwrite(fd, p + done, std::size_t(n), offset + done)
                          : ::write(fd, p + done, std::size_t(n));
    };
    if (count > 0 && faultInjected(TWriteFaults::Operation::Write)) {
        // Part of the bytes reach the file before the disk is full.
        const std::int64_t half = count / 2;
        while (done < half) {
            const ssize_t n = put(half - done);
            if (n <= 0)
                break;
            done += n;
        }
        throw EAppError(systemReason(ENOSPC));
    }
    while (done < count) {
        const ssize_t n = put(count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EAppError(systemReason(errno));
        }
        done += n;
    }
}

// rename() that fails with EEXIST instead of replacing an existing target:
// in one step where the file system can; else through a second name and
// removing the first, which fails the same way when target exists.
int renameWithoutReplacing(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
#endif
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return -1;
    // No second names on this file system either: look, then rename. Our
    // own writers of one folder are kept apart by its table lock.
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

// Gives the file without a name open as fd its first name to; a link fails
// on any entry there. Straight from the descriptor where the system lets
// this program (newer Linux kernels for a file it opened itself, older ones
// with the right to search every folder), else through the descriptor's
// entry under /proc, which costs a walk through /proc per file.
int linkUnnamed(int fd, const QByteArray& to) {
#ifdef AT_EMPTY_PATH
    static std::atomic<bool> directRefused{false};
    if (!directRefused) {
        if (::linkat(fd, "", AT_FDCWD, to.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        // Refused as "no such file": the same answer as for a folder that
        // is missing, which the way through /proc then gives again.
        if (errno != ENOENT && errno != EPERM && errno != EINVAL)
            return -1;
    }
#endif
    const QByteArray entry = "/proc/self/fd/" + QByteArray::number(fd);
    const int result =
        ::linkat(AT_FDCWD, entry.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
    if (result == 0)
        directRefused = true;
#endif
    return result;
}

} // namespace

struct TRawFile::Impl {
    int fd = -1;
    QByteArray path;                         // where the file is (follows renameTo)
    std::int64_t openedSize = -1;            // size read when a file was opened for reading
    std::int64_t openedModifiedNs = 0;       // and its last-write time then
    bool writeOutAsWritten = false;          // see startWriteOutAsWritten()
    std::atomic<std::int64_t> notStarted{0}; // bytes written since the last write-out started
    bool unnamed = false;                    // made by CreateUnnamed, not named yet
    QByteArray unnamedIn;                    // the folder it was made in, then
    dev_t device = 0;                        // the file system the file lies on
    bool deviceKnown = false;                // device was read from the open file
};

namespace {
std::int64_t modifiedNsOf(const struct stat& st) {
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
} // namespace

std::unique_ptr<TRawFile> TRawFile::open(const QString& path, Mode mode, Permissions permissions,
                                         QString* reason, bool* alreadyExists) {
    if (mode == Mode::CreateUnnamed)
        return openUnnamed(path, permissions, reason);
    const QByteArray nativePath = native(path);
    return openAt(AT_FDCWD, nativePath, nativePath, mode, permissions, reason, alreadyExists);
}

std::unique_ptr<TRawFile> TRawFile::openIn(const TFolderHandle& folder, const QString& name,
                                           Mode mode, QString* reason) {
    if (folder.FHandle < 0 || mode == Mode::CreateUnnamed)
        return open(folder.path() + name, mode, Permissions::Normal, reason);
    // A file opened to be read is never renamed or removed by its path: it
    // needs none (a listing opens many).
    const bool reading =
        mode == Mode::ReadExisting || mode == Mode::ReadAmongReaders || mode == Mode::ReadShared;
    return openAt(int(folder.FHandle), native(name),
                  reading ? QByteArray() : native(folder.path() + name), mode, Permissions::Normal,
                  reason, nullptr);
}

std::unique_ptr<TRawFile> TRawFile::openAt(std::intptr_t folder, const QByteArray& nativePath,
                                           const QByteArray& fullPath, Mode mode,
                                           Permissions permissions, QString* reason,
                                           bool* alreadyExists) {
    int flags = 0;
    switch (mode) {
    case Mode::ReadExisting:
    case Mode::ReadAmongReaders:
        flags = O_RDONLY;
        break;
    case Mode::ReadShared:
        flags = O_RDONLY | O_NOFOLLOW;
        break;
    case Mode::CreateTruncate:
        flags = O_RDWR | O_CREAT | O_TRUNC;
        break;
    case Mode::CreateNew:
        flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    case Mode::AppendExisting:
        flags = O_RDWR | O_APPEND | O_NOFOLLOW;
        break;
    case Mode::CreateUnnamed:
        return nullptr; // see open()
    }
    const mode_t perms = permissions == Permissions::OwnerOnly ? 0600 : 0666;
    int error = 0;
    bool notRegular = false;
    struct stat st;
    int fd;
    if (mode == Mode::CreateNew) {
        // An exclusive create makes a new regular file or fails: nothing to
        // check, and nothing there that a read or write could wait on.
        fd = ::openat(int(folder), nativePath.constData(), flags | O_CLOEXEC, perms);
        if (fd < 0)
            error = errno;
    } else {
        fd = openRegular(int(folder), nativePath, flags, perms, &error, &notRegular, st);
    }
    if (fd < 0) {
        if (alreadyExists)
            *alreadyExists = error == EEXIST;
        if (reason)
            *reason = notRegular ? notRegularFileReason() : systemReason(error);
        return nullptr;
    }
    const bool reading =
        mode == Mode::ReadExisting || mode == Mode::ReadAmongReaders || mode == Mode::ReadShared;
    // No sharing: another holder of the lock makes the open fail; readers
    // among readers share theirs.
    if (mode != Mode::ReadShared &&
        !takeLock(fd, reason, mode == Mode::ReadAmongReaders ? LOCK_SH : LOCK_EX))
        return nullptr;
    if (permissions == Permissions::OwnerOnly && !reading)
        ::fchmod(fd, 0600); // an existing file being replaced keeps no wider rights
    std::unique_ptr<TRawFile> file(new TRawFile);
    file->FImpl = std::make_unique<Impl>();
    file->FImpl->fd = fd;
    file->FImpl->path = fullPath;
    if (mode != Mode::CreateNew) {
        file->FImpl->device = st.st_dev;
        file->FImpl->deviceKnown = true;
    }
    if (reading) {
        file->FImpl->openedSize = st.st_size;
        file->FImpl->openedModifiedNs = modifiedNsOf(st);
    }
    return file;
}

std::unique_ptr<TRawFile> TRawFile::openUnnamed(const QString& folder, Permissions permissions,
                                                QString* reason) {
    int fd = -1;
#ifdef O_TMPFILE
    // Its first name comes by a link of its entry under /proc.
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (procFds)
        fd = ::open(native(folder).constData(), O_RDWR | O_TMPFILE | O_CLOEXEC,
                    permissions == Permissions::OwnerOnly ? 0600 : 0666);
    else
        errno = EOPNOTSUPP;
#else
    static_cast<void>(permissions); // no such files here
    errno = EOPNOTSUPP;
#endif
    if (fd < 0) {
        if (reason)
            *reason = systemReason(errno);
        return nullptr;
    }
    // No lock: no other program can reach a file without a name.
    std::unique_ptr<TRawFile> file(new TRawFile);
    file->FImpl = std::make_unique<Impl>();
    file->FImpl->fd = fd;
    file->FImpl->unnamed = true;
    file->FImpl->unnamedIn = native(folder);
    return file;
}

std::unique_ptr<TRawFile> TRawFile::adopt(std::intptr_t handle, QString* reason) {
    const int fd = int(handle);
    if (!takeLock(fd, reason))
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
    writeAll(FImpl->fd, static_cast<const char*>(data), count, offset, true);
#ifdef SYNC_FILE_RANGE_WRITE
    // Every few MiB written (by any of the threads writing the file), the
    // pages not on their way yet start going out.
    constexpr std::int64_t kWriteOutPiece = 8 * 1024 * 1024;
    if (FImpl->writeOutAsWritten && (FImpl->notStarted += count) >= kWriteOutPiece) {
        FImpl->notStarted = 0;
        ::sync_file_range(FImpl->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
#endif
}

void TRawFile::append(const void* data, std::int64_t count) {
    writeAll(FImpl->fd, static_cast<const char*>(data), count, 0, false);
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
    if (faultInjected(TWriteFaults::Operation::Sync))
        throw EAppError(systemReason(ENOSPC));
    if (::fdatasync(FImpl->fd) != 0)
        throw EAppError(systemReason(errno));
}

void TRawFile::startWriteOutAsWritten() {
    FImpl->writeOutAsWritten = true;
}

void TRawFile::startWriteOut() {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(FImpl->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void TRawFile::stamp(std::int64_t* size, std::int64_t* modifiedNs) const {
    if (FImpl->openedSize >= 0) { // a file being read: as it was when opened
        *size = FImpl->openedSize;
        *modifiedNs = FImpl->openedModifiedNs;
        return;
    }
    struct stat st;
    if (::fstat(FImpl->fd, &st) != 0)
        throw EAppError(systemReason(errno));
    *size = st.st_size;
    *modifiedNs = modifiedNsOf(st);
}

bool TRawFile::isNamedBy(const QString& path) const {
    struct stat open, named;
    return ::fstat(FImpl->fd, &open) == 0 && ::lstat(native(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool TRawFile::stillNamed() const {
    struct stat st;
    if (::fstat(FImpl->fd, &st) != 0)
        return false;
    FImpl->device = st.st_dev;
    FImpl->deviceKnown = true;
    return st.st_nlink > 0;
}

std::unique_ptr<TRawFile> TRawFile::reopenForReading() const {
#ifdef __linux__
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(FImpl->fd);
    const int fd = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<TRawFile> file(new TRawFile);
    file->FImpl = std::make_unique<Impl>();
    file->FImpl->fd = fd;
    file->FImpl->path = FImpl->path;
    return file;
#else
    return nullptr;
#endif
}

bool TRawFile::dropRange(std::int64_t offset, std::int64_t count) {
#if defined(__linux__) && defined(FALLOC_FL_PUNCH_HOLE)
    return ::fallocate(FImpl->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, count) == 0;
#else
    (void)offset;
    (void)count;
    return false;
#endif
}

void TRawFile::adoptPermissionsOf(const QString& path) {
    struct stat st;
    if (::stat(native(path).constData(), &st) == 0)
        ::fchmod(FImpl->fd, st.st_mode & 07777);
}

bool TRawFile::renameTo(const QString& target, bool replace, QString* reason) {
    const QByteArray to = native(target);
    const char* from = FImpl->path.constData();
    int result;
    if (FImpl->unnamed) {
        // The first name of a file without one: a link fails on any entry there.
        result = linkUnnamed(FImpl->fd, to);
    } else {
        result =
            replace ? ::rename(from, to.constData()) : renameWithoutReplacing(from, to.constData());
    }
    if (result != 0) {
        if (reason)
            *reason = systemReason(errno);
        return false;
    }
    FImpl->path = to;
    FImpl->unnamed = false;
    return true;
}

void TRawFile::discard() {
    if (!FImpl->unnamed)
        ::unlink(FImpl->path.constData()); // while still held: no one else takes it meanwhile
    ::close(FImpl->fd);
    FImpl->fd = -1;
}

TFolderHandle::TFolderHandle(const QString& folder)
    : FPath(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')),
      FHandle(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

TFolderHandle::~TFolderHandle() {
    if (FHandle >= 0)
        ::close(int(FHandle));
}

bool readRegularFile(const QString& path, QByteArray* content, QString* reason) {
    int error = 0;
    bool notRegular = false;
    struct stat st;
    const int fd = openRegular(AT_FDCWD, native(path), O_RDONLY, 0, &error, &notRegular, st);
    if (fd < 0) {
        if (reason)
            *reason = notRegular ? notRegularFileReason() : systemReason(error);
        return false;
    }
    // Read straight into the content, sized for what the file holds now and
    // grown when it grows meanwhile.
    QByteArray& out = *content;
    out.resize(qsizetype(std::max<off_t>(st.st_size, 0)) + 4096);
    qsizetype used = 0;
    for (;;) {
        if (used == out.size())
            out.resize(out.size() * 2);
        const ssize_t n = ::read(fd, out.data() + used, std::size_t(out.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (reason)
                *reason = systemReason(errno);
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0)
            break;
        used += n;
    }
    ::close(fd);
    out.truncate(used);
    return true;
}

bool removeFileIfUnused(const QString& path) {
    int error = 0;
    bool notRegular = false;
    const QByteArray nativePath = native(path);
    struct stat st;
    const int fd =
        openRegular(AT_FDCWD, nativePath, O_RDONLY | O_NOFOLLOW, 0, &error, &notRegular, st);
    if (fd < 0)
        return false;
    // A writer holds its file locked from creation to its last rename.
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat open, named;
        // Still the file that was opened: not renamed away and replaced meanwhile.
        if (::fstat(fd, &open) == 0 && ::lstat(nativePath.constData(), &named) == 0 &&
            open.st_dev == named.st_dev && open.st_ino == named.st_ino)
            removed = ::unlink(nativePath.constData()) == 0;
    }
    ::close(fd);
    return removed;
}

void syncFiles(const std::vector<TRawFile*>& files) {
    if (files.empty())
        return;
    // One file is flushed alone (its own flush counts as the one flush): a
    // flush of its file system would wait for everything else written there.
    if (files.size() == 1) {
        files.front()->sync();
        return;
    }
    if (faultInjected(TWriteFaults::Operation::Sync))
        throw EAppError(systemReason(ENOSPC));
#ifdef __linux__
    // One flush per file system: its journal is written once for all files.
    std::vector<dev_t> flushed;
    bool allFlushed = true;
    // Files made without a name in one folder lie on the folder's file system.
    QByteArray lastFolder;
    dev_t lastFolderDevice = 0;
    for (TRawFile* file : files) {
        // The file system of a file is known from its open in most cases.
        if (!file->FImpl->deviceKnown && file->FImpl->unnamed && !lastFolder.isEmpty() &&
            file->FImpl->unnamedIn == lastFolder) {
            file->FImpl->device = lastFolderDevice;
            file->FImpl->deviceKnown = true;
        }
        if (!file->FImpl->deviceKnown) {
            struct stat st;
            if (::fstat(file->FImpl->fd, &st) != 0) {
                allFlushed = false;
                break;
            }
            file->FImpl->device = st.st_dev;
            file->FImpl->deviceKnown = true;
            if (file->FImpl->unnamed) {
                lastFolder = file->FImpl->unnamedIn;
                lastFolderDevice = st.st_dev;
            }
        }
        const dev_t device = file->FImpl->device;
        if (std::find(flushed.begin(), flushed.end(), device) != flushed.end())
            continue;
        if (::syncfs(file->FImpl->fd) != 0) {
            allFlushed = false;
            break;
        }
        flushed.push_back(device);
    }
    if (allFlushed)
        return;
#endif
    for (TRawFile* file : files)
        file->sync();
}

void syncFolders(const QStringList& folders) {
#ifdef __linux__
    std::vector<dev_t> flushed;
    for (const QString& folder : folders) {
        const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        bool done = ::fstat(fd, &st) == 0 &&
                    std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end();
        if (!done && ::syncfs(fd) == 0) {
            flushed.push_back(st.st_dev);
            done = true;
        }
        if (!done)
            ::fsync(fd);
        ::close(fd);
    }
#else
    for (const QString& folder : folders)
        syncFolder(folder);
#endif
}

void syncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // EINVAL on file systems that cannot: nothing more to do there
    ::close(fd);
}

TFileStamp fileStamp(const QString& path) {
    TFileStamp stamp;
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = std::uint64_t(st.st_dev);
    stamp.fileId = std::uint64_t(st.st_ino);
    stamp.size = st.st_size;
    stamp.modifiedNs = modifiedNsOf(st);
    return stamp;
}

} // namespace platform
