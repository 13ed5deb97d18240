#include "platform/singleInstance.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

bool acquireSingleInstance(const QString& name) {
    // XDG_RUNTIME_DIR is private to the user; elsewhere the user id keeps
    // users apart in the shared temporary folder.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString file = name + QStringLiteral(".lock");
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::tempPath();
        file = QStringLiteral("%1-%2.lock").arg(name).arg(::getuid());
    }
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(file));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no guard at all: start-up goes on
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true; // held until the process ends; the descriptor stays open
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
}

} // namespace platform
