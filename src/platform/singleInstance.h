// The single-instance guard: a per-user named lock held for the life of the
// process (POSIX: an flock on a file in the runtime folder; Windows: a named
// mutex). It is never released by hand; the system drops it at exit. The
// copy that holds it can receive paths from later copies through a mailbox
// (POSIX: a Unix socket beside the lock, owner only).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

// Takes the guard called name. Returns false when another running process of
// the same user already holds it; true otherwise, also when the guard could
// not be created at all.
bool acquireSingleInstance(const QString& name);

// Hands paths to the running copy that holds the guard name. False when no
// copy listens (nothing was handed over).
bool handPathsToRunningCopy(const QString& name, const QStringList& paths);

// The receiving end, for the copy that holds the guard: while it lives,
// paths handed over by later copies arrive through pathsArrived (in the
// thread's event loop). Nothing arrives when the mailbox could not be set up.
class TPathMailbox : public QObject {
    Q_OBJECT
public:
    explicit TPathMailbox(const QString& name, QObject* parent = nullptr);
    ~TPathMailbox() override;
    bool listening() const;

signals:
    void pathsArrived(const QStringList& paths);

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace platform
