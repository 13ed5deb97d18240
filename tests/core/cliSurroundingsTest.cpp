// What tresorix-cli takes from around it: the password typed on its
// terminal, the vault named by "path.txt" in the working directory when
// neither --vault nor TRESORIX_VAULT names one, and the editor of VISUAL
// and EDITOR.
#include "cliRunner.h"
#include "testSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace clitest;
using namespace testsupport;

namespace {

using CliSurroundingsTest = CliFixture;

#ifdef Q_OS_LINUX

// A prompt the program writes to its terminal and the line typed after it.
struct TTyped {
    QByteArray prompt;
    QByteArray line;
};

struct TTerminalRun {
    int status = -1;
    QByteArray screen;           // everything the terminal showed
    int promptsAnswered = 0;     // prompts that appeared and were answered
    int answeredWithEchoOff = 0; // of those, the ones typed while echo was off
};

bool echoIsOff(int terminal) {
    termios state{};
    return tcgetattr(terminal, &state) == 0 && !(state.c_lflag & ECHO);
}

// Runs tresorix-cli with a pseudo-terminal as its controlling terminal and
// its standard input, output and error; types each line once its prompt has
// appeared and the terminal's echo is off (or a few seconds have passed).
TTerminalRun runOnTerminal(const QStringList& args, const QProcessEnvironment& environment,
                           const QString& workingDirectory, const QList<TTyped>& typed) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> argStrings{TRESORIX_CLI_PATH};
    for (const QString& arg : args)
        argStrings.push_back(arg.toStdString());
    std::vector<std::string> envStrings;
    for (const QString& entry : environment.toStringList())
        envStrings.push_back(entry.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string directory = workingDirectory.toStdString();

    TTerminalRun run;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) {
        ADD_FAILURE() << "forkpty failed";
        return run;
    }
    if (child == 0) {
        if (chdir(directory.c_str()) == 0)
            execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    QElapsedTimer clock;
    clock.start();
    qsizetype seen = 0; // where the next prompt is looked for
    for (;;) {
        if (clock.elapsed() > 60000) {
            ADD_FAILURE() << "tresorix-cli did not finish on its terminal";
            kill(child, SIGKILL);
            break;
        }
        if (run.promptsAnswered < typed.size()) {
            const TTyped& next = typed[run.promptsAnswered];
            const qsizetype at = run.screen.indexOf(next.prompt, seen);
            if (at >= 0) {
                // The prompt goes out just before echo goes off.
                QElapsedTimer wait;
                wait.start();
                bool echoOff = echoIsOff(master);
                while (!echoOff && wait.elapsed() < 5000) {
                    usleep(10000);
                    echoOff = echoIsOff(master);
                }
                const QByteArray line = next.line + '\n';
                if (write(master, line.constData(), size_t(line.size())) != line.size())
                    ADD_FAILURE() << "could not type on the terminal";
                run.answeredWithEchoOff += echoOff ? 1 : 0;
                ++run.promptsAnswered;
                seen = at + next.prompt.size();
            }
        }
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) // the terminal closed with the program's end
            break;
        run.screen.append(buffer, got);
    }
    close(master);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// The password is asked on the terminal with echo off when neither the
// environment nor a file gives it: the typed line logs in (trimmed and
// checked as at the login), and what is typed never shows.
TEST_F(CliSurroundingsTest, PasswordsAreAskedOnTheTerminalWithoutEcho) {
    QProcessEnvironment terminal = env;
    terminal.remove(QStringLiteral("TRESORIX_PASSWORD"));
    const QByteArray login = "Kennwort eingeben:";
    const QByteArray newOne = "Neues Kennwort eingeben:";
    const QByteArray again = "Neues Kennwort wiederholen:";
    const struct {
        const char* what;
        QStringList args;
        QList<TTyped> typed;
        int status;
        QByteArray shown;
    } cases[] = {
        {"login", {QStringLiteral("ls")}, {{login, "Sommer2024"}}, 0, "Notizen.txt"},
        {"login trimmed", {QStringLiteral("ls")}, {{login, "  Sommer2024\t"}}, 0, "Notizen.txt"},
        {"too short", {QStringLiteral("ls")}, {{login, "  abc "}}, 1, "Kennwort zu kurz!"},
        {"new password typed twice",
         {QStringLiteral("accept-password")},
         {{newOne, "Winter2025"}, {again, "Winter2025"}},
         0,
         "Kennwort wurde hinzugefügt"},
        {"new passwords that differ",
         {QStringLiteral("accept-password")},
         {{newOne, "Winter2025"}, {again, "Winter2026"}},
         1,
         "Die Kennwörter stimmen nicht überein."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TTerminalRun run = runOnTerminal(c.args, terminal, dir.path(), c.typed);
        EXPECT_EQ(run.status, c.status) << run.screen.toStdString();
        EXPECT_EQ(run.promptsAnswered, c.typed.size()) << run.screen.toStdString();
        EXPECT_EQ(run.answeredWithEchoOff, c.typed.size()) << run.screen.toStdString();
        EXPECT_TRUE(run.screen.contains(c.shown)) << run.screen.toStdString();
        for (const TTyped& typed : c.typed)
            EXPECT_FALSE(run.screen.contains(typed.line.trimmed())) << run.screen.toStdString();
    }
}

#endif

// Without --vault and TRESORIX_VAULT the vault is found as the window finds
// it: "path.txt" in the working directory names the folder that holds it
// (its text trimmed); a vault root missing there is made with its "temp"
// and "import" folders.
TEST_F(CliSurroundingsTest, FindsItsVaultThroughPathTxt) {
    QProcessEnvironment found = env;
    found.remove(QStringLiteral("TRESORIX_VAULT"));
    const QString fresh = dir.filePath(QStringLiteral("frisch"));
    ASSERT_TRUE(QDir().mkpath(fresh));
    const struct {
        const char* what;
        QByteArray pathText;
        QStringList listed;
    } cases[] = {
        {"the sample vault",
         " " + dir.path().toUtf8() + " \r\n",
         {QStringLiteral("Fotos/"), QStringLiteral("leer.bin"), QStringLiteral("Notizen.txt"),
          QStringLiteral("unknown")}},
        {"a new vault", fresh.toUtf8() + "\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.filePath(QStringLiteral("path.txt")), c.pathText);
        const TCliResult r = cli({QStringLiteral("ls")}, found);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.lines(), c.listed);
    }
    for (const char* folder : {"temp", "import"})
        EXPECT_TRUE(
            QFileInfo(fresh + QStringLiteral("/[hortbox]/") + QLatin1String(folder)).isDir())
            << folder;
}

// edit starts the first of TRESORIX_OPEN_WITH, VISUAL and EDITOR that is
// not blank, split into words, with the working copy's path appended.
TEST_F(CliSurroundingsTest, EditTakesItsEditorFromVisualOrEditor) {
    // The editor writes its first argument into the file it is given.
    const QString editor = dir.filePath(QStringLiteral("editor.sh"));
    writeFile(editor, "#!/bin/sh\nprintf '%s' \"$1\" > \"$2\"\n");
    QFile::setPermissions(editor, QFile::permissions(editor) | QFileDevice::ExeOwner);
    const QString quoted = QLatin1Char('\'') + editor + QLatin1Char('\'');
    const QString openWith = quoted + QStringLiteral(" von-open-with");
    const QString visual = quoted + QStringLiteral(" von-visual");
    const QString editorVariable = quoted + QStringLiteral(" von-editor");
    const struct {
        QString openWith, visual, editor; // empty: not set
        QByteArray written;
    } cases[] = {
        {{}, visual, editorVariable, "von-visual"},
        {{}, {}, editorVariable, "von-editor"},
        {{}, QStringLiteral("  "), editorVariable, "von-editor"},
        {openWith, visual, editorVariable, "von-open-with"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        QProcessEnvironment editing = env;
        for (const auto& [name, value] :
             {std::pair{QStringLiteral("TRESORIX_OPEN_WITH"), c.openWith},
              std::pair{QStringLiteral("VISUAL"), c.visual},
              std::pair{QStringLiteral("EDITOR"), c.editor}}) {
            editing.remove(name);
            if (!value.isEmpty())
                editing.insert(name, value);
        }
        const TCliResult edit =
            cli({QStringLiteral("edit"), QStringLiteral("Notizen.txt")}, editing);
        EXPECT_EQ(edit.status, 0) << edit.err.toStdString();
        EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out, c.written);
        EXPECT_TRUE(QDir(vault).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());
    }
}

} // namespace
