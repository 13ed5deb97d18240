#include "platform/fileHold.h"

#include <QDir>

#include <windows.h>

namespace platform {

struct TFileHold::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Impl() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

std::unique_ptr<TFileHold> TFileHold::take(const QString& path) {
    auto impl = std::make_unique<Impl>();
    // Reading stays shared (others read who holds the file); deleting does
    // not, so removeFileIfUnused fails while the handle is open.
    impl->handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                    GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (impl->handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(impl->handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return nullptr;
    std::unique_ptr<TFileHold> hold(new TFileHold);
    hold->FImpl = std::move(impl);
    return hold;
}

TFileHold::~TFileHold() = default;

} // namespace platform
