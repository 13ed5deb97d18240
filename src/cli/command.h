// One command of tresorix-cli as the command table describes it (its name,
// help texts, options, how many arguments it takes, whether it logs in and
// writes, its body), and what its body is handed when it runs: the parsed
// arguments, the terminal and the session, opened once it is asked for.
#pragma once

#include "cli/output.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <span>

class TSession;
class TVault;

namespace cli {

class TCommandCall;
class TCommandParser;
class TTerminalUserInterface;

// An option of a command: {"r", "recursive"} is "-r, --recursive"; with a
// value name it takes a value ("--to PATH").
struct TOptionSpec {
    const char* name;
    const char* longName = nullptr;
    const char* valueName = nullptr;
    const char* description = "";
};

// maxArguments of a command that takes any number.
inline constexpr int kAnyNumber = -1;

struct TCommand {
    const char* name = "";
    // What follows the name in the first line of COMMAND --help.
    const char* synopsis = "";
    // Its line in the overview of --help, and the paragraph of COMMAND --help.
    const char* summary = "";
    const char* description = "";
    std::span<const TOptionSpec> options = {};
    int minArguments = 0;
    int maxArguments = 0; // kAnyNumber: no limit
    // The session logs in with the password before the body gets it.
    bool needsLogin = true;
    // The command writes (to the vault or from it into an archive): what runs
    // that were killed left behind is cleared when its session opens.
    bool writes = false;
    // Runs the command once its arguments are parsed; returns the exit
    // status. EAppError and other failures it raises end the command with
    // their text and kFailed.
    int (*body)(TCommandCall& call) = nullptr;
    // The overview shows name + " " + synopsis unless this is given.
    const char* overviewSynopsis = nullptr;

    QString overviewLine() const;
};

// The options that hold for every command, given before or after it.
struct TGlobalOptions {
    QString vault;        // --vault DIR; empty when not given
    QString passwordFile; // --password-file FILE; empty when not given
};

// Parses args (what follows the command name) for command and runs its
// body; --help prints the command's help. Wrong usage ends with kUsage, the
// message and the hint on standard error.
int runCommand(const TCommand& command, TGlobalOptions global, const QStringList& args);

// What a command's body works with.
class TCommandCall {
public:
    TCommandCall(const TCommand& command, const TGlobalOptions& global,
                 const TCommandParser& parser, TTerminalUserInterface& ui);
    ~TCommandCall();

    // The arguments after the options.
    QStringList arguments() const;
    bool isSet(const char* option) const;
    QString value(const char* option) const;

    TTerminalUserInterface& ui() { return FUi; }

    // The session, opened on first use: the vault named by --vault (else
    // TRESORIX_VAULT) as the vault root itself, otherwise the vault the
    // window finds at start-up; for a command that writes, abandoned scratch
    // folders of archive runs removed; for one that needs it, the login made
    // as the login page makes it (trimmed, length, accepted passwords), its
    // messages on standard error. When the vault root is no folder or the
    // login fails, the message is out and the command ends with kFailed
    // without returning here.
    TSession& session();
    TVault& vault();

private:
    const TCommand& FCommand;
    const TGlobalOptions FGlobal;
    const TCommandParser& FParser;
    TTerminalUserInterface& FUi;
    std::unique_ptr<TSession> FSession;
};

} // namespace cli
