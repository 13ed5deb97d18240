/*
 * Implements the terminal user interface and the hidden password read. Messages and the copy bar
 * go to standard error, and showMessage and the destructor call finishProgress so that a
 * half-drawn bar never shares a line with other text. Questions go to the answer callback, and
 * input boxes and choosers return nothing. readHiddenLine opens the console or the controlling
 * terminal directly, turns echo off, reads until a newline and then restores the saved mode. On
 * POSIX, signal handlers put echo back if the read is interrupted.
 */
#include "cli/terminalUi.h"

#include "cli/output.h"

#include <cstdio>
#include <iterator>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace cli {

namespace {
// The bar's cell count; the percent is scaled into it.
constexpr int kBarWidth = 20;
} // namespace

// Decided once at construction, so output redirected away from a terminal never gets
// carriage-return bar lines.
TTerminalUserInterface::TTerminalUserInterface() : FDrawProgress(stderrIsTerminal()) {}

TTerminalUserInterface::~TTerminalUserInterface() {
    finishProgress();
}

void TTerminalUserInterface::showMessage(const QString& text) {
    finishProgress();
    err() << text << "\n";
    err().flush();
}

TUserInterface::Button TTerminalUserInterface::ask(const QString& text, const Buttons& buttons,
                                                   Look) {
    if (answer)
        return answer(text, buttons);
    // Without an answer callback nothing is asked: Cancel when it is among the buttons, otherwise
    // No.
    return buttons.contains(Button::Cancel) ? Button::Cancel : Button::No;
}

std::optional<QString> TTerminalUserInterface::inputBox(const QString&, const QString&,
                                                        const QString&) {
    return std::nullopt;
}

QStringList TTerminalUserInterface::chooseFiles(const QString&) {
    return {};
}

std::optional<QString> TTerminalUserInterface::chooseFolder(const QString&) {
    return std::nullopt;
}

void TTerminalUserInterface::progressCopy(int percent, const QString& text) {
    // An unchanged percent redraws nothing, even when the text has changed.
    if (!FDrawProgress || percent == FShownPercent)
        return;
    FShownPercent = percent;
    // The percent is clamped to 0..100 first. For example, 55 gives 55*20/100 = 11 '#' and 9 '-',
    // and 150 gives a full bar.
    const int filled = qBound(0, percent, 100) * kBarWidth / 100;
    const QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                         QString(kBarWidth - filled, QLatin1Char('-')) + QStringLiteral("] ") +
                         text;
    // Blanks over whatever a longer previous line left behind.
    const QString padding(qMax<qsizetype>(0, FShownWidth - line.size()), QLatin1Char(' '));
    // The carriage return goes back to the start of the line, so each bar overwrites the one
    // before.
    err() << '\r' << line << padding;
    err().flush();
    FShownWidth = line.size();
}

void TTerminalUserInterface::progressAll(int, const QString&) {}

void TTerminalUserInterface::finishProgress() {
    // Nothing has been drawn since the last finish, so no newline is written.
    if (FShownWidth == 0)
        return;
    err() << "\n";
    err().flush();
    FShownWidth = 0;
    // Reset so that the next progressCopy draws even when it repeats the last percent.
    FShownPercent = -1;
}

#ifdef _WIN32

bool stderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

std::optional<QString> readHiddenLine(const QString& prompt) {
    // Opens the console input itself, so a redirected standard input is never read. Without a
    // console the result is nothing.
    const HANDLE in =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return std::nullopt;
    DWORD mode = 0;
    // This fails when the handle is not a console. The mode it reads is the one restored
    // afterwards.
    if (!GetConsoleMode(in, &mode)) {
        CloseHandle(in);
        return std::nullopt;
    }
    // If the console output cannot be opened, the prompt and the closing newline are skipped, but
    // the read still goes ahead.
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const auto show = [screen](const QString& text) {
        if (screen == INVALID_HANDLE_VALUE)
            return;
        DWORD written = 0;
        WriteConsoleW(screen, reinterpret_cast<const wchar_t*>(text.utf16()), DWORD(text.size()),
                      &written, nullptr);
    };
    show(prompt);
    // Echo is cleared while line input and processed input are forced on, so Enter and Ctrl+C
    // behave as usual and the typed characters stay hidden.
    SetConsoleMode(in,
                   (mode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    QString line;
    bool complete = false;
    for (;;) {
        wchar_t c = 0;
        DWORD got = 0;
        if (!ReadConsoleW(in, &c, 1, &got, nullptr) || got == 0)
            break;
        if (c == L'\n') {
            complete = true;
            break;
        }
        // The CR of a CR LF line end is dropped; the LF ends the line.
        if (c != L'\r')
            line += QChar(char16_t(c));
    }
    SetConsoleMode(in, mode);
    show(QStringLiteral("\r\n"));
    if (screen != INVALID_HANDLE_VALUE)
        CloseHandle(screen);
    CloseHandle(in);
    // An interrupted read still returns the characters gathered so far. Only no characters and no
    // newline give nothing; Enter alone gives an empty string.
    if (!complete && line.isEmpty())
        return std::nullopt;
    return line;
}

#else

bool stderrIsTerminal() {
    return isatty(fileno(stderr)) != 0;
}

namespace {

// While echo is off: the terminal and its saved state, for the signal
// handler that puts echo back before the signal ends the process.
int gTerminal = -1;
termios gSavedState;
// Set only while echo is off, so the handler restores the terminal only then.
volatile sig_atomic_t gEchoOff = 0;
const int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The actions in effect before the read, matched by index to kRestoringSignals.
struct sigaction gPreviousActions[std::size(kRestoringSignals)];

// Restores the saved terminal state, writes the newline the user did not see, puts back the
// previous action for this signal and raises it again, so the signal then has its usual effect.
extern "C" void restoreEchoAndRaise(int signal) {
    if (gEchoOff) {
        tcsetattr(gTerminal, TCSANOW, &gSavedState);
        const char newline = '\n';
        [[maybe_unused]] const auto ignored = write(gTerminal, &newline, 1);
        gEchoOff = 0;
    }
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i)
        if (kRestoringSignals[i] == signal)
            sigaction(signal, &gPreviousActions[i], nullptr);
    raise(signal);
}

// Retries on EINTR and after partial writes. Any other error, or a zero-byte write, stops without
// a report.
void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

std::optional<QString> readHiddenLine(const QString& prompt) {
    // The controlling terminal, not standard input. O_NOCTTY keeps it from becoming the
    // controlling terminal, and O_CLOEXEC keeps it out of child processes.
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios state;
    if (tcgetattr(fd, &state) != 0) {
        close(fd);
        return std::nullopt;
    }
    writeAll(fd, prompt.toLocal8Bit());

    // The globals are set before the handlers are installed, so any signal that is caught finds
    // the terminal and the state to restore.
    gTerminal = fd;
    gSavedState = state;
    struct sigaction restore = {};
    restore.sa_handler = restoreEchoAndRaise;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i)
        sigaction(kRestoringSignals[i], &restore, &gPreviousActions[i]);

    termios silent = state;
    // Only the echo flags are cleared. ICANON keeps line mode, so a read returns only after Enter.
    silent.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK);
    silent.c_lflag |= ICANON;
    gEchoOff = 1;
    tcsetattr(fd, TCSANOW, &silent);

    QByteArray bytes;
    bool complete = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (c == '\n') {
            complete = true;
            break;
        }
        bytes += c;
    }

    // Echo is restored and the flag cleared before the previous actions return.
    tcsetattr(fd, TCSANOW, &state);
    gEchoOff = 0;
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i)
        sigaction(kRestoringSignals[i], &gPreviousActions[i], nullptr);
    writeAll(fd, QByteArrayLiteral("\n"));
    close(fd);
    gTerminal = -1;

    // Removes one CR left by a CR LF line end.
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    if (!complete && bytes.isEmpty())
        return std::nullopt;
    // Decoded with the local encoding; this path does not check for UTF-8.
    return QString::fromLocal8Bit(bytes);
}

#endif

} // namespace cli
