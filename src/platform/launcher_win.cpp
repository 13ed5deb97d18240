/*
 * Starts programs and opens files through the Windows shell, and shows a file selected in
 * Explorer. shellExecute runs the shell's "open" verb synchronously and wraps any process handle
 * the shell returns in a TProcessHandle, which the caller can wait on. startCommandOn turns a
 * command line and a path into that call. openWithAssociatedProgram uses the command in its
 * environment variable when one is set, and otherwise opens the path with its associated program.
 */
#include "platform/launcher.h"

#include "base/error.h"
#include "platform/systemReason.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <windows.h>

#include <shellapi.h>

namespace platform {

namespace {

class TProcessHandle : public TStartedProgram {
public:
    // Takes ownership of the process handle and closes it once, in the destructor.
    explicit TProcessHandle(HANDLE process) : FProcess(process) {}
    ~TProcessHandle() override { CloseHandle(FProcess); }
    bool waitForEnd(int ms) override {
        // Any result but a timeout counts as ended, including a failed wait.
        return WaitForSingleObject(FProcess, DWORD(ms)) != WAIT_TIMEOUT;
    }

private:
    HANDLE FProcess;
};

std::unique_ptr<TStartedProgram> shellExecute(const QString& file, const QString& parameters) {
    const std::wstring path = QDir::toNativeSeparators(file).toStdWString();
    const std::wstring params = parameters.toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // SEE_MASK_NOCLOSEPROCESS asks the shell for the process handle, and SEE_MASK_NOASYNC makes
    // the call finish before it returns.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.hwnd = GetActiveWindow();
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.lpParameters = params.empty() ? nullptr : params.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        throw EAppError(lastSystemReason());
    // The shell can open the file without starting a new process; then there is nothing to wait
    // for.
    if (!info.hProcess)
        return nullptr;
    return std::make_unique<TProcessHandle>(info.hProcess);
}

} // namespace

std::unique_ptr<TStartedProgram> startCommandOn(const QString& command, const QString& path) {
    QStringList words = QProcess::splitCommand(command);
    if (words.isEmpty())
        throw EAppError(QStringLiteral("Kein Programm angegeben."));
    const QString program = words.takeFirst();
    // Example: the command `editor -n` with the path C:/a.txt starts "editor" with the parameters
    // `"-n" "C:/a.txt"`.
    words << path;
    QStringList quoted;
    for (const QString& word : words)
        quoted << QLatin1Char('"') + word + QLatin1Char('"');
    return shellExecute(program, quoted.join(QLatin1Char(' ')));
}

std::unique_ptr<TStartedProgram> openWithAssociatedProgram(const QString& path) {
    if (const QString command = qEnvironmentVariable("TRESORIX_OPEN_WITH"); !command.isEmpty())
        return startCommandOn(command, path);
    return shellExecute(path, QString());
}

void showInFileManager(const QString& path) {
    const std::wstring params =
        (QStringLiteral("/select,\"") + QDir::toNativeSeparators(path) + QLatin1Char('"'))
            .toStdWString();
    // The result is ignored; nothing reports a failure to open Explorer.
    ShellExecuteW(GetActiveWindow(), L"open", L"explorer.exe", params.c_str(), nullptr,
                  SW_SHOWNORMAL);
}

} // namespace platform
