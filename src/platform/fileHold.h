// A mark on a file that a running process of this program holds it, while
// other programs may still read the file: POSIX an advisory lock (flock) on
// it, Windows an open handle that shares reading only. The mark ends with
// the process however it ends, so a file whose holder was killed can be
// told apart from one that a running process holds: removeFileIfUnused
// (rawFile.h) leaves a held file alone.
#pragma once

#include <QString>

#include <memory>

namespace platform {

class TFileHold {
public:
    // Holds the regular file at path (a link is not followed). nullptr when
    // there is no such file, it cannot be opened or another process holds it.
    static std::unique_ptr<TFileHold> take(const QString& path);
    // Releases the mark; the file stays.
    ~TFileHold();
    TFileHold(const TFileHold&) = delete;
    TFileHold& operator=(const TFileHold&) = delete;

private:
    TFileHold() = default;
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace platform
