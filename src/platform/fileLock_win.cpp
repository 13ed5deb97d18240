#include "platform/fileLock.h"

#include "platform/systemReason.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <windows.h>

namespace platform {

struct TFileLock::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool locked = false;
    bool shared = false;
    ~Impl() {
        if (handle == INVALID_HANDLE_VALUE)
            return;
        if (locked && shared) {
            // The last of the shared holders removes the file: only it can
            // take the lock exclusively.
            OVERLAPPED whole{};
            UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
            OVERLAPPED again{};
            locked = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                MAXDWORD, MAXDWORD, &again) != FALSE;
        }
        if (locked) {
            // Marked for removal while still held: the file goes with the last
            // handle, and a waiter that gets the lock sees it pending removal.
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                       sizeof disposition);
            OVERLAPPED whole{};
            UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
        }
        CloseHandle(handle); // the system would release the lock here too
    }
};

std::unique_ptr<TFileLock> TFileLock::acquire(const QString& path, int timeoutMs, QString* reason,
                                              Kind kind) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    QElapsedTimer waited;
    waited.start();
    DWORD pause = 1;
    const auto waitABit = [&] {
        Sleep(pause);
        pause = std::min<DWORD>(pause * 2, 10);
    };
    for (;;) {
        auto impl = std::make_unique<Impl>();
        // Shared opens: the lock is the byte range below, not the share mode,
        // so that every waiter can hold the file open while it waits. A link
        // (reparse point) under the name is opened as itself and refused.
        impl->handle =
            CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (impl->handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A lock file pending removal cannot be opened until its last
            // handle is closed: wait for that like for the lock.
            if (error != ERROR_ACCESS_DENIED || waited.elapsed() >= timeoutMs) {
                *reason = systemReason(long(error));
                return nullptr;
            }
            waitABit();
            continue;
        }
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (GetFileType(impl->handle) != FILE_TYPE_DISK ||
            !GetFileInformationByHandleEx(impl->handle, FileAttributeTagInfo, &tag, sizeof tag) ||
            (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            *reason = notRegularFileReason();
            return nullptr;
        }
        impl->shared = kind == Kind::Shared;
        // The whole range, exclusively or shared; polled so that the wait can end.
        const DWORD mode = kind == Kind::Shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
        for (;;) {
            OVERLAPPED whole{};
            if (LockFileEx(impl->handle, mode | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                           &whole)) {
                impl->locked = true;
                break;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
                *reason = systemReason(long(error));
                return nullptr;
            }
            if (waited.elapsed() >= timeoutMs) {
                *reason = lockHeldReason();
                return nullptr;
            }
            waitABit();
        }
        // The holder before may have marked the file for removal: the lock
        // counts only on a file that stays.
        FILE_STANDARD_INFO standard{};
        if (GetFileInformationByHandleEx(impl->handle, FileStandardInfo, &standard,
                                         sizeof standard) &&
            !standard.DeletePending) {
            std::unique_ptr<TFileLock> lock(new TFileLock);
            lock->FImpl = std::move(impl);
            return lock;
        }
        OVERLAPPED whole{};
        UnlockFileEx(impl->handle, 0, MAXDWORD, MAXDWORD, &whole);
        impl->locked = false; // not ours to remove
        if (waited.elapsed() >= timeoutMs) {
            *reason = lockHeldReason();
            return nullptr;
        }
    }
}

TFileLock::~TFileLock() = default;

} // namespace platform
