// The option parser of one command of tresorix-cli: the command's own
// options from its descriptor, the common ones (which override those given
// before the command) and --help, with the command's help text in German.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

struct TCommand;
struct TGlobalOptions;

class TCommandParser {
public:
    explicit TCommandParser(const TCommand& command);

    // Parses args (the arguments after the command name) and takes the
    // common options into global. Returns nothing when the command goes on;
    // otherwise the status to end with: kOk after --help (the help is on
    // standard output), kUsage after wrong usage (an unknown option, a
    // missing or unexpected option value, fewer or more arguments than the
    // command takes), the message and the hint on standard error.
    std::optional<int> parse(const QStringList& args, TGlobalOptions& global);

    bool isSet(const QString& name) const { return FParser.isSet(name); }
    QString value(const QString& name) const { return FParser.value(name); }
    QStringList positionalArguments() const { return FParser.positionalArguments(); }

private:
    QString helpText() const;
    const TCommand& FCommand;
    QCommandLineParser FParser;
    QList<QCommandLineOption> FOptions;
};

} // namespace cli
