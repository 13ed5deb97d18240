/*
 * Shared command-line plumbing: the standard output and error streams, usage and failure messages
 * with their statuses, an option parser that takes its texts directly, opening the vault and
 * reading passwords. Passwords come from an environment variable, a password file or a hidden
 * terminal line. A password that is not well-formed text is refused with an EAppError rather than
 * read with replacement characters. withSession ties these together: it opens the vault, logs in
 * when asked, and runs a body, turning raised errors into a message and kFailed.
 */
#include "cli/options.h"

#include "app/session.h"
#include "base/error.h"
#include "cli/terminalUi.h"
#include "persist/textFile.h"
#include "persist/utf8.h"
#include "platform/systemReason.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdio>
#include <exception>

namespace cli {

namespace {

QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString optionLabel(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& name : option.names())
        names << dashed(name);
    QString label = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        label += QLatin1Char(' ') + option.valueName();
    return label;
}

} // namespace

// There is one stream per standard channel, created on first use and kept for the program's run;
// callers flush it themselves after writing.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// Writes the message with the program's prefix, and the hint to --help, on standard error; kUsage
// is returned for the caller to end with.
int usageError(const QString& message) {
    err() << "tresorix-cli: " << message << "\n"
          << "Hilfe: tresorix-cli --help\n";
    err().flush();
    return kUsage;
}

int failure(const QString& message) {
    err() << message << "\n";
    err().flush();
    return kFailed;
}

TCommandParser::TCommandParser(const QString& command, const QString& argumentSynopsis,
                               const QString& description)
    : FCommand(command), FSynopsis(argumentSynopsis), FDescription(description) {
    // Compacted short options, and options also after positional arguments, as in the parser built
    // from a descriptor.
    FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    FParser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
}

void TCommandParser::addOption(const QCommandLineOption& option) {
    FOptions.append(option);
    FParser.addOption(option);
}

QString TCommandParser::helpText() const {
    QList<QCommandLineOption> options = FOptions;
    options.append(QCommandLineOption(QStringLiteral("vault"),
                                      QStringLiteral("der Ordner des Sicherungscontainers"),
                                      QStringLiteral("DIR")));
    options.append(QCommandLineOption(QStringLiteral("password-file"),
                                      QStringLiteral("Kennwort aus der ersten Zeile von FILE"),
                                      QStringLiteral("FILE")));
    options.append(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                      QStringLiteral("diese Hilfe anzeigen")));
    qsizetype width = 0;
    for (const QCommandLineOption& option : options)
        width = qMax(width, optionLabel(option).size());

    QString text =
        QStringLiteral("Aufruf: tresorix-cli [--vault DIR] [--password-file FILE] ") + FCommand;
    if (!FSynopsis.isEmpty())
        text += QLatin1Char(' ') + FSynopsis;
    text += QStringLiteral("\n\n") + FDescription + QStringLiteral("\n\nOptionen:\n");
    for (const QCommandLineOption& option : options)
        text += QStringLiteral("  ") + optionLabel(option).leftJustified(width + 2) +
                option.description() + QLatin1Char('\n');
    return text;
}

std::optional<int> TCommandParser::parse(const QStringList& args, TGlobalOptions& global,
                                         qsizetype minPositional, qsizetype maxPositional) {
    const QCommandLineOption vault(QStringLiteral("vault"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QString(),
                                          QStringLiteral("FILE"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    FParser.addOption(vault);
    FParser.addOption(passwordFile);
    FParser.addOption(help);

    // The command name goes first because QCommandLineParser skips that element as the program
    // name.
    if (!FParser.parse(QStringList{FCommand} + args)) {
        const QStringList unknown = FParser.unknownOptionNames();
        if (!unknown.isEmpty())
            return usageError(
                QStringLiteral("unbekannte Option \"%1\"").arg(dashed(unknown.front())));
        QList<QCommandLineOption> all = FOptions;
        all << vault << passwordFile << help;
        // Only words before "--" are searched, to tell a missing value apart from a value given to
        // a flag that takes none.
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
        return usageError(FParser.errorText());
    }
    if (FParser.isSet(help)) {
        out() << helpText();
        out().flush();
        return kOk;
    }
    if (FParser.isSet(vault))
        global.vault = FParser.value(vault);
    if (FParser.isSet(passwordFile))
        global.passwordFile = FParser.value(passwordFile);

    const qsizetype count = FParser.positionalArguments().size();
    if (count < minPositional)
        return usageError(QStringLiteral("%1: Argument fehlt").arg(FCommand));
    // A negative maxPositional means no upper bound.
    if (maxPositional >= 0 && count > maxPositional)
        return usageError(QStringLiteral("%1: zu viele Argumente").arg(FCommand));
    return std::nullopt;
}

int openVault(TSession& session, const TGlobalOptions& global) {
    QString root = global.vault;
    if (root.isEmpty())
        root = qEnvironmentVariable("TRESORIX_VAULT");
    // --vault, else TRESORIX_VAULT, is opened directly as the vault root; without either, the
    // session starts from the program's folder and path.
    if (!root.isEmpty())
        session.openVaultRoot(QDir(root).absolutePath());
    else
        session.start(QCoreApplication::applicationDirPath(),
                      {QCoreApplication::applicationFilePath()});
    // The root may be named but absent, so it is checked after opening; a missing folder ends with
    // kFailed and its native path.
    if (!QFileInfo(session.vault().root()).isDir())
        return failure(QStringLiteral("Der Ordner des Sicherungscontainers fehlt: %1")
                           .arg(QDir::toNativeSeparators(session.vault().root())));
    return kOk;
}

namespace {

// Passwords are hashed as UTF-8: bytes that are not text would be read with
// replacement characters, and different passwords would give one key.
[[noreturn]] void refusePasswordText(const QString& source) {
    throw EAppError(QStringLiteral("Das Kennwort aus %1 ist kein gültiger UTF-8-Text und wird "
                                   "nicht verwendet.")
                        .arg(source));
}

// Walks UTF-16 units. A high surrogate followed by a low one is skipped as a pair; any other
// surrogate, such as a high one at the end or a lone low one, makes the text ill-formed.
bool hasUnpairedSurrogate(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

// True when a password file is well-formed text: UTF-8 without a mark or
// after a UTF-8 mark; after a UTF-16 mark, UTF-16 whose surrogates pair up.
bool passwordFileIsText(const QByteArray& bytes) {
    // After a UTF-16 mark, little- or big-endian, the rest goes through the matching decoder,
    // which must report no error and leave no unpaired surrogate. Otherwise the bytes, with a
    // UTF-8 mark removed, must be well-formed UTF-8.
    const bool littleEndian = bytes.startsWith("\xFF\xFE");
    if (littleEndian || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(littleEndian ? QStringConverter::Utf16LE
                                            : QStringConverter::Utf16BE);
        const QString text = decoder.decode(QByteArrayView(bytes).sliced(2));
        return !decoder.hasError() && !hasUnpairedSurrogate(text);
    }
    return isWellFormedUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
}

// The first line of a password file, read as the program reads the files
// people write, once the file is known to be well-formed text.
QString passwordFromFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened ends the command with the system's reason.
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(
            apperror::cannotOpen(QDir::toNativeSeparators(path), platform::lastSystemReason()));
    const QByteArray bytes = file.readAll();
    if (!passwordFileIsText(bytes))
        refusePasswordText(QDir::toNativeSeparators(path));
    // Only the first line is the password; an empty file gives an empty string from value(0).
    return textToLinesUtf8OrCodePage(bytes).value(0);
}

} // namespace

std::optional<QString> passwordFromEnvironment(const char* name) {
    // An unset variable gives nothing; a set but empty one gives an empty password.
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
#ifdef Q_OS_WIN
    // The environment is UTF-16 there.
    const QString text = qEnvironmentVariable(name);
    if (hasUnpairedSurrogate(text))
        refusePasswordText(QString::fromLatin1(name));
    return text;
#else
    // Here the raw bytes are checked as UTF-8 before decoding, so no replacement characters reach
    // the password.
    const QByteArray bytes = qgetenv(name);
    if (!isWellFormedUtf8(bytes))
        refusePasswordText(QString::fromLatin1(name));
    return QString::fromUtf8(bytes);
#endif
}

QString readNewPassword() {
    // TRESORIX_NEW_PASSWORD is taken as it is, without a second entry.
    if (const auto fromEnvironment = passwordFromEnvironment("TRESORIX_NEW_PASSWORD"))
        return *fromEnvironment;
    const auto first = readHiddenLine(QStringLiteral("Neues Kennwort eingeben:"));
    // The second prompt appears only when the first got a line; without a terminal, one of the two
    // stays missing.
    const auto second =
        first ? readHiddenLine(QStringLiteral("Neues Kennwort wiederholen:")) : std::nullopt;
    if (!first || !second)
        throw EAppError(QStringLiteral("Kein neues Kennwort: TRESORIX_NEW_PASSWORD oder ein "
                                       "Terminal wird gebraucht."));
    // The entries are compared trimmed, so "abc " and "abc" match, but the first is returned
    // untrimmed.
    if (trimText(*first) != trimText(*second))
        throw EAppError(QStringLiteral("Die Kennwörter stimmen nicht überein."));
    return *first;
}

int login(TSession& session, const TGlobalOptions& global) {
    QString typed;
    // TRESORIX_PASSWORD wins over --password-file, which wins over the terminal prompt.
    if (const auto fromEnvironment = passwordFromEnvironment("TRESORIX_PASSWORD")) {
        typed = *fromEnvironment;
    } else if (!global.passwordFile.isEmpty()) {
        typed = passwordFromFile(global.passwordFile);
    } else {
        const auto line = readHiddenLine(QStringLiteral("Kennwort eingeben:"));
        if (!line)
            return failure(QStringLiteral("Kein Kennwort: TRESORIX_PASSWORD, --password-file "
                                          "oder ein Terminal wird gebraucht."));
        typed = *line;
    }
    // Any login result other than LoggedIn gives kFailed, with no message written here.
    return session.login(typed) == TSession::LoginResult::LoggedIn ? kOk : kFailed;
}

int withSession(const TGlobalOptions& global, bool needLogin,
                const std::function<int(TSession&, TTerminalUserInterface&)>& body) {
    TTerminalUserInterface ui;
    try {
        // The session lives inside the try, so errors raised while opening, logging in or in the
        // body all reach the handlers below.
        TSession session(&ui);
        // A nonzero status from opening or logging in ends the command here with that status; its
        // message is already written.
        if (const int status = openVault(session, global))
            return status;
        if (global.writes)
            session.removeAbandonedScratchFolders();
        if (needLogin)
            if (const int status = login(session, global))
                return status;
        return body(session, ui);
    } catch (const EAppError& e) {
        ui.finishProgress();
        return failure(e.text());
    } catch (const std::exception& e) {
        ui.finishProgress();
        return failure(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace cli
