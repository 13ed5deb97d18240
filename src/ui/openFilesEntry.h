// The status bar's entry for stored files open in programs: "1 Datei
// geöffnet" while there are any, with the list from which the user ends
// editing; and the questions about open files before closing and logging
// out. The work itself is TOpenFiles'.
#pragma once

#include <QPushButton>

class QTimer;
class TBusyState;
class TOpenFiles;
class TUserInterface;

class TOpenFilesEntry : public QPushButton {
    Q_OBJECT
public:
    // busy is the window's: ending an edit holds it, and the saves are
    // looked for only while no long operation runs.
    TOpenFilesEntry(TOpenFiles& openFiles, TUserInterface& ui, TBusyState& busy,
                    QWidget* parent = nullptr);

    // Ends the editing of the open file id (an item of the entry's list).
    void endEditing(int id);

signals:
    // An open file was ended: the list may show it changed.
    void editingEnded();

private:
    void showCount();
    void showList();

    TOpenFiles& FOpenFiles;
    TUserInterface& FUi;
    TBusyState& FBusy;
    QTimer* FPollTimer;
};

// Before closing and logging out: the latest saves written back, then, with
// files open, the question whether to end editing. True when the window may
// go on (closing: close; logging out: log out), with loggingOut also when
// the files stay open.
bool confirmEndOfEditing(TOpenFiles& openFiles, TUserInterface& ui, bool loggingOut);
