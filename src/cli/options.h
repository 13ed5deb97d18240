// What every command of tresorix-cli shares: the output streams, the exit
// statuses with their messages, the option parser of a command (its own
// options, the common ones and COMMAND --help), opening the vault and
// logging in.
#pragma once

#include "cli/commands.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

class TSession;

namespace cli {

class TTerminalUserInterface;

// Results (standard output) and messages (standard error). Flush after
// writing: the streams are shared with code that writes to the same files
// directly.
QTextStream& out();
QTextStream& err();

// Prints "tresorix-cli: " message and the one-line hint to --help on
// standard error; returns kUsage.
int usageError(const QString& message);
// Prints message on standard error; returns kFailed.
int failure(const QString& message);

// The options that hold for every command, given before or after it.
struct TGlobalOptions {
    QString vault;        // --vault DIR; empty when not given
    QString passwordFile; // --password-file FILE; empty when not given
    // The command writes (to the vault or from it into an archive): what runs
    // that were killed left behind is cleared at its start.
    bool writes = false;
};

// The option parser of one command. Knows the command's own options, the
// common ones (which override those given before the command) and --help,
// and writes the command's help text in German.
class TCommandParser {
public:
    // argumentSynopsis: what follows the command name in the help's first
    // line, e.g. "[-l] [-R] [PATH]". description: the paragraph below it.
    TCommandParser(const QString& command, const QString& argumentSynopsis,
                   const QString& description);
    void addOption(const QCommandLineOption& option);

    // Parses args (the arguments after the command name) and takes the
    // common options into global. Returns nothing when the command goes on;
    // otherwise the status to end with: kOk after --help (the help is on
    // standard output), kUsage after wrong usage (an unknown option, a
    // missing or unexpected option value, fewer than minPositional or more
    // than maxPositional arguments; maxPositional < 0: any number), the
    // message and the hint on standard error.
    std::optional<int> parse(const QStringList& args, TGlobalOptions& global,
                             qsizetype minPositional, qsizetype maxPositional);

    bool isSet(const QString& name) const { return FParser.isSet(name); }
    QString value(const QString& name) const { return FParser.value(name); }
    QStringList positionalArguments() const { return FParser.positionalArguments(); }

private:
    QString helpText() const;
    QCommandLineParser FParser;
    QList<QCommandLineOption> FOptions;
    QString FCommand;
    QString FSynopsis;
    QString FDescription;
};

// Opens the vault for the session: the folder named by --vault (else
// TRESORIX_VAULT) as the vault root itself, otherwise the vault the window
// finds at start-up from the program's folder. kOk when the vault root is a
// folder afterwards; otherwise the message is printed and kFailed returned.
int openVault(TSession& session, const TGlobalOptions& global);

// The password from TRESORIX_PASSWORD, else from the first line of the
// --password-file file (UTF-8 or Windows-1252, see
// loadTextLinesUtf8OrCodePage), else asked on the terminal without echo;
// then the login as the login page makes it (trimmed, length, accepted
// passwords), its messages on standard error. kOk when logged in, otherwise kFailed with
// the message printed.
int login(TSession& session, const TGlobalOptions& global);

// Passwords from outside the terminal must be well-formed text, as they are
// hashed as UTF-8: a password that could only be read with replacement
// characters would open what other passwords sealed. The environment's and a
// password file's (UTF-8 with or without a mark, or UTF-16 after its mark)
// are refused with EAppError "Das Kennwort aus %s ist kein gültiger
// UTF-8-Text und wird nicht verwendet." otherwise.

// The password in the environment variable name (POSIX: its bytes must be
// UTF-8; Windows: UTF-16 whose surrogates pair up); nothing when it is not
// set. Raises as above.
std::optional<QString> passwordFromEnvironment(const char* name);

// The new password of accept-password and passwd: TRESORIX_NEW_PASSWORD,
// else asked twice on the terminal without echo (untrimmed). Raises EAppError
// when there is none, the two typed differ, or the environment's is not text.
QString readNewPassword();

// Runs body on a session with the terminal user interface: the vault is
// opened first (for a command that writes, abandoned scratch folders of
// archive runs removed) and, with needLogin, the login made. Returns body's status;
// EAppError and other failures raised meanwhile end with their text and
// kFailed.
int withSession(const TGlobalOptions& global, bool needLogin,
                const std::function<int(TSession&, TTerminalUserInterface&)>& body);

} // namespace cli
