#include "platform/standardOutput.h"

#include "base/error.h"

#include <QString>

#include <algorithm>
#include <stdexcept>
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
} // namespace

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
                                .arg(systemReason(GetLastError())));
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
