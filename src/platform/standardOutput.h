// The process's standard output as a byte sink: bytes go out unchanged
// (Windows: no text-mode translation) and unbuffered, so a failed write is
// seen at once.
#pragma once

#include "platform/byteSink.h"

namespace platform {

class TStandardOutput : public TByteSink {
public:
    // A reader that goes away makes write() fail instead of ending the
    // process (POSIX: SIGPIPE is ignored from here on).
    TStandardOutput();
    // Raises EAppError "Fehler beim Schreiben auf die Standardausgabe: %s"
    // with the system's reason (a full disk, a closed pipe, ...).
    void write(const void* data, std::int64_t count) override;

    // Placed writes when standard output is a plain file that is not opened
    // for appending (POSIX; Windows: never): writeAt() writes at the file
    // offset standard output had when it was taken plus offset, skip() moves
    // that offset on.
    bool placedWrites() const override { return FPlaced; }
    void writeAt(std::int64_t offset, const void* data, std::int64_t count) override;
    void skip(std::int64_t count) override;

private:
    bool FPlaced = false;
    std::int64_t FStart = 0; // file offset where the next write() goes
};

} // namespace platform
