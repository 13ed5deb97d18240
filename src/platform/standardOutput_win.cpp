#include "platform/standardOutput.h"

#include "base/error.h"
#include "platform/systemReason.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

#include <windows.h>

namespace platform {

// WriteFile on the handle itself bypasses the C library's text mode: there
// is no translation to undo, and a closed pipe is an error, not a signal.
TStandardOutput::TStandardOutput() = default;

void TStandardOutput::write(const void* data, std::int64_t count) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
        DWORD n = 0;
        const DWORD want = DWORD(std::min<std::int64_t>(count, 1 << 30));
        if (out == nullptr || out == INVALID_HANDLE_VALUE || !WriteFile(out, p, want, &n, nullptr))
            throw EAppError(QStringLiteral("Fehler beim Schreiben auf die Standardausgabe: %1")
                                .arg(systemReason(long(GetLastError()))));
        p += n;
        count -= n;
    }
}

// Standard output is always written in order here.
void TStandardOutput::writeAt(std::int64_t, const void*, std::int64_t) {
    throw std::logic_error("TStandardOutput: no placed writes");
}

void TStandardOutput::skip(std::int64_t) {
    throw std::logic_error("TStandardOutput: no placed writes");
}

} // namespace platform
