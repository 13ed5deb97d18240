// The window's side of open stored files: the status bar's entry "1 Datei
// geöffnet" with the list from which the user ends editing, the question
// before closing and logging out, and the offer to recover edits that never
// reached the vault. The work itself is TOpenFiles' and recoverCopies'.
#include "ui/mainWindow.h"

#include "app/workFolders.h"
#include "base/error.h"
#include "ops/recoverCopies.h"
#include "platform/launcher.h"

#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

// Poll interval in milliseconds, used only while files are open.
constexpr int kPollMs = 250;

QString openFilesCaption(int count) {
    return count == 1 ? QStringLiteral("1 Datei geöffnet")
                      : QStringLiteral("%1 Dateien geöffnet").arg(count);
}

} // namespace

void TfrmMain::buildOpenFilesEntry() {
    // TOpenFiles is given the window as its interface, together with the platform's launcher
    // function.
    FOpenFiles = std::make_unique<TOpenFiles>(*this, platform::openWithAssociatedProgram);
    // changed drives showOpenFiles, which keeps the caption, visibility and timer in step with the
    // count. Assigning replaces any earlier callback.
    FOpenFiles->changed = [this] { showOpenFiles(); };
    btnOpenFiles = new QPushButton(StatusBar1);
    btnOpenFiles->setFlat(true);
    btnOpenFiles->setToolTip(QStringLiteral("Geöffnete Dateien: Bearbeitung beenden"));
    // A permanent widget sits at the right of the status bar and is not covered by temporary
    // status messages.
    StatusBar1->addPermanentWidget(btnOpenFiles);
    // Hidden until a change reports a count above zero.
    btnOpenFiles->hide();
    connect(btnOpenFiles, &QPushButton::clicked, this,
            [this] { guarded([this] { showOpenFilesMenu(); }); });
    // Created stopped; showOpenFiles starts it when the first file is open.
    FOpenFilesTimer = new QTimer(this);
    FOpenFilesTimer->setInterval(kPollMs);
    connect(FOpenFilesTimer, &QTimer::timeout, this,
            [this] { guarded([this] { FOpenFiles->poll(); }); });
}

void TfrmMain::showOpenFiles() {
    const int count = FOpenFiles->count();
    btnOpenFiles->setText(openFilesCaption(count));
    // A count of 1 shows "1 Datei geöffnet" and starts the timer; a count of 0 hides the button
    // and stops polling.
    btnOpenFiles->setVisible(count > 0);
    if (count > 0)
        FOpenFilesTimer->start();
    else
        FOpenFilesTimer->stop();
}

void TfrmMain::showOpenFilesMenu() {
    // Built afresh on each click, so it lists the files open now. exec blocks until an item is
    // chosen or the menu closes.
    QMenu menu(this);
    for (const TOpenFiles::TOpenFile& file : FOpenFiles->openFiles()) {
        // The id is copied into the lambda; the list entry itself is not kept.
        const int id = file.id;
        connect(menu.addAction(file.displayPath + QStringLiteral(": Bearbeitung beenden")),
                &QAction::triggered, this, [this, id] { guarded([this, id] { endEditing(id); }); });
    }
    menu.exec(QCursor::pos());
}

void TfrmMain::endEditing(int id) {
    FOpenFiles->end(id);
    // The file list is rebuilt only while logged in, so that it reflects the ended file.
    if (FLoggedIn)
        rebuildFileList();
}

bool TfrmMain::confirmEndOfEditing(bool loggingOut) {
    // With nothing open there is nothing to ask; closing or logging out goes on.
    if (FOpenFiles->count() == 0)
        return true;
    // Written back before the question, so the text that all saves are in the container holds when
    // shown. The list is read afterwards; if it is then empty, no question is asked.
    FOpenFiles->writeBackAll();
    QStringList names;
    for (const TOpenFiles::TOpenFile& file : FOpenFiles->openFiles())
        names << file.displayPath;
    if (names.isEmpty())
        return true;
    const QString list = QStringLiteral("Noch geöffnet:\n") + names.join(QLatin1Char('\n')) +
                         QStringLiteral("\n\nAlle Speicherungen bis jetzt sind im "
                                        "Sicherungscontainer. ");
    // Closing: only Yes ends every file and lets the close go on; No or a dismissed box keeps the
    // window open.
    if (!loggingOut) {
        if (ask(list + QStringLiteral("Bearbeitung beenden und Tresorix schließen?"),
                {Button::Yes, Button::No}, Look::Question) != Button::Yes)
            return false;
        FOpenFiles->endAll();
        return true;
    }
    // Logging out: Yes ends all files; No logs out with the files left open; anything else, such
    // as Cancel, stops the logout.
    switch (ask(list + QStringLiteral("Bearbeitung beenden? Bei Nein bleiben die Dateien "
                                      "geöffnet, und jede Speicherung wird weiter "
                                      "zurückgeschrieben."),
                {Button::Yes, Button::No, Button::Cancel}, Look::Question)) {
    case Button::Yes:
        FOpenFiles->endAll();
        return true;
    case Button::No:
        return true;
    default:
        return false;
    }
}

// Looks in the vault's work folders for copies with edits that were not written back, then lets
// the user recover, discard or postpone them.
void TfrmMain::offerRecovery() {
    const TVault& vault = FSession.vault();
    // The search covers the work folders that belong to the vault's root and uses the vault's
    // password.
    const QList<TRecoverableCopy> copies =
        findRecoverableCopies(workFolderPaths(vault.root()), vault.root(), vault.password());
    // Nothing found: no question is asked.
    if (copies.isEmpty())
        return;
    // One line per copy: its shown path, followed by the copy's path in native separators inside
    // brackets.
    QStringList lines;
    for (const TRecoverableCopy& copy : copies)
        lines << copy.displayPath + QStringLiteral(" (") + QDir::toNativeSeparators(copy.copyPath) +
                     QLatin1Char(')');
    const Button answer =
        ask(QStringLiteral("Diese Arbeitskopien enthalten Änderungen, die nicht in den "
                           "Sicherungscontainer zurückgeschrieben wurden:\n%1\n\nJa: "
                           "wiederherstellen (in den Sicherungscontainer zurückschreiben)\nNein: "
                           "verwerfen (die Arbeitskopien löschen)\nAbbrechen: beim nächsten "
                           "Mal wieder fragen")
                .arg(lines.join(QLatin1Char('\n'))),
            {Button::Yes, Button::No, Button::Cancel}, Look::Question);
    // No discards every listed copy and returns without rebuilding the file list.
    if (answer == Button::No) {
        for (const TRecoverableCopy& copy : copies)
            discardCopy(copy);
        return;
    }
    // Cancel or a dismissed box leaves the copies in place, so the next call asks again.
    if (answer != Button::Yes)
        return;
    QStringList failed;
    // Each copy is tried on its own. An EAppError is collected and the loop goes on, so one
    // failure does not stop the rest; other exceptions propagate.
    for (const TRecoverableCopy& copy : copies) {
        try {
            recoverCopy(copy, vault.password(), *this);
        } catch (const EAppError& e) {
            failed << copy.displayPath + QStringLiteral(": ") + e.text() +
                          QStringLiteral(" Die Arbeitskopie bleibt: ") +
                          QDir::toNativeSeparators(copy.copyPath);
        }
    }
    // Rebuilt once after all attempts, even when some failed, since the others may have been
    // written back.
    rebuildFileList();
    // Failures are reported together in one message, each with the path of the working copy that
    // stays.
    if (!failed.isEmpty())
        showMessage(QStringLiteral("Nicht wiederhergestellt:\n") + failed.join(QLatin1Char('\n')));
}
