/*
 * Finds the archive password in a fixed order: the environment variable first, then the first line
 * of the given file, then a hidden terminal prompt. Each way that fails prints its reason through
 * failure() and returns nothing, so callers only have to return a failure status.
 */
#include "cli/archivePassword.h"

#include "base/error.h"
#include "cli/output.h"
#include "cli/terminalUi.h"
#include "persist/textFile.h"
#include "persist/utf8.h"

namespace cli {

std::optional<QString> archivePassword(const QString& passwordFile) {
    // Checks that the variable is set rather than that it has text, so a set but empty variable
    // counts as the empty password.
    if (qEnvironmentVariableIsSet("TRESORIX_ARCHIVE_PASSWORD")) {
        const QByteArray bytes = qgetenv("TRESORIX_ARCHIVE_PASSWORD");
        if (!isWellFormedUtf8(bytes)) {
            failure(QStringLiteral("TRESORIX_ARCHIVE_PASSWORD ist kein gültiges UTF-8."));
            return std::nullopt;
        }
        return QString::fromUtf8(bytes);
    }
    if (!passwordFile.isEmpty()) {
        try {
            // value(0) turns an empty file into the empty password instead of an error.
            return loadTextLinesUtf8OrCodePage(passwordFile).value(0);
        } catch (const EAppError& e) {
            failure(e.text());
            return std::nullopt;
        }
    }
    // Reached only when neither the variable nor a file was given.
    const auto line = readHiddenLine(QStringLiteral("Passwort für Archiv:"));
    if (!line)
        failure(QStringLiteral("Kein Archivpasswort: TRESORIX_ARCHIVE_PASSWORD, "
                               "--archive-password-file oder ein Terminal wird gebraucht."));
    return line;
}

} // namespace cli
