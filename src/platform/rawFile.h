// An open file for positional reads and writes, held without sharing for as
// long as the object lives: on POSIX an exclusive advisory lock (flock) that
// every copy of this program honours; on Windows a share mode of none.
// Closed (and unlocked) on every path out of its owner's scope.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

class TRawFile {
public:
    enum class Mode {
        ReadExisting,   // open an existing file for reading
        CreateTruncate, // create or replace for reading and writing
        CreateNew,      // create a file that must not exist yet
        AppendExisting, // open an existing file for writing at its end
    };
    enum class Permissions {
        Normal,    // as the user's defaults allow
        OwnerOnly, // readable and writable by the owner only (plain content)
    };

    // Opens path; returns nullptr and sets reason (the system's text) on
    // failure, and alreadyExists when CreateNew failed because path exists.
    static std::unique_ptr<TRawFile> open(const QString& path, Mode mode, Permissions permissions,
                                          QString* reason, bool* alreadyExists = nullptr);
    // Takes over a file the system has opened already (a POSIX descriptor,
    // a Windows HANDLE opened without sharing) and holds it as open() does;
    // it is closed with the object, also when nullptr is returned (with
    // reason) because it cannot be held without sharing.
    static std::unique_ptr<TRawFile> adopt(std::intptr_t handle, QString* reason);
    ~TRawFile();
    TRawFile(const TRawFile&) = delete;
    TRawFile& operator=(const TRawFile&) = delete;

    // Reads up to count bytes at offset; returns the number read (short only at the end).
    std::int64_t readAt(std::int64_t offset, void* data, std::int64_t count);
    // Writes all count bytes at offset or raises EAppError with the system's reason.
    void writeAt(std::int64_t offset, const void* data, std::int64_t count);
    std::int64_t size() const;
    // Size and last-write time (nanoseconds since the epoch) of the open file.
    void stamp(std::int64_t* size, std::int64_t* modifiedNs) const;
    // Writes all count bytes at the end of a file opened with AppendExisting.
    void append(const void* data, std::int64_t count);
    // Cuts the file to length (used to drop a partial chunk after an error).
    void truncate(std::int64_t length);
    // Flushes the file's data to the device.
    void sync();

private:
    TRawFile() = default;
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// Opens a plain file for reading, held without sharing. nullptr when path
// names no file (nothing there, or a folder); raises "Datei %s kann nicht
// geöffnet werden. %s" when it names one that cannot be opened.
std::unique_ptr<TRawFile> openPlainFile(const QString& path);

// Renames from over to, replacing to; returns false with reason on failure.
bool replaceFile(const QString& from, const QString& to, QString* reason);

} // namespace platform
