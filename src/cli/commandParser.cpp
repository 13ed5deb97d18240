/*
 * Builds a QCommandLineParser for one command from its descriptor's option specs and checks that
 * command's arguments against it. parse adds the common options --vault, --password-file and
 * --help and turns Qt's parse failure into a German usage message. It prints the help text on
 * --help; otherwise it copies the common options into the caller's TGlobalOptions and checks the
 * positional count against the command's bounds. helpText lists the command's own options followed
 * by described copies of the common ones.
 */
#include "cli/commandParser.h"

#include "cli/command.h"

namespace cli {

namespace {

// One-character names get one dash, longer ones two: "r" gives "-r", "recursive" gives
// "--recursive".
QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The label shown in the help, e.g. "-r, --recursive", or "--to PATH" for an option with a value
// name.
QString optionLabel(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& name : option.names())
        names << dashed(name);
    QString label = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        label += QLatin1Char(' ') + option.valueName();
    return label;
}

QCommandLineOption optionFrom(const TOptionSpec& described) {
    QStringList names{QString::fromUtf8(described.name)};
    if (described.longName)
        names << QString::fromUtf8(described.longName);
    return QCommandLineOption(names, QString::fromUtf8(described.description),
                              described.valueName ? QString::fromUtf8(described.valueName)
                                                  : QString());
}

} // namespace

TCommandParser::TCommandParser(const TCommand& command) : FCommand(command) {
    // Compacted short options let "-rf" stand for "-r -f"; options are still parsed after
    // positional arguments, so in "ls PATH -r" the -r is an option.
    FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    FParser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const TOptionSpec& described : command.options) {
        FOptions.append(optionFrom(described));
        FParser.addOption(FOptions.back());
    }
}

QString TCommandParser::helpText() const {
    // parse adds the common options to FParser without descriptions, so the help builds its own
    // described copies of them.
    QList<QCommandLineOption> options = FOptions;
    options.append(QCommandLineOption(QStringLiteral("vault"),
                                      QStringLiteral("der Ordner des Sicherungscontainers"),
                                      QStringLiteral("DIR")));
    options.append(QCommandLineOption(QStringLiteral("password-file"),
                                      QStringLiteral("Kennwort aus der ersten Zeile von FILE"),
                                      QStringLiteral("FILE")));
    options.append(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                      QStringLiteral("diese Hilfe anzeigen")));
    // width is the longest label; each label is padded to width + 2 so all descriptions line up
    // with at least two spaces before them.
    qsizetype width = 0;
    for (const QCommandLineOption& option : options)
        width = qMax(width, optionLabel(option).size());

    QString text = QStringLiteral("Aufruf: tresorix-cli [--vault DIR] [--password-file FILE] ") +
                   QString::fromUtf8(FCommand.name);
    if (*FCommand.synopsis)
        text += QLatin1Char(' ') + QString::fromUtf8(FCommand.synopsis);
    text += QStringLiteral("\n\n") + QString::fromUtf8(FCommand.description) +
            QStringLiteral("\n\nOptionen:\n");
    for (const QCommandLineOption& option : options)
        text += QStringLiteral("  ") + optionLabel(option).leftJustified(width + 2) +
                option.description() + QLatin1Char('\n');
    return text;
}

std::optional<int> TCommandParser::parse(const QStringList& args, TGlobalOptions& global) {
    const QString command = QString::fromUtf8(FCommand.name);
    const QCommandLineOption vault(QStringLiteral("vault"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QString(),
                                          QStringLiteral("FILE"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    FParser.addOption(vault);
    FParser.addOption(passwordFile);
    FParser.addOption(help);

    // QCommandLineParser skips the first element as the program name, so the command name is put
    // first.
    if (!FParser.parse(QStringList{command} + args)) {
        const QStringList unknown = FParser.unknownOptionNames();
        if (!unknown.isEmpty())
            return usageError(
                QStringLiteral("unbekannte Option \"%1\"").arg(dashed(unknown.front())));
        QList<QCommandLineOption> all = FOptions;
        all << vault << passwordFile << help;
        // Only words before "--" are looked at, since after it everything is positional. For "cmd
        // --to" the last word is a flag that takes a value, giving "Option "--to" braucht einen
        // Wert"; "--skip-existing=x" on a flag without a value gives "nimmt keinen Wert".
        const qsizetype end = args.indexOf(QStringLiteral("--"));
        const QStringList optionPart = end < 0 ? args : args.mid(0, end);
        for (const QCommandLineOption& option : all)
            for (const QString& name : option.names()) {
                const QString flag = dashed(name);
                if (!option.valueName().isEmpty() && !optionPart.isEmpty() &&
                    optionPart.back() == flag)
                    return usageError(QStringLiteral("Option \"%1\" braucht einen Wert").arg(flag));
                if (option.valueName().isEmpty())
                    for (const QString& arg : optionPart)
                        if (arg.startsWith(flag + QLatin1Char('=')))
                            return usageError(
                                QStringLiteral("Option \"%1\" nimmt keinen Wert").arg(flag));
            }
        // Any other failure keeps Qt's own error text.
        return usageError(FParser.errorText());
    }
    // Help is checked before the argument count, so COMMAND --help works even without the
    // command's required arguments.
    if (FParser.isSet(help)) {
        out() << helpText();
        out().flush();
        return kOk;
    }
    // Given after the command, these replace what run took from before it.
    if (FParser.isSet(vault))
        global.vault = FParser.value(vault);
    if (FParser.isSet(passwordFile))
        global.passwordFile = FParser.value(passwordFile);

    const qsizetype count = FParser.positionalArguments().size();
    if (count < FCommand.minArguments)
        return usageError(QStringLiteral("%1: Argument fehlt").arg(command));
    if (FCommand.maxArguments != kAnyNumber && count > FCommand.maxArguments)
        return usageError(QStringLiteral("%1: zu viele Argumente").arg(command));
    return std::nullopt;
}

} // namespace cli
