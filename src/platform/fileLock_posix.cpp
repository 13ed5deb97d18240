#include "platform/fileLock.h"

#include "platform/systemReason.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

struct TFileLock::Impl {
    int fd = -1;
    QByteArray path;
    bool shared = false;
    ~Impl() {
        if (fd < 0)
            return;
        // A shared holder that others still share the lock with leaves the
        // file to the last of them.
        if (shared && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return;
        }
        // Removed while still held: a waiter that then gets the lock on the
        // removed file sees that it is gone and opens the path again.
        ::unlink(path.constData());
        ::close(fd); // releases the lock
    }
};

std::unique_ptr<TFileLock> TFileLock::acquire(const QString& path, int timeoutMs, QString* reason,
                                              Kind kind) {
    const QByteArray native = QFile::encodeName(path);
    QElapsedTimer waited;
    waited.start();
    auto pause = std::chrono::microseconds(100);
    const auto waitABit = [&] {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    };
    for (;;) {
        auto impl = std::make_unique<Impl>();
        // A link planted under the name is not followed (it could point anywhere).
        const int fd = ::open(native.constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0) {
            *reason = systemReason(errno);
            return nullptr;
        }
        struct stat open;
        if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode)) {
            ::close(fd);
            *reason = notRegularFileReason();
            return nullptr;
        }
        // flock, not fcntl: it belongs to this open file, so two locks taken
        // in one process exclude each other too, and closing another
        // descriptor of the same file does not drop it.
        const int operation = kind == Kind::Shared ? LOCK_SH : LOCK_EX;
        while (::flock(fd, operation | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                *reason = systemReason(errno);
                ::close(fd);
                return nullptr;
            }
            if (waited.elapsed() >= timeoutMs) {
                *reason = lockHeldReason();
                ::close(fd);
                return nullptr;
            }
            waitABit();
        }
        // The holder before may have removed the file meanwhile: the lock
        // counts only on the file that the path still names.
        struct stat named;
        if (::lstat(native.constData(), &named) == 0 && named.st_dev == open.st_dev &&
            named.st_ino == open.st_ino) {
            impl->fd = fd;
            impl->path = native;
            impl->shared = kind == Kind::Shared;
            std::unique_ptr<TFileLock> lock(new TFileLock);
            lock->FImpl = std::move(impl);
            return lock;
        }
        ::close(fd);
        if (waited.elapsed() >= timeoutMs) {
            *reason = lockHeldReason();
            return nullptr;
        }
    }
}

TFileLock::~TFileLock() = default;

} // namespace platform
