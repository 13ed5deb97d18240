/*
 * Runs one command of the table. runCommand first lets TCommandParser check the arguments, then
 * hands the body a TCommandCall that reads the parsed options and opens the session on the first
 * session() or vault() call. Failures raised by the body or by opening the session become the exit
 * status here. ECommandEnded carries a status whose message is already written, while the text of
 * an EAppError or other std::exception is written to standard error with kFailed.
 */
#include "cli/command.h"

#include "app/session.h"
#include "base/error.h"
#include "cli/commandParser.h"
#include "cli/passwords.h"
#include "cli/terminalUi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <exception>

namespace cli {

namespace {

// Ends a command whose session could not be had; the message is out.
struct ECommandEnded {
    // This is the status runCommand returns; its message was written before the throw, so it is
    // not printed again.
    int status;
};

} // namespace

QString TCommand::overviewLine() const {
    QString shown = QString::fromUtf8(name);
    if (overviewSynopsis)
        shown = QString::fromUtf8(overviewSynopsis);
    else if (*synopsis)
        shown += QLatin1Char(' ') + QString::fromUtf8(synopsis);
    // leftJustified pads to 46 characters without cutting. With name "ls" and synopsis "[PATH]"
    // the summary starts after 48 characters; a longer shown text pushes the summary right with no
    // gap.
    return QStringLiteral("  ") + shown.leftJustified(46) + QString::fromUtf8(summary);
}

int runCommand(const TCommand& command, TGlobalOptions global, const QStringList& args) {
    TCommandParser parser(command);
    // A status means the parser already ended the command (help printed or usage error reported),
    // so the body never runs.
    if (const auto status = parser.parse(args, global))
        return *status;
    TTerminalUserInterface ui;
    try {
        TCommandCall call(command, global, parser, ui);
        return command.body(call);
    } catch (const ECommandEnded& ended) {
        return ended.status;
    } catch (const EAppError& e) {
        // The progress display is finished before the message is written.
        ui.finishProgress();
        return failure(e.text());
    } catch (const std::exception& e) {
        ui.finishProgress();
        return failure(QString::fromLocal8Bit(e.what()));
    }
}

TCommandCall::TCommandCall(const TCommand& command, const TGlobalOptions& global,
                           const TCommandParser& parser, TTerminalUserInterface& ui)
    : FCommand(command), FGlobal(global), FParser(parser), FUi(ui) {}

TCommandCall::~TCommandCall() = default;

QStringList TCommandCall::arguments() const {
    return FParser.positionalArguments();
}

bool TCommandCall::isSet(const char* option) const {
    return FParser.isSet(QString::fromUtf8(option));
}

QString TCommandCall::value(const char* option) const {
    return FParser.value(QString::fromUtf8(option));
}

TSession& TCommandCall::session() {
    if (FSession)
        return *FSession;
    // The new session stays local and is stored in FSession only after every check below has
    // passed, so a throw leaves FSession empty and a later call starts over.
    auto session = std::make_unique<TSession>(&FUi);
    QString root = FGlobal.vault;
    if (root.isEmpty())
        root = qEnvironmentVariable("TRESORIX_VAULT");
    if (!root.isEmpty())
        session->openVaultRoot(QDir(root).absolutePath());
    else
        session->start(QCoreApplication::applicationDirPath(),
                       {QCoreApplication::applicationFilePath()});
    if (!QFileInfo(session->vault().root()).isDir())
        throw ECommandEnded{failure(QStringLiteral("Der Ordner des Sicherungscontainers fehlt: %1")
                                        .arg(QDir::toNativeSeparators(session->vault().root())))};
    // Only for commands that write, abandoned scratch folders are cleared, and before the login.
    if (FCommand.writes)
        session->removeAbandonedScratchFolders();
    if (FCommand.needsLogin) {
        const auto typed = typedLoginPassword(FGlobal.passwordFile);
        if (!typed || session->login(*typed) != TSession::LoginResult::LoggedIn)
            throw ECommandEnded{kFailed};
    }
    FSession = std::move(session);
    return *FSession;
}

TVault& TCommandCall::vault() {
    return session().vault();
}

} // namespace cli
