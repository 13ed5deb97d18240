/*
 * Writes bytes to the process's standard output with raw POSIX calls, retrying after an
 * interrupted call and turning any other failure into an EAppError through writeFailed. The
 * constructor decides once whether placed writes are possible and records the descriptor's offset
 * at that moment in FStart. writeAt() addresses bytes relative to FStart with pwrite, which leaves
 * the descriptor's own offset where it is. skip() advances FStart and moves the descriptor there,
 * so later write() calls continue after the skipped range.
 */
#include "platform/standardOutput.h"

#include "base/error.h"
#include "platform/systemReason.h"

#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void writeFailed(int error) {
    throw EAppError(QStringLiteral("Fehler beim Schreiben auf die Standardausgabe: %1")
                        .arg(systemReason(error)));
}

} // namespace

TStandardOutput::TStandardOutput() {
    std::signal(SIGPIPE, SIG_IGN);
    // A plain file opened with O_APPEND puts every write at its end, pwrite
    // included: only the others take bytes at chosen places.
    struct stat st;
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 &&
        !(flags & O_APPEND)) {
        const off_t at = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
        if (at >= 0) {
            FPlaced = true;
            FStart = at;
        }
    }
}

void TStandardOutput::write(const void* data, std::int64_t count) {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
        // A short write returns fewer bytes than asked for; the loop goes on from where it stopped
        // until count reaches zero.
        const ssize_t n = ::write(STDOUT_FILENO, p, std::size_t(count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            writeFailed(errno);
        }
        p += n;
        count -= n;
    }
}

void TStandardOutput::writeAt(std::int64_t offset, const void* data, std::int64_t count) {
    const auto* p = static_cast<const char*>(data);
    std::int64_t at = FStart + offset;
    while (count > 0) {
        const ssize_t n = ::pwrite(STDOUT_FILENO, p, std::size_t(count), off_t(at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            writeFailed(errno);
        }
        p += n;
        at += n;
        count -= n;
    }
}

void TStandardOutput::skip(std::int64_t count) {
    FStart += count;
    // For example, with FStart at 100, skip(20) puts both FStart and the descriptor at 120.
    if (::lseek(STDOUT_FILENO, off_t(FStart), SEEK_SET) < 0)
        writeFailed(errno);
}

} // namespace platform
