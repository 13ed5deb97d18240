// edit PATH: a stored file opened as a double-click opens it, with the
// program of TRESORIX_OPEN_WITH, $VISUAL, $EDITOR or the desktop's default
// application; every save written back while the open lasts, the working
// copy removed at its end.
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "app/workFolders.h"
#include "ops/openFiles.h"
#include "platform/consoleWait.h"
#include "platform/launcher.h"
#include "vault/displayPath.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>

namespace cli {

namespace {

// The first of the three variables with non-blank text wins, in the order given. A value of only
// spaces is passed over, and with none set the desktop's associated program is used.
std::unique_ptr<platform::TStartedProgram> startEditor(const QString& path) {
    for (const char* variable : {"TRESORIX_OPEN_WITH", "VISUAL", "EDITOR"})
        if (const QString command = qEnvironmentVariable(variable); !command.trimmed().isEmpty())
            return platform::startCommandOn(command, path);
    return platform::openWithAssociatedProgram(path);
}

int edit(TCommandCall& call) {
    const QString shown = call.arguments().front();
    const QStringList path = splitVaultPath(shown);
    TSession& session = call.session();
    TVault& vault = call.vault();
    QString problem;
    // Resolves the shown text to a file; on failure, problem holds the text that is printed.
    const auto entry = resolveNamedFile(vault, shown, &problem);
    if (!entry)
        return failure(problem);
    const QString name = entry->name;
    // The folder for the working copy depends on the per-user setting and the vault's root.
    const auto folder = openWorkFolder(session.workCopiesInPerUserFolder(), vault.root());
    // Ctrl+C in the terminal reaches a terminal editor as well: while the
    // program runs it ends nothing here.
    platform::catchStopSignals();
    // startEditor is passed in as the way to launch the program on the working copy.
    TOpenFiles opens(call.ui(), startEditor);
    const OpenOutcome outcome = opens.open(vault, name, *folder);
    call.ui().finishProgress();
    switch (outcome) {
    case OpenOutcome::Started:
        break;
    case OpenOutcome::Vanished:
        return failure(QStringLiteral("Nicht gefunden: %1").arg(joinVaultPath(path)));
    case OpenOutcome::Locked:
    case OpenOutcome::LaunchFailed:
        return kFailed; // the message is on standard error already
    }
    // The id is kept so that end() closes this open after the loop.
    const int id = opens.openFiles().front().id;
    bool announced = false;
    // Polls each round. While the program runs, only SIGTERM or all opens ending stops the loop,
    // so Ctrl+C goes to a terminal editor. Once the file has been handed on, any stop signal, an
    // input line or end of input also stops it.
    for (;;) {
        opens.poll();
        if (opens.count() == 0 || platform::stopSignalCaught() == SIGTERM)
            break;
        if (!opens.openFiles().front().handedOn) {
            // Waits 200 ms between polls so the loop does not spin.
            QThread::msleep(200);
            QCoreApplication::processEvents();
            continue;
        }
        // The notice is shown only once, on the first round after the handover.
        if (!announced) {
            announced = true;
            call.ui().finishProgress();
            call.ui().showMessage(QStringLiteral(
                "Das Programm hat sich gleich wieder beendet: Die Datei wurde wohl an ein "
                "schon laufendes Programm übergeben. Jede Speicherung wird weiter "
                "zurückgeschrieben. Beenden Sie die Bearbeitung mit der Eingabetaste, "
                "Strg+D oder Strg+C."));
        }
        // Waits up to 200 ms for a line or end of input; a caught SIGINT ends the loop at this
        // point too.
        if (platform::stopSignalCaught() != 0 || platform::inputLineOrEnd(200))
            break;
        QCoreApplication::processEvents();
    }
    // end() runs on every way out of the loop, SIGTERM included; an end that kept the working copy
    // gives status 1.
    opens.end(id);
    call.ui().finishProgress();
    return opens.lastEnd() == EndOutcome::Kept ? kFailed : kOk;
}

} // namespace

// Takes exactly one argument, the file to edit.
const TCommand kEditCommand{
    .name = "edit",
    .synopsis = "PATH",
    .summary = "eine Datei bearbeiten und zurückschreiben",
    .description = "Öffnet die Datei PATH des Sicherungscontainers wie ein Doppelklick: mit "
                   "dem Programm aus\nTRESORIX_OPEN_WITH, VISUAL, EDITOR oder der "
                   "Standardanwendung des Desktops. Jede Speicherung\nwird zurückgeschrieben, "
                   "sobald die Arbeitskopie eine Sekunde unverändert ist. Endet das\n"
                   "Programm binnen 3 Sekunden, wird weiter zurückgeschrieben, bis eine Zeile "
                   "oder das\nEnde der Standardeingabe kommt, SIGINT oder SIGTERM.",
    .minArguments = 1,
    .maxArguments = 1,
    .writes = true,
    .body = edit,
};

} // namespace cli
