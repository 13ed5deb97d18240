#include "platform/privateFolder.h"

#include "platform/paths.h"
#include "platform/systemReason.h"

#include <QDir>
#include <QFileInfo>

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace platform {

namespace {

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

FolderRefusal refuse(FolderRefusal why, QString* reason, const QString& text = QString()) {
    if (reason)
        *reason = text;
    return why;
}

// The user running the program and the owner its new objects get (for an
// elevated administrator that can be the Administrators group).
struct TTokenSids {
    std::vector<BYTE> user, owner;
    PSID userSid() const { return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid; }
    PSID ownerSid() const { return reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner; }
};

bool currentSids(TTokenSids& sids) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const auto query = [token](TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& buffer) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        if (size == 0)
            return false;
        buffer.resize(size);
        return GetTokenInformation(token, kind, buffer.data(), size, &size) != FALSE;
    };
    const bool ok = query(TokenUser, sids.user) && query(TokenOwner, sids.owner);
    CloseHandle(token);
    return ok;
}

std::wstring sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return {};
    std::wstring result(text);
    LocalFree(text);
    return result;
}

// A security descriptor that gives the user (and the system) full access and
// inherits nothing from the folder above.
class TOwnerOnlySecurity {
public:
    explicit TOwnerOnlySecurity(const std::wstring& userSid) {
        if (userSid.empty())
            return;
        const std::wstring sddl = L"D:P(A;OICI;FA;;;" + userSid + L")(A;OICI;FA;;;SY)";
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                 &FDescriptor, nullptr)) {
            FAttributes.nLength = sizeof FAttributes;
            FAttributes.lpSecurityDescriptor = FDescriptor;
            FAttributes.bInheritHandle = FALSE;
        }
    }
    ~TOwnerOnlySecurity() {
        if (FDescriptor)
            LocalFree(FDescriptor);
    }
    TOwnerOnlySecurity(const TOwnerOnlySecurity&) = delete;
    TOwnerOnlySecurity& operator=(const TOwnerOnlySecurity&) = delete;
    // nullptr when the descriptor could not be built: the new object then
    // inherits from a folder whose entries were checked.
    SECURITY_ATTRIBUTES* attributes() { return FDescriptor ? &FAttributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR FDescriptor = nullptr;
    SECURITY_ATTRIBUTES FAttributes{};
};

// The owner and access list of an open object, freed with the object.
class TSecurityInfo {
public:
    explicit TSecurityInfo(HANDLE handle)
        : FError(GetSecurityInfo(handle, SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &FOwner,
                                 nullptr, &FDacl, nullptr, &FDescriptor)) {}
    ~TSecurityInfo() {
        if (FDescriptor)
            LocalFree(FDescriptor);
    }
    TSecurityInfo(const TSecurityInfo&) = delete;
    TSecurityInfo& operator=(const TSecurityInfo&) = delete;
    DWORD error() const { return FError; }
    PSID owner() const { return FOwner; }
    PACL dacl() const { return FDacl; }

private:
    PSID FOwner = nullptr;
    PACL FDacl = nullptr;
    PSECURITY_DESCRIPTOR FDescriptor = nullptr;
    DWORD FError;
};

bool isTrusted(PSID sid, const TTokenSids& sids) {
    return EqualSid(sid, sids.userSid()) || EqualSid(sid, sids.ownerSid()) ||
           IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinCreatorOwnerSid);
}

// True when every entry that grants access names the user, the system, the
// Administrators or the creator of an object. Entries of kinds not looked
// into count as granting access to others; a missing list grants everyone
// everything.
bool onlyTrustedHaveAccess(PACL dacl, const TTokenSids& sids) {
    if (!dacl)
        return false;
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation))
        return false;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (!isTrusted(reinterpret_cast<PSID>(&allowed->SidStart), sids))
            return false;
    }
    return true;
}

// Removes the entry at path as itself: a link or junction as a link, a file
// (read-only or not) as a file. Folders are left alone.
void removeEntry(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            RemoveDirectoryW(path.c_str());
        else
            DeleteFileW(path.c_str());
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (attributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        DeleteFileW(path.c_str());
    }
}

} // namespace

struct TPrivateFolder::Impl {
    // Held without FILE_SHARE_DELETE: while it is open, the folder (and so
    // every folder above it) can be neither renamed nor removed, and its
    // path keeps naming the folder that was checked.
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring userSid;
    ~Impl() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

std::unique_ptr<TPrivateFolder> TPrivateFolder::open(const QString& path, bool create,
                                                     FolderRefusal* refusal, QString* reason) {
    FolderRefusal ignored;
    FolderRefusal& why = refusal ? *refusal : ignored;
    why = FolderRefusal::None;
    const QString folder = withoutDelimiter(QDir::fromNativeSeparators(path));
    TTokenSids sids;
    if (!currentSids(sids)) {
        why = refuse(FolderRefusal::NotCreated, reason, systemReason(long(GetLastError())));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->userSid = sidText(sids.userSid());
    const std::wstring native = nativePath(folder);
    if (create) {
        const QString parent = QFileInfo(folder).path();
        if (!parent.isEmpty())
            QDir().mkpath(parent); // a failure shows in CreateDirectoryW below
        TOwnerOnlySecurity security(impl->userSid);
        if (!CreateDirectoryW(native.c_str(), security.attributes()) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            why = refuse(FolderRefusal::NotCreated, reason, systemReason(long(GetLastError())));
            return nullptr;
        }
    }
    // FILE_FLAG_OPEN_REPARSE_POINT: a link or junction is opened as itself
    // and refused below, never followed.
    impl->handle =
        CreateFileW(native.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (impl->handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        why = refuse(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                         ? FolderRefusal::Missing
                         : FolderRefusal::NotCreated,
                     reason, systemReason(long(error)));
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(impl->handle, &info)) {
        why = refuse(FolderRefusal::NotCreated, reason, systemReason(long(GetLastError())));
        return nullptr;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        why = refuse(FolderRefusal::NotAFolder, reason);
        return nullptr;
    }
    const TSecurityInfo security(impl->handle);
    if (security.error() != ERROR_SUCCESS) {
        why = refuse(FolderRefusal::NotCreated, reason, systemReason(long(security.error())));
        return nullptr;
    }
    if (!security.owner() || !(EqualSid(security.owner(), sids.userSid()) ||
                               EqualSid(security.owner(), sids.ownerSid()))) {
        why = refuse(FolderRefusal::ForeignOwner, reason);
        return nullptr;
    }
    if (!onlyTrustedHaveAccess(security.dacl(), sids)) {
        why = refuse(FolderRefusal::OpenToOthers, reason);
        return nullptr;
    }
    std::unique_ptr<TPrivateFolder> result(new TPrivateFolder);
    result->FImpl = std::move(impl);
    result->FPath = withDelimiter(folder);
    return result;
}

TPrivateFolder::~TPrivateFolder() = default;

std::unique_ptr<TRawFile> TPrivateFolder::createFile(const QString& name, QString* reason) {
    if (!isSinglePlainName(name)) {
        if (reason)
            *reason = systemReason(long(ERROR_INVALID_NAME));
        return nullptr;
    }
    const std::wstring full = nativePath(FPath + name);
    // GetFileAttributesW describes a link itself, not what it points at.
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        removeEntry(full, attributes);
    TOwnerOnlySecurity security(FImpl->userSid);
    // Share mode 0 as in TRawFile::open; CREATE_NEW fails on anything that
    // is still there, a link included.
    const HANDLE h =
        CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, security.attributes(),
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (reason)
            *reason = systemReason(long(GetLastError()));
        return nullptr;
    }
    return TRawFile::adopt(reinterpret_cast<std::intptr_t>(h), reason);
}

bool TPrivateFolder::removeFile(const QString& name) {
    if (!isSinglePlainName(name))
        return false;
    const std::wstring full = nativePath(FPath + name);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    removeEntry(full, attributes);
    return GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void TPrivateFolder::removeFiles() {
    const std::wstring base = nativePath(FPath);
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    // Names first, removals after.
    std::vector<std::pair<std::wstring, DWORD>> entries;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            entries.emplace_back(name, data.dwFileAttributes);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& [name, attributes] : entries)
        removeEntry(base + name, attributes); // failures are skipped
}

} // namespace platform
