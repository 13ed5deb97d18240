#include "platform/rawFile.h"

#include "base/error.h"
#include "platform/systemReason.h"
#include "platform/writeFaults.h"

#include <QDir>

#include <algorithm>
#include <vector>
#include <windows.h>

namespace platform {

namespace {

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// A handle names a regular file: not a folder, pipe, device or link.
bool isRegular(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return GetFileType(h) == FILE_TYPE_DISK &&
           GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
           !(tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Writes count bytes; at offset when positional, else at the end.
void writeAll(HANDLE h, const char* p, std::int64_t count, std::int64_t offset, bool positional) {
    std::int64_t done = 0;
    const auto put = [&](std::int64_t n) {
        DWORD written = 0;
        const DWORD want = DWORD(std::min<std::int64_t>(n, 1 << 30));
        BOOL ok;
        if (positional) {
            OVERLAPPED ov{};
            const std::int64_t at = offset + done;
            ov.Offset = DWORD(at & 0xFFFFFFFF);
            ov.OffsetHigh = DWORD(at >> 32);
            ok = WriteFile(h, p + done, want, &written, &ov);
        } else {
            ok = WriteFile(h, p + done, want, &written, nullptr);
        }
        if (!ok)
            throw EAppError(systemReason(long(GetLastError())));
        done += written;
    };
    if (count > 0 && faultInjected(TWriteFaults::Operation::Write)) {
        // Part of the bytes reach the file before the disk is full.
        while (done < count / 2)
            put(count / 2 - done);
        throw EAppError(systemReason(long(ERROR_DISK_FULL)));
    }
    while (done < count)
        put(count - done);
}

} // namespace

struct TRawFile::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

std::unique_ptr<TRawFile> TRawFile::open(const QString& path, Mode mode, Permissions,
                                         QString* reason, bool* alreadyExists) {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // No sharing: no other program can open the file meanwhile, nor rename or
    // remove it. An appended table may still be read by others.
    DWORD share = 0;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (mode) {
    case Mode::CreateUnnamed:
        // No files without a name here: the caller writes beside its target.
        if (reason)
            *reason = systemReason(long(ERROR_NOT_SUPPORTED));
        return nullptr;
    case Mode::ReadExisting:
        break;
    case Mode::ReadAmongReaders:
        share = FILE_SHARE_READ;
        break;
    case Mode::ReadShared:
        // Others may read, replace or remove the file meanwhile.
        share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        flags |= FILE_FLAG_OPEN_REPARSE_POINT; // a link is opened as itself and refused
        break;
    case Mode::AppendExisting:
        access = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES;
        share = FILE_SHARE_READ;
        flags |= FILE_FLAG_OPEN_REPARSE_POINT; // a link is opened as itself and refused
        break;
    case Mode::CreateTruncate:
        access |= GENERIC_WRITE | DELETE;
        disposition = CREATE_ALWAYS;
        break;
    case Mode::CreateNew:
        // DELETE: the writer renames or removes the file through this handle.
        access |= GENERIC_WRITE | DELETE;
        disposition = CREATE_NEW;
        break;
    }
    const HANDLE h =
        CreateFileW(nativePath(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (alreadyExists)
            *alreadyExists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        if (reason)
            *reason = systemReason(long(error));
        return nullptr;
    }
    if (!isRegular(h)) {
        CloseHandle(h);
        if (reason)
            *reason = notRegularFileReason();
        return nullptr;
    }
    std::unique_ptr<TRawFile> file(new TRawFile);
    file->FImpl = std::make_unique<Impl>();
    file->FImpl->handle = h;
    return file;
}

std::unique_ptr<TRawFile> TRawFile::openIn(const TFolderHandle& folder, const QString& name,
                                           Mode mode, QString* reason) {
    return open(folder.path() + name, mode, Permissions::Normal, reason);
}

TFolderHandle::TFolderHandle(const QString& folder)
    : FPath(folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))
                ? folder
                : folder + QLatin1Char('/')) {}

TFolderHandle::~TFolderHandle() = default;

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
            throw EAppError(systemReason(long(error)));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void TRawFile::writeAt(std::int64_t offset, const void* data, std::int64_t count) {
    writeAll(FImpl->handle, static_cast<const char*>(data), count, offset, true);
}

void TRawFile::append(const void* data, std::int64_t count) {
    writeAll(FImpl->handle, static_cast<const char*>(data), count, 0, false);
}

std::int64_t TRawFile::size() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(FImpl->handle, &size))
        throw EAppError(systemReason(long(GetLastError())));
    return size.QuadPart;
}

void TRawFile::truncate(std::int64_t length) {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = length;
    if (!SetFileInformationByHandle(FImpl->handle, FileEndOfFileInfo, &info, sizeof info))
        throw EAppError(systemReason(long(GetLastError())));
}

void TRawFile::sync() {
    if (faultInjected(TWriteFaults::Operation::Sync))
        throw EAppError(systemReason(long(ERROR_DISK_FULL)));
    if (!FlushFileBuffers(FImpl->handle))
        throw EAppError(systemReason(long(GetLastError())));
}

void TRawFile::startWriteOutAsWritten() {
    // Nothing to start: the data goes out with FlushFileBuffers in sync().
}

std::unique_ptr<TRawFile> TRawFile::reopenForReading() const {
    return nullptr;
}

bool TRawFile::dropRange(std::int64_t, std::int64_t) {
    return false;
}

void TRawFile::startWriteOut() {
    // Windows has no call that starts the write-out without waiting; the
    // data goes out with FlushFileBuffers in sync().
}

void TRawFile::stamp(std::int64_t* size, std::int64_t* modifiedNs) const {
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER length;
    if (!GetFileSizeEx(FImpl->handle, &length) ||
        !GetFileInformationByHandleEx(FImpl->handle, FileBasicInfo, &basic, sizeof basic))
        throw EAppError(systemReason(long(GetLastError())));
    *size = length.QuadPart;
    // 100 ns steps since 1601 to nanoseconds since 1970.
    *modifiedNs = (basic.LastWriteTime.QuadPart - 116444736000000000LL) * 100;
}

bool TRawFile::isNamedBy(const QString&) const {
    // Held without FILE_SHARE_DELETE: no one can have removed or renamed it.
    return true;
}

bool TRawFile::stillNamed() const {
    // Held without FILE_SHARE_DELETE: no one can have removed it.
    return true;
}

void TRawFile::adoptPermissionsOf(const QString&) {
    // Rights come from the folder's inherited access list.
}

bool TRawFile::renameTo(const QString& target, bool replace, QString* reason) {
    // Renamed through this handle: another handle (even our own) to the file
    // would make MoveFileEx fail with a sharing violation.
    const std::wstring to = nativePath(target);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), info->FileName);
    if (SetFileInformationByHandle(FImpl->handle, FileRenameInfo, info, DWORD(buffer.size())))
        return true;
    if (reason)
        *reason = systemReason(long(GetLastError()));
    return false;
}

void TRawFile::discard() {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(FImpl->handle, FileDispositionInfo, &disposition,
                               sizeof disposition);
    CloseHandle(FImpl->handle); // the file goes with the last handle
    FImpl->handle = INVALID_HANDLE_VALUE;
}

bool readRegularFile(const QString& path, QByteArray* content, QString* reason) {
    const HANDLE h = CreateFileW(nativePath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (reason)
            *reason = systemReason(long(GetLastError()));
        return false;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        if (reason)
            *reason = notRegularFileReason();
        return false;
    }
    content->clear();
    char block[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, block, sizeof block, &n, nullptr)) {
            if (reason)
                *reason = systemReason(long(GetLastError()));
            CloseHandle(h);
            return false;
        }
        if (n == 0)
            break;
        content->append(block, qsizetype(n));
    }
    CloseHandle(h);
    return true;
}

bool removeFileIfUnused(const QString& path) {
    // A writer's handle shares no delete access: removing fails while it is
    // open. A link is removed as itself, never its target.
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    return DeleteFileW(nativePath(path).c_str()) != 0;
}

void syncFiles(const std::vector<TRawFile*>& files) {
    for (TRawFile* file : files)
        file->sync();
}

void syncFolders(const QStringList& folders) {
    for (const QString& folder : folders)
        syncFolder(folder);
}

void syncFolder(const QString&) {
    // Renames and creations are written through by the file system's journal.
}

TFileStamp fileStamp(const QString& path) {
    TFileStamp stamp;
    const HANDLE h = CreateFileW(nativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return stamp;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
        stamp.exists = true;
        stamp.device = info.dwVolumeSerialNumber;
        stamp.fileId = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        stamp.size = (std::int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        const std::int64_t written = (std::int64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                     info.ftLastWriteTime.dwLowDateTime;
        stamp.modifiedNs = (written - 116444736000000000LL) * 100;
    }
    CloseHandle(h);
    return stamp;
}

} // namespace platform
