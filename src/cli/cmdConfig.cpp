// config [KEY [VALUE]]: the settings record, shown or changed as the
// settings page changes it.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"

#include <QDir>

namespace cli {

namespace {

const QString kUseThisPath = QStringLiteral("usethispath");

// The boolean settings in the order they are shown, with the check box
// handler that changes each.
struct TBoolSetting {
    const char* key;
    void (TSession::*click)(bool);
};
const TBoolSetting kBoolSettings[] = {
    {"fixedpasswords", &TSession::cbUseFixedPasswordsClick},
    {"filedelete", &TSession::cbFileDeleteClick},
    {"usetemp", &TSession::cbUseTempFolderClick},
    {"busethispath", &TSession::cbUseThisPathClick},
};

const TBoolSetting* boolSetting(const QString& key) {
    for (const TBoolSetting& setting : kBoolSettings)
        if (key == QLatin1String(setting.key))
            return &setting;
    return nullptr;
}

QString shownValue(const TSession& session, const QString& key) {
    if (key == kUseThisPath)
        return session.parser.GetString(key);
    return session.parser.GetBool(key) ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

int runConfig(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("config"), QStringLiteral("[KEY [VALUE]]"),
        QStringLiteral("Zeigt die Einstellungen als KEY=VALUE, zeigt den Wert einer Einstellung "
                       "oder\nändert sie. Einstellungen: fixedpasswords, filedelete, usetemp,\n"
                       "busethispath (true oder false) und usethispath (ein Ordner)."));
    if (const auto status = parser.parse(args, global, 0, 2))
        return *status;
    const QStringList positional = parser.positionalArguments();
    const QString key = positional.value(0);
    const TBoolSetting* flag = boolSetting(key);
    if (!key.isEmpty() && !flag && key != kUseThisPath)
        return usageError(QStringLiteral("unbekannte Einstellung \"%1\"").arg(key));

    std::optional<bool> newFlag;
    QString newPath;
    if (positional.size() == 2) {
        const QString value = positional[1];
        if (flag) {
            if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                newFlag = true;
            else if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                newFlag = false;
            else
                return usageError(QStringLiteral("%1: \"true\" oder \"false\" erwartet").arg(key));
        } else {
            if (value.isEmpty())
                return usageError(QStringLiteral("%1: ein Ordner wird erwartet").arg(key));
            newPath = QDir(value).absolutePath();
        }
    }

    return withSession(global, false, [&](TSession& session, TTerminalUserInterface& ui) {
        if (key.isEmpty()) {
            for (const TBoolSetting& setting : kBoolSettings)
                out() << setting.key << "=" << shownValue(session, QLatin1String(setting.key))
                      << "\n";
            out() << kUseThisPath << "=" << shownValue(session, kUseThisPath) << "\n";
        } else if (positional.size() == 1) {
            out() << shownValue(session, key) << "\n";
        } else if (flag) {
            (session.*(flag->click))(*newFlag);
        } else {
            // The folder chooser of the settings page, answered with the value.
            ui.folderChoices.push_back(newPath);
            session.btnSelectPathClick();
        }
        out().flush();
        return int(kOk);
    });
}

} // namespace cli
