#include "platform/rawFile.h"

#include "base/error.h"

#include <QDir>

#include <algorithm>
#include <windows.h>

namespace platform {

namespace {
QString systemReason(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString reason = text ? QString::fromWCharArray(text).trimmed() : QString::number(error);
    LocalFree(text);
    return reason;
}
std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}
} // namespace

struct TRawFile::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

std::unique_ptr<TRawFile> TRawFile::open(const QString& path, Mode mode, Permissions,
                                         QString* reason, bool* alreadyExists) {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if (mode == Mode::AppendExisting) {
        access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
    } else if (mode != Mode::ReadExisting) {
        access |= GENERIC_WRITE;
        disposition = mode == Mode::CreateNew ? CREATE_NEW : CREATE_ALWAYS;
    }
    // Share mode 0: no other program can open the file meanwhile.
    const HANDLE h = CreateFileW(nativePath(path).c_str(), access, 0, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (alreadyExists)
            *alreadyExists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        if (reason)
            *reason = systemReason(error);
        return nullptr;
    }
    std::unique_ptr<TRawFile> file(new TRawFile);
    file->FImpl = std::make_unique<Impl>();
    file->FImpl->handle = h;
    return file;
}

std::unique_ptr<TRawFile> TRawFile::adopt(std::intptr_t handle, QString*) {
    // The share mode given when the handle was opened keeps others out.
    std::unique_ptr<TRawFile> file(new TRawFile);
    file->FImpl = std::make_unique<Impl>();
    file->FImpl->handle = reinterpret_cast<HANDLE>(handle);
    return file;
}

TRawFile::~TRawFile() {
    if (FImpl && FImpl->handle != INVALID_HANDLE_VALUE)
        CloseHandle(FImpl->handle);
}

std::int64_t TRawFile::readAt(std::int64_t offset, void* data, std::int64_t count) {
    auto* p = static_cast<char*>(data);
    std::int64_t done = 0;
    while (done < count) {
        OVERLAPPED ov{};
        const std::int64_t at = offset + done;
        ov.Offset = DWORD(at & 0xFFFFFFFF);
        ov.OffsetHigh = DWORD(at >> 32);
        DWORD n = 0;
        const DWORD want = DWORD(std::min<std::int64_t>(count - done, 1 << 30));
        if (!ReadFile(FImpl->handle, p + done, want, &n, &ov)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            throw EAppError(systemReason(error));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void TRawFile::writeAt(std::int64_t offset, const void* data, std::int64_t count) {
    const auto* p = static_cast<const char*>(data);
    std::int64_t done = 0;
    while (done < count) {
        OVERLAPPED ov{};
        const std::int64_t at = offset + done;
        ov.Offset = DWORD(at & 0xFFFFFFFF);
        ov.OffsetHigh = DWORD(at >> 32);
        DWORD n = 0;
        const DWORD want = DWORD(std::min<std::int64_t>(count - done, 1 << 30));
        if (!WriteFile(FImpl->handle, p + done, want, &n, &ov))
            throw EAppError(systemReason(GetLastError()));
        done += n;
    }
}

std::int64_t TRawFile::size() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(FImpl->handle, &size))
        throw EAppError(systemReason(GetLastError()));
    return size.QuadPart;
}

void TRawFile::truncate(std::int64_t length) {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = length;
    if (!SetFileInformationByHandle(FImpl->handle, FileEndOfFileInfo, &info, sizeof info))
        throw EAppError(systemReason(GetLastError()));
}

void TRawFile::sync() {
    if (!FlushFileBuffers(FImpl->handle))
        throw EAppError(systemReason(GetLastError()));
}

void TRawFile::stamp(std::int64_t* size, std::int64_t* modifiedNs) const {
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER length;
    if (!GetFileSizeEx(FImpl->handle, &length) ||
        !GetFileInformationByHandleEx(FImpl->handle, FileBasicInfo, &basic, sizeof basic))
        throw EAppError(systemReason(GetLastError()));
    *size = length.QuadPart;
    // 100 ns steps since 1601 to nanoseconds since 1970.
    *modifiedNs = (basic.LastWriteTime.QuadPart - 116444736000000000LL) * 100;
}

void TRawFile::append(const void* data, std::int64_t count) {
    const auto* p = static_cast<const char*>(data);
    std::int64_t done = 0;
    while (done < count) {
        DWORD n = 0;
        const DWORD want = DWORD(std::min<std::int64_t>(count - done, 1 << 30));
        if (!WriteFile(FImpl->handle, p + done, want, &n, nullptr))
            throw EAppError(systemReason(GetLastError()));
        done += n;
    }
}

bool replaceFile(const QString& from, const QString& to, QString* reason) {
    if (MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (reason)
        *reason = systemReason(GetLastError());
    return false;
}

} // namespace platform
