#include "platform/singleInstance.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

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

// Paths travel as UTF-8, each ended by a NUL byte.
constexpr qsizetype kMaxMessage = 1 << 20;

} // namespace

bool acquireSingleInstance(const QString& name) {
    const QByteArray path = QFile::encodeName(guardPath(name, ".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no guard at all: start-up goes on
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true; // held until the process ends; the descriptor stays open
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
}

bool handPathsToRunningCopy(const QString& name, const QStringList& paths) {
    sockaddr_un address{};
    if (!socketAddress(name, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    QByteArray message;
    for (const QString& path : paths)
        message += path.toUtf8() + '\0';
    for (qsizetype done = 0; sent && done < message.size();) {
        const ssize_t n = ::send(fd, message.constData() + done, std::size_t(message.size() - done),
                                 MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        sent = n > 0;
        done += n > 0 ? n : 0;
    }
    ::close(fd);
    return sent;
}

struct TPathMailbox::Impl {
    int listener = -1;
    QByteArray socketPath;
    std::unique_ptr<QSocketNotifier> notifier;
};

TPathMailbox::TPathMailbox(const QString& name, QObject* parent)
    : QObject(parent), FImpl(std::make_unique<Impl>()) {
    sockaddr_un address{};
    if (!socketAddress(name, address))
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Only the holder of the guard gets here: a socket left by a copy that
    // ended without cleaning up is stale.
    ::unlink(address.sun_path);
    const mode_t oldMask = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(oldMask);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    FImpl->listener = fd;
    FImpl->socketPath = QByteArray(address.sun_path);
    FImpl->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(FImpl->notifier.get(), &QSocketNotifier::activated, this, [this] {
        const int client = ::accept4(FImpl->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        // A short message from a copy that is about to end: read it whole.
        timeval timeout{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        QByteArray message;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || message.size() + n > kMaxMessage)
                break;
            message.append(buffer, n);
        }
        ::close(client);
        QStringList paths;
        for (const QByteArray& piece : message.split('\0'))
            if (!piece.isEmpty())
                paths << QString::fromUtf8(piece);
        if (!paths.isEmpty())
            emit pathsArrived(paths);
    });
}

TPathMailbox::~TPathMailbox() {
    FImpl->notifier.reset();
    if (FImpl->listener >= 0) {
        ::close(FImpl->listener);
        ::unlink(FImpl->socketPath.constData());
    }
}

bool TPathMailbox::listening() const {
    return FImpl->listener >= 0;
}

} // namespace platform
