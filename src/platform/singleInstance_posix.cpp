#include "platform/singleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// A descriptor closed with its owner.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : FFd(fd) {}
    ~TDescriptor() { reset(); }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int get() const { return FFd; }
    bool valid() const { return FFd >= 0; }
    int release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = fd;
    }

private:
    int FFd;
};

// Where the guard's files lie: XDG_RUNTIME_DIR is private to the user;
// elsewhere the user id keeps users apart in the shared temporary folder.
QString guardPath(const QString& name, const char* suffix) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(name + QLatin1String(suffix));
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("%1-%2%3").arg(name).arg(::getuid()).arg(QLatin1String(suffix)));
}

bool socketAddress(const QString& name, sockaddr_un& address) {
    const QByteArray path = QFile::encodeName(guardPath(name, ".sock"));
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

// Paths travel as UTF-8, each ended by a NUL byte; the sender then shuts its
// side, and the receiver answers with one byte once the paths are taken.
constexpr qsizetype kMaxMessage = 1 << 20;
constexpr char kConfirmation = 'A';
// How long the receiver waits for the rest of a message it has begun.
constexpr int kReceiveMs = 2000;

// Waits until fd is readable or the time is up; false on time-out or error.
bool waitReadable(int fd, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int left = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        const int n = ::poll(&entry, 1, left);
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The identity of what lies at a path, to tell our own socket from another.
bool identityOf(const char* path, dev_t& device, ino_t& inode) {
    struct stat st;
    if (::lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

} // namespace

struct TSingleInstanceGuard::Impl {
    TDescriptor lock;
};

TSingleInstanceGuard::TSingleInstanceGuard(const QString& name)
    : FImpl(std::make_unique<Impl>()), FName(name) {
    const QByteArray path = QFile::encodeName(guardPath(name, ".lock"));
    TDescriptor fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid())
        return; // no guard at all: start-up goes on
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        FImpl->lock.reset(fd.release()); // held while this object lives
        return;
    }
    FHeldElsewhere = errno == EWOULDBLOCK;
}

TSingleInstanceGuard::~TSingleInstanceGuard() = default;

bool TSingleInstanceGuard::held() const {
    return FImpl->lock.valid();
}

bool handPathsToRunningCopy(const QString& name, const QStringList& paths, int patienceMs) {
    sockaddr_un address{};
    if (!socketAddress(name, address))
        return false;
    // A copy that holds the guard but is still starting has no mailbox yet.
    QElapsedTimer clock;
    clock.start();
    TDescriptor fd;
    for (;;) {
        fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.valid())
            return false;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int error = errno;
        if ((error != ENOENT && error != ECONNREFUSED && error != EINTR) ||
            clock.elapsed() >= patienceMs)
            return false;
        ::usleep(100 * 1000);
    }
    QByteArray message;
    for (const QString& path : paths)
        message += path.toUtf8() + '\0';
    if (!sendAll(fd.get(), message) || ::shutdown(fd.get(), SHUT_WR) != 0)
        return false;
    if (!waitReadable(fd.get(), patienceMs))
        return false;
    char answer = 0;
    ssize_t n;
    do
        n = ::recv(fd.get(), &answer, 1, 0);
    while (n < 0 && errno == EINTR);
    return n == 1 && answer == kConfirmation;
}

struct TPathMailbox::Impl {
    TDescriptor listener;
    QByteArray socketPath;
    dev_t device = 0;
    ino_t inode = 0;
    std::unique_ptr<QSocketNotifier> notifier;
};

TPathMailbox::TPathMailbox(const TSingleInstanceGuard& guard, QObject* parent)
    : QObject(parent), FImpl(std::make_unique<Impl>()) {
    // Only the holder of the guard may take the socket's place: anyone else
    // would cut the running copy off from later starts.
    if (!guard.held())
        return;
    sockaddr_un address{};
    if (!socketAddress(guard.name(), address))
        return;
    TDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return;
    // A socket left there is stale: its binder no longer holds the guard.
    ::unlink(address.sun_path);
    const mode_t oldMask = ::umask(0077);
    const bool bound =
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(oldMask);
    if (!bound)
        return;
    if (::listen(fd.get(), 8) != 0 || !identityOf(address.sun_path, FImpl->device, FImpl->inode)) {
        ::unlink(address.sun_path);
        return;
    }
    FImpl->socketPath = QByteArray(address.sun_path);
    FImpl->listener.reset(fd.release());
    FImpl->notifier =
        std::make_unique<QSocketNotifier>(FImpl->listener.get(), QSocketNotifier::Read);
    connect(FImpl->notifier.get(), &QSocketNotifier::activated, this, &TPathMailbox::receive);
}

void TPathMailbox::receive() {
    TDescriptor client(::accept4(FImpl->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid())
        return;
#ifdef SO_PEERCRED
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::getuid())
        return;
#endif
    // A short message from a copy that waits for the answer: read it whole,
    // up to the end the sender marks by shutting its side.
    QElapsedTimer clock;
    clock.start();
    QByteArray message;
    char buffer[4096];
    for (;;) {
        if (!waitReadable(client.get(), int(qMax<qint64>(0, kReceiveMs - clock.elapsed()))))
            return; // incomplete: no answer, the sender goes its own way
        const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || message.size() + n > kMaxMessage)
            return;
        if (n == 0)
            break;
        message.append(buffer, n);
    }
    QStringList paths;
    for (const QByteArray& piece : message.split('\0'))
        if (!piece.isEmpty())
            paths << QString::fromUtf8(piece);
    if (!paths.isEmpty())
        emit pathsArrived(paths);
    sendAll(client.get(), QByteArray(1, kConfirmation));
}

TPathMailbox::~TPathMailbox() {
    FImpl->notifier.reset();
    if (!FImpl->listener.valid())
        return;
    FImpl->listener.reset();
    // Removed only while it is the socket this mailbox bound.
    dev_t device = 0;
    ino_t inode = 0;
    if (identityOf(FImpl->socketPath.constData(), device, inode) && device == FImpl->device &&
        inode == FImpl->inode)
        ::unlink(FImpl->socketPath.constData());
}

bool TPathMailbox::listening() const {
    return FImpl->listener.valid();
}

} // namespace platform
