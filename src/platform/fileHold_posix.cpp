#include "platform/fileHold.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct TFileHold::Impl {
    int fd = -1;
    ~Impl() {
        if (fd >= 0)
            ::close(fd); // releases the lock
    }
};

std::unique_ptr<TFileHold> TFileHold::take(const QString& path) {
    auto impl = std::make_unique<Impl>();
    impl->fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (impl->fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(impl->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    // Exclusive, as every holder of a file in this program takes it: a test
    // for a holder (removeFileIfUnused) cannot get it meanwhile.
    if (::flock(impl->fd, LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    std::unique_ptr<TFileHold> hold(new TFileHold);
    hold->FImpl = std::move(impl);
    return hold;
}

TFileHold::~TFileHold() = default;

} // namespace platform
