// "Als Ordner einbinden": the vault mounted as a folder for every program,
// served by `tresorix-cli mount` as a child process of the window. The
// password goes to the child through a pipe, never on its command line.
#pragma once

#include <QObject>
#include <QString>

class QProcess;

class TFolderMount : public QObject {
    Q_OBJECT
public:
    explicit TFolderMount(QObject* parent = nullptr);
    // Unmounts (open files are written back by the child first).
    ~TFolderMount() override;

    // Where the vault at vaultRoot is mounted: the user's own working folder
    // (perUserWorkFolderPath: $XDG_RUNTIME_DIR/tresorix/, else
    // /tmp/tresorix-<uid>/) followed by the vault folder's name.
    static QString mountPointFor(const QString& vaultRoot);

    // Mounts the vault at vaultRoot under mountPointFor(vaultRoot) and waits
    // until it is there. Raises EAppError with the child's message when it
    // does not come up.
    void mount(const QString& vaultRoot, const QString& password);
    // Unmounts and waits for the child to end; nothing when not mounted.
    void unmount();
    bool isMounted() const;
    const QString& mountPoint() const { return FMountPoint; }

signals:
    // The child ended (unmounted from outside, or failed).
    void ended();

private:
    QProcess* FChild = nullptr;
    QString FMountPoint;
};

// True when path is a mount point of this system.
bool isMountPoint(const QString& path);
