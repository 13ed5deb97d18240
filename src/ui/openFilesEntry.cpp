/*
 * Shows a flat status-bar button captioned with the number of open stored files, hidden while
 * there are none, and polls TOpenFiles every 250 ms while any are open. TOpenFiles' changed
 * callback drives showCount, which updates the caption and starts or stops the poll timer. A click
 * pops up a menu of the open files. Choosing one ends its editing through runWhenIdle while
 * holding the busy state, then emits editingEnded. confirmEndOfEditing is the free function that
 * asks about open files before closing or logging out.
 */
#include "ui/openFilesEntry.h"

#include "base/userInterface.h"
#include "ops/openFiles.h"
#include "ui/busyState.h"
#include "ui/guarded.h"

#include <QCursor>
#include <QMenu>
#include <QTimer>

namespace {

// Poll interval in milliseconds; the timer runs only while at least one file is open.
constexpr int kPollMs = 250;

QString openFilesCaption(int count) {
    return count == 1 ? QStringLiteral("1 Datei geöffnet")
                      : QStringLiteral("%1 Dateien geöffnet").arg(count);
}

} // namespace

TOpenFilesEntry::TOpenFilesEntry(TOpenFiles& openFiles, TUserInterface& ui, TBusyState& busy,
                                 QWidget* parent)
    : QPushButton(parent), FOpenFiles(openFiles), FUi(ui), FBusy(busy) {
    setObjectName(QStringLiteral("openFilesButton"));
    setFlat(true);
    setToolTip(QStringLiteral("Geöffnete Dateien: Bearbeitung beenden"));
    hide();
    // Assigning replaces any earlier changed callback. The lambda captures this, so every count
    // change reaches this entry.
    FOpenFiles.changed = [this] { showCount(); };
    connect(this, &QPushButton::clicked, this, &TOpenFilesEntry::showList);
    FPollTimer = new QTimer(this);
    FPollTimer->setInterval(kPollMs);
    connect(FPollTimer, &QTimer::timeout, this, [this] {
        if (FBusy.busy()) // the saves wait for the end of the running operation
            return;
        runGuarded(FUi, [this] { FOpenFiles.poll(); });
    });
}

void TOpenFilesEntry::showCount() {
    const int count = FOpenFiles.count();
    setText(openFilesCaption(count));
    // Visibility and the timer both follow the count. A count of 2 shows "2 Dateien geöffnet" and
    // polls; a count of 0 hides the button and stops polling.
    setVisible(count > 0);
    if (count > 0)
        FPollTimer->start();
    else
        FPollTimer->stop();
}

void TOpenFilesEntry::showList() {
    // Built afresh on each click, so it lists the files open now. exec blocks at the cursor until
    // an item is chosen or the menu is dismissed.
    QMenu menu(this);
    for (const TOpenFiles::TOpenFile& file : FOpenFiles.openFiles()) {
        // The id is copied into the action's lambda; the list entry itself is not kept.
        const int id = file.id;
        connect(menu.addAction(file.displayPath + QStringLiteral(": Bearbeitung beenden")),
                &QAction::triggered, this, [this, id] { endEditing(id); });
    }
    menu.exec(QCursor::pos());
}

void TOpenFilesEntry::endEditing(int id) {
    runWhenIdle(FUi, FBusy, [&] {
        // The hold marks the window busy while end(id) runs, so the poll timer skips its ticks
        // meanwhile.
        const TBusyState::THold hold(FBusy);
        FOpenFiles.end(id);
        emit editingEnded();
    });
}

bool confirmEndOfEditing(TOpenFiles& openFiles, TUserInterface& ui, bool loggingOut) {
    using Button = TUserInterface::Button;
    // With nothing open there is nothing to ask, and the window may go on.
    if (openFiles.count() == 0)
        return true;
    // Written back before the question, so the text saying every save so far is in the container
    // holds when it is shown. The list is read afterwards; if it is then empty, no question is
    // asked.
    openFiles.writeBackAll();
    QStringList names;
    for (const TOpenFiles::TOpenFile& file : openFiles.openFiles())
        names << file.displayPath;
    if (names.isEmpty())
        return true;
    const QString list = QStringLiteral("Noch geöffnet:\n") + names.join(QLatin1Char('\n')) +
                         QStringLiteral("\n\nAlle Speicherungen bis jetzt sind im "
                                        "Sicherungscontainer. ");
    // Closing offers Yes and No only. Yes ends all files and lets the close go on; any other
    // answer keeps the window open.
    if (!loggingOut) {
        if (ui.ask(list + QStringLiteral("Bearbeitung beenden und Tresorix schließen?"),
                   {Button::Yes, Button::No}, TUserInterface::Look::Question) != Button::Yes)
            return false;
        openFiles.endAll();
        return true;
    }
    // Logging out: Yes ends all files; No logs out with the files still open; Cancel or any other
    // answer stops the logout.
    switch (ui.ask(list + QStringLiteral("Bearbeitung beenden? Bei Nein bleiben die Dateien "
                                         "geöffnet, und jede Speicherung wird weiter "
                                         "zurückgeschrieben."),
                   {Button::Yes, Button::No, Button::Cancel}, TUserInterface::Look::Question)) {
    case Button::Yes:
        openFiles.endAll();
        return true;
    case Button::No:
        return true;
    default:
        return false;
    }
}
