// config [KEY [VALUE]]: the settings record, shown or changed as the
// settings page changes it.
#include "cli/commands.h"
#include "cli/terminalUi.h"

#include "app/session.h"

#include <QDir>

#include <optional>

namespace cli {

namespace {

// These two keys are not in the boolean table: usethispath holds a folder as text, and autolock
// holds a number of minutes.
const QString kUseThisPath = QStringLiteral("usethispath");
const QString kAutoLock = QStringLiteral("autolock");

// The boolean settings in the order they are shown, with the session's
// option that each one is.
struct TBoolSetting {
    const char* key;
    TSession::Option option;
};
// The order of this table is also the order of the listing when no key is given.
const TBoolSetting kBoolSettings[] = {
    {"fixedpasswords", TSession::Option::FixedPasswords},
    {"filedelete", TSession::Option::FileDelete},
    {"usetemp", TSession::Option::UseTempFolder},
    {"busethispath", TSession::Option::UseThisPath},
};

// Returns nullptr for any key not in the table, including usethispath, autolock and the empty key.
const TBoolSetting* boolSetting(const QString& key) {
    for (const TBoolSetting& setting : kBoolSettings)
        if (key == QLatin1String(setting.key))
            return &setting;
    return nullptr;
}

// "autolock": minutes without input before the window logs out, 0 for never.
std::optional<int> autoLockMinutesFrom(const QString& value) {
    // "5" gives 5 and "0" gives 0; "-1" and "abc" give nothing and become a usage error.
    bool ok = false;
    const int minutes = value.toInt(&ok);
    if (!ok || minutes < 0)
        return std::nullopt;
    return minutes;
}

// usethispath is read as text from the settings record, autolock as a number from the session's
// settings, and every other key as a boolean, printed as "true" or "false".
QString shownValue(const TSession& session, const QString& key) {
    if (key == kUseThisPath)
        return session.settingsRecord().GetString(key);
    if (key == kAutoLock)
        return QString::number(session.settings().autoLockMinutes);
    return session.settingsRecord().GetBool(key) ? QStringLiteral("true") : QStringLiteral("false");
}

// Checks the key, then parses any value, before the session is asked for. A bad key or value
// therefore ends in a usage error and nothing is changed.
int showOrChangeSettings(TCommandCall& call) {
    const QStringList positional = call.arguments();
    const QString key = positional.value(0);
    const TBoolSetting* flag = boolSetting(key);
    // An empty key is allowed here; it means list every setting.
    if (!key.isEmpty() && !flag && key != kUseThisPath && key != kAutoLock)
        return usageError(QStringLiteral("unbekannte Einstellung \"%1\"").arg(key));

    std::optional<bool> newFlag;
    std::optional<int> newMinutes;
    QString newPath;
    // With a value, the key decides how it is read: as minutes for autolock, as true/false for a
    // boolean key, and as a folder for anything else.
    if (positional.size() == 2) {
        const QString value = positional[1];
        if (key == kAutoLock) {
            newMinutes = autoLockMinutesFrom(value);
            if (!newMinutes)
                return usageError(
                    QStringLiteral("%1: Minuten als ganze Zahl erwartet (0 für nie)").arg(key));
        } else if (flag) {
            // Case is ignored, so "TRUE" and "False" are accepted; "1" and "yes" are rejected.
            if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                newFlag = true;
            else if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                newFlag = false;
            else
                return usageError(QStringLiteral("%1: \"true\" oder \"false\" erwartet").arg(key));
        } else {
            if (value.isEmpty())
                return usageError(QStringLiteral("%1: ein Ordner wird erwartet").arg(key));
            // A relative folder is made absolute against the working directory: "backup" run in
            // /home/u becomes /home/u/backup.
            newPath = QDir(value).absolutePath();
        }
    }

    TSession& session = call.session();
    // No key lists everything, one argument shows one value, and two arguments call the setter
    // that fits the key's kind.
    if (key.isEmpty()) {
        for (const TBoolSetting& setting : kBoolSettings)
            out() << setting.key << "=" << shownValue(session, QLatin1String(setting.key)) << "\n";
        out() << kUseThisPath << "=" << shownValue(session, kUseThisPath) << "\n";
        out() << kAutoLock << "=" << shownValue(session, kAutoLock) << "\n";
    } else if (positional.size() == 1) {
        out() << shownValue(session, key) << "\n";
    } else if (newMinutes) {
        session.setAutoLockMinutes(*newMinutes);
    } else if (flag) {
        // newFlag is set here, because a boolean key with a value either set it or returned a
        // usage error above.
        session.setOption(flag->option, *newFlag);
    } else {
        // Only usethispath gets here, with the absolute folder parsed above.
        session.setVaultParent(newPath);
    }
    out().flush();
    return kOk;
}

} // namespace

// Takes zero to two arguments and runs without a login.
const TCommand kConfigCommand{
    .name = "config",
    .synopsis = "[KEY [VALUE]]",
    .summary = "Einstellungen zeigen oder ändern",
    .description = "Zeigt die Einstellungen als KEY=VALUE, zeigt den Wert einer Einstellung "
                   "oder\nändert sie. Einstellungen: fixedpasswords, filedelete, usetemp,\n"
                   "busethispath (true oder false), usethispath (ein Ordner) und autolock\n"
                   "(Minuten ohne Eingabe, nach denen das Fenster abmeldet; 0 für nie).",
    .minArguments = 0,
    .maxArguments = 2,
    .needsLogin = false,
    .writes = true,
    .body = showOrChangeSettings,
};

} // namespace cli
