// edit PATH: a stored file opened as a double-click opens it, with the
// program of TRESORIX_OPEN_WITH, $VISUAL, $EDITOR or the desktop's default
// application, and written back when changed.
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "app/workFolders.h"
#include "ops/openStoredFile.h"
#include "platform/launcher.h"
#include "vault/displayPath.h"

namespace cli {

namespace {

std::unique_ptr<platform::TStartedProgram> startEditor(const QString& path) {
    for (const char* variable : {"TRESORIX_OPEN_WITH", "VISUAL", "EDITOR"})
        if (const QString command = qEnvironmentVariable(variable); !command.trimmed().isEmpty())
            return platform::startCommandOn(command, path);
    return platform::openWithAssociatedProgram(path);
}

} // namespace

int runEdit(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("edit"), QStringLiteral("PATH"),
        QStringLiteral("Öffnet die Datei PATH des Sicherungscontainers wie ein Doppelklick: mit "
                       "dem Programm aus\nTRESORIX_OPEN_WITH, VISUAL, EDITOR oder der "
                       "Standardanwendung des Desktops. Eine\ngeänderte Arbeitskopie wird "
                       "zurückgeschrieben."));
    if (const auto status = parser.parse(args, global, 1, 1))
        return *status;
    const QString shown = parser.positionalArguments().front();
    const QStringList path = splitVaultPath(shown);

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface& ui) {
        TVault& vault = session.vault;
        QString problem;
        const auto entry = path.isEmpty() ? std::nullopt : resolveNamedEntry(vault, path, &problem);
        if (!entry && !path.isEmpty())
            return failure(problem);
        if (!entry || entry->isFolder)
            return failure(QStringLiteral("Ist ein Ordner: %1").arg(shown));
        const QString name = entry->name;
        const auto folder = openWorkFolder(session.workCopiesInPerUserFolder(), vault.sMainFolder);
        const OpenOutcome outcome = openStoredFile(vault, ui, name, *folder, startEditor);
        ui.finishProgress();
        switch (outcome) {
        case OpenOutcome::Unchanged:
        case OpenOutcome::WrittenBack:
            return int(kOk);
        case OpenOutcome::Vanished:
            return failure(QStringLiteral("Nicht gefunden: %1").arg(joinVaultPath(path)));
        case OpenOutcome::Locked:
        case OpenOutcome::LaunchFailed:
            break; // the message is on standard error already
        }
        return int(kFailed);
    });
}

} // namespace cli
