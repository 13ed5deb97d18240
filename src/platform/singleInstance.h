// The single-instance guard: a per-user named lock held for the life of the
// process (POSIX: an flock on a file in the runtime folder; Windows: a named
// mutex). The copy that holds it can receive paths from later copies through
// a mailbox (POSIX: a Unix socket beside the lock, owner only); only the
// holder ever binds or removes that socket, so a copy that runs beside it
// (started where a file "other" allows it) cannot take the mailbox away.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

// Takes the guard called name for as long as the object lives (main keeps
// it for the whole run; the system drops it at exit anyway).
class TSingleInstanceGuard {
public:
    explicit TSingleInstanceGuard(const QString& name);
    ~TSingleInstanceGuard();
    TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
    TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

    const QString& name() const { return FName; }
    // True when this object holds the guard.
    bool held() const;
    // True when another running process of the same user (or another guard
    // object) holds it. Neither held() nor heldElsewhere() when the guard
    // could not be created at all: start-up goes on then.
    bool heldElsewhere() const { return FHeldElsewhere; }

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    QString FName;
    bool FHeldElsewhere = false;
};

// Hands paths to the running copy that holds the guard name and waits for
// its confirmation that they were taken. A copy that is still starting is
// given up to patienceMs to open its mailbox; the confirmation is awaited
// as long again. False when nothing was confirmed: no copy listens, the
// connection broke, or no answer came in time.
bool handPathsToRunningCopy(const QString& name, const QStringList& paths, int patienceMs = 3000);

// The receiving end. It listens only when guard is held (listening());
// otherwise it does nothing at all. While it lives, paths handed over by
// later copies arrive through pathsArrived (in the thread's event loop); the
// sender is told they arrived as soon as the signal returns, so a receiver
// that works long on them connects with Qt::QueuedConnection. Its
// destructor removes the socket only while it is still the one it bound.
class TPathMailbox : public QObject {
    Q_OBJECT
public:
    explicit TPathMailbox(const TSingleInstanceGuard& guard, QObject* parent = nullptr);
    ~TPathMailbox() override;
    bool listening() const;

signals:
    void pathsArrived(const QStringList& paths);

private:
    void receive();
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace platform
