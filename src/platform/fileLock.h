// An exclusive lock between processes, held on a lock file: advisory, so
// every copy of this program honours it and other programs are not stopped.
// Held while the object lives and released by the system when the process
// ends, however it ends. The lock file is created for the lock and removed
// again when it is released; one left behind by a killed process is simply
// taken over.
#pragma once

#include <QString>

#include <memory>

namespace platform {

class TFileLock {
public:
    enum class Kind {
        Exclusive, // one holder at a time
        Shared,    // many holders at once, and no Exclusive one meanwhile
    };
    // Waits up to timeoutMs for the lock on the file at path. nullptr with
    // reason when the lock file cannot be created or opened (a link or
    // anything but a regular file is refused) or the wait ran out.
    static std::unique_ptr<TFileLock> acquire(const QString& path, int timeoutMs, QString* reason,
                                              Kind kind = Kind::Exclusive);
    // Removes the lock file, then releases the lock. A shared holder removes
    // it only when it is the last one (it can take the lock exclusively).
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    TFileLock() = default;
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// What a lock that could not be had in time reports.
inline QString lockHeldReason() {
    return QStringLiteral("Die Datei ist von einem anderen Programm gesperrt.");
}

} // namespace platform
