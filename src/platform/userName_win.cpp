#include "platform/userName.h"

#include "base/error.h"

#include <windows.h>

namespace platform {

QString currentUserName() {
    wchar_t name[1025];
    DWORD size = 1025;
    if (!GetUserNameW(name, &size)) {
        wchar_t* text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        const QString reason = text ? QString::fromWCharArray(text).trimmed() : QString();
        LocalFree(text);
        throw EAppError(reason);
    }
    // The count includes the terminating zero.
    return QString::fromWCharArray(name, int(size) - 1);
}

} // namespace platform
