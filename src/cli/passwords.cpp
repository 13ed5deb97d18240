#include "cli/passwords.h"

#include "app/session.h"
#include "base/error.h"
#include "cli/output.h"
#include "cli/terminalUi.h"
#include "persist/textFile.h"
#include "persist/utf8.h"
#include "platform/systemReason.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace cli {

namespace {

// Passwords are hashed as UTF-8: bytes that are not text would be read with
// replacement characters, and different passwords would give one key.
[[noreturn]] void refusePasswordText(const QString& source) {
    throw EAppError(QStringLiteral("Das Kennwort aus %1 ist kein gültiger UTF-8-Text und wird "
                                   "nicht verwendet.")
                        .arg(source));
}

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
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(
            apperror::cannotOpen(QDir::toNativeSeparators(path), platform::lastSystemReason()));
    const QByteArray bytes = file.readAll();
    if (!passwordFileIsText(bytes))
        refusePasswordText(QDir::toNativeSeparators(path));
    return textToLinesUtf8OrCodePage(bytes).value(0);
}

} // namespace

std::optional<QString> passwordFromEnvironment(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
#ifdef Q_OS_WIN
    // The environment is UTF-16 there.
    const QString text = qEnvironmentVariable(name);
    if (hasUnpairedSurrogate(text))
        refusePasswordText(QString::fromLatin1(name));
    return text;
#else
    const QByteArray bytes = qgetenv(name);
    if (!isWellFormedUtf8(bytes))
        refusePasswordText(QString::fromLatin1(name));
    return QString::fromUtf8(bytes);
#endif
}

std::optional<QString> typedLoginPassword(const QString& passwordFile) {
    if (const auto fromEnvironment = passwordFromEnvironment("TRESORIX_PASSWORD"))
        return fromEnvironment;
    if (!passwordFile.isEmpty())
        return passwordFromFile(passwordFile);
    const auto line = readHiddenLine(QStringLiteral("Kennwort eingeben:"));
    if (!line)
        failure(QStringLiteral("Kein Kennwort: TRESORIX_PASSWORD, --password-file "
                               "oder ein Terminal wird gebraucht."));
    return line;
}

QString readNewPassword() {
    if (const auto fromEnvironment = passwordFromEnvironment("TRESORIX_NEW_PASSWORD"))
        return *fromEnvironment;
    const auto first = readHiddenLine(QStringLiteral("Neues Kennwort eingeben:"));
    const auto second =
        first ? readHiddenLine(QStringLiteral("Neues Kennwort wiederholen:")) : std::nullopt;
    if (!first || !second)
        throw EAppError(QStringLiteral("Kein neues Kennwort: TRESORIX_NEW_PASSWORD oder ein "
                                       "Terminal wird gebraucht."));
    if (trimText(*first) != trimText(*second))
        throw EAppError(QStringLiteral("Die Kennwörter stimmen nicht überein."));
    return *first;
}

} // namespace cli
