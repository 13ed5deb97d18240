#include "platform/singleInstance.h"

#include <windows.h>

namespace platform {

bool acquireSingleInstance(const QString& name) {
    // Initial ownership requested; the handle is never closed.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(name.utf16()));
    return !(mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS);
}

} // namespace platform
