// The commands that manage the entries of the current vault folder: delete,
// rename, new folder through the name dialog, copy, cut and paste. Each
// gathers the selection and the user's answers and calls one operation of
// the vault; the folder is shown anew afterwards, also after an error.
// Deletes and pastes hold the window busy while they run.
#pragma once

#include "ops/pasteFiles.h"

#include <QObject>

class QWidget;
class TBusyState;
class TFileListView;
class TNameDialog;
class TSession;
class TUserInterface;
class TVault;
struct TListEntry;

class TEntryCommands : public QObject {
    Q_OBJECT
public:
    // The name dialog belongs to dialogParent; busy is the window's: while
    // another long operation runs no folder is made and nothing deleted or
    // pasted.
    TEntryCommands(TSession& session, TUserInterface& ui, TFileListView& list, TBusyState& busy,
                   QWidget* dialogParent);

    const TRememberedFiles& remembered() const { return FRemembered; }
    // Closes the name dialog (at a logout: a folder is named only while logged in).
    void closeNameDialog();

public slots:
    // "Löschen" and the Delete key: the selection after one question.
    void deleteSelected();
    // "Ordner löschen": the current folder entry after one question.
    void deleteCurrentFolder();
    // "Umbenennen" of a file and of a folder.
    void renameCurrentFile();
    void renameCurrentFolder();
    // "Neuer Ordner": the name dialog; the folder goes into the current
    // folder, also from the menu of a folder entry.
    void askForNewFolder();
    // "Kopieren", "Ausschneiden": the selection and its folder remembered.
    void copySelected();
    void cutSelected();
    // "Einfügen": the remembered files copied or moved into the current folder.
    void pasteRemembered();

signals:
    // The folder shown is to be built anew.
    void folderChanged();

private:
    TVault& vault();
    // The storage name of an entry that names a stored file or folder of the
    // table; "" for the parent entry and entries without a display name.
    QString namedStorageOf(const TListEntry& entry);
    // The question with the name of what goes (or how many entries) below
    // it; No is the default answer. True for Yes.
    bool confirmDeletion(const QString& question, const QStringList& captions);
    void renameCurrentEntry(bool isFolder);
    void rememberSelection(RememberedAs mode);
    void createFolder(const QString& name);
    void reportLeftOpen(const QStringList& leftOpen);
    // The stored entries deleted with the window busy, the folder shown anew.
    void deleteEntries(const QStringList& storageNames);

    TSession& FSession;
    TUserInterface& FUi;
    TFileListView& FList;
    TBusyState& FBusy;
    TNameDialog* FNameDialog;
    TRememberedFiles FRemembered;
};
