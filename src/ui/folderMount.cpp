/*
 * Shows a vault as an ordinary folder by running tresorix-cli mount as a child process, and takes
 * it down again. mount passes the password on standard input and waits until the target directory
 * is the root of a mounted file system; only then are FChild and FMountPoint set, which isMounted
 * and unmount rely on. While mounted, the child's error output is copied to standard error, and
 * ended is emitted if the child exits by itself.
 */
#include "ui/folderMount.h"

#include "base/error.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cstdio>

namespace {

constexpr int kMountWaitMs = 10000;
constexpr int kEndWaitMs = 15000;

// Prefers a tresorix-cli next to the application's executable, then one on the search path; empty
// when neither exists.
QString cliProgram() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/tresorix-cli");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("tresorix-cli"));
}

} // namespace

// True when path is the root of the file system holding it, that is, something is mounted exactly
// there.
bool isMountPoint(const QString& path) {
    QStorageInfo info(path);
    info.refresh();
    return info.isValid() && QDir::cleanPath(info.rootPath()) == QDir::cleanPath(path);
}

TFolderMount::TFolderMount(QObject* parent) : QObject(parent) {}

TFolderMount::~TFolderMount() {
    unmount();
}

QString TFolderMount::mountPointFor(const QString& vaultRoot) {
    // Inside the user's own working folder, never one every user shares.
    return perUserWorkFolderPath() + QDir(vaultRoot).dirName();
}

bool TFolderMount::isMounted() const {
    return FChild && FChild->state() != QProcess::NotRunning;
}

void TFolderMount::mount(const QString& vaultRoot, const QString& password) {
    // A second call while mounted does nothing, whatever vault it names.
    if (isMounted())
        return;
    const QString program = cliProgram();
    if (program.isEmpty())
        throw EAppError(QStringLiteral("tresorix-cli wurde nicht gefunden."));
    const QString point = mountPointFor(vaultRoot);
    if (!QDir().mkpath(point))
        throw EAppError(QStringLiteral("Ordner %1 kann nicht angelegt werden.").arg(point));
    QFile::setPermissions(point, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto* child = new QProcess(this);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that no password set in this process's environment reaches the child.
    environment.remove(QStringLiteral("TRESORIX_PASSWORD"));
    child->setProcessEnvironment(environment);
    child->start(program, {QStringLiteral("--vault"), vaultRoot, QStringLiteral("mount"),
                           QStringLiteral("--password-stdin"), point});
    if (!child->waitForStarted()) {
        delete child;
        throw EAppError(QStringLiteral("tresorix-cli kann nicht gestartet werden."));
    }
    // Closing the write channel after the newline gives the child end of input after the password.
    child->write(password.toUtf8() + '\n');
    child->closeWriteChannel();

    const QDeadlineTimer deadline(kMountWaitMs);
    while (!isMountPoint(point)) {
        if (child->state() == QProcess::NotRunning || deadline.hasExpired()) {
            child->kill();
            child->waitForFinished();
            const QString message = QString::fromLocal8Bit(child->readAllStandardError()).trimmed();
            delete child;
            throw EAppError(QStringLiteral("Einbinden fehlgeschlagen. %1").arg(message));
        }
        // Polls every 100 ms for at most 10 s; the wait returns early if the child exits, which
        // the next round treats as failure.
        child->waitForFinished(100);
    }
    FChild = child;
    FMountPoint = point;
    connect(child, &QProcess::finished, this, [this] { emit ended(); });
    // Its messages go on to the window's standard error, so that a full pipe
    // never stops the mount.
    connect(child, &QProcess::readyReadStandardError, this, [child] {
        const QByteArray text = child->readAllStandardError();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
    });
    const QByteArray early = child->readAllStandardError();
    std::fwrite(early.constData(), 1, std::size_t(early.size()), stderr);
}

void TFolderMount::unmount() {
    if (!FChild)
        return;
    // Clearing FChild first makes a repeated call return at once; disconnecting keeps ended from
    // firing for this requested end.
    QProcess* const child = std::exchange(FChild, nullptr);
    child->disconnect(this);
    if (child->state() != QProcess::NotRunning) {
        // Unmounting ends the child, which writes back what is still open.
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), FMountPoint});
        // Waits up to 15 s, then 15 s more after terminate, before killing.
        if (!child->waitForFinished(kEndWaitMs)) {
            child->terminate();
            if (!child->waitForFinished(kEndWaitMs))
                child->kill();
        }
    }
    delete child;
    QDir().rmdir(FMountPoint);
    FMountPoint.clear();
}
