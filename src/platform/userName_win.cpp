#include "platform/userName.h"

#include "base/error.h"
#include "platform/systemReason.h"

#include <windows.h>

namespace platform {

QString currentUserName() {
    wchar_t name[1025];
    DWORD size = 1025;
    if (!GetUserNameW(name, &size)) {
        throw EAppError(lastSystemReason());
    }
    // The count includes the terminating zero.
    return QString::fromWCharArray(name, int(size) - 1);
}

} // namespace platform
