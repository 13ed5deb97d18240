// The commands for stored files of the current vault folder: run one in its
// program, export files to a folder, export a folder's files, export files
// as an encrypted archive, and drag files out of the list. Each gathers the
// selection and the user's answers and calls one operation of the vault;
// exports and opens hold the window busy while they run.
#pragma once

#include "ops/editFolder.h"
#include "ops/openFiles.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

class TBusyState;
class TFileListView;
class TSession;
class TStoredFilesMimeData;
class TUserInterface;
class TVault;

class TFileCommands : public QObject {
    Q_OBJECT
public:
    // busy is the window's: while another long operation runs nothing is
    // exported.
    TFileCommands(TSession& session, TUserInterface& ui, TFileListView& list, TOpenFiles& openFiles,
                  TBusyState& busy, QObject* parent);

    // Opens the stored file of the current folder with this caption in its
    // program; the folder is shown anew afterwards, also after an error.
    OpenOutcome openFile(const QString& caption);
    // True when no selected entry is a folder (also for no selection).
    bool selectionHasOnlyFiles();
    // The data a drag of the selected files out of the list carries (owned
    // by the caller); nullptr when no drag may start (nothing selected, a
    // folder among the selection).
    TStoredFilesMimeData* dragData();
    // The end of the drag that carried data: without a drop, the files
    // decrypted for it are removed at once; otherwise at exit.
    void dragEnded(TStoredFilesMimeData* data, bool dropped);
    // At exit: what dropped drags left behind.
    void removeDragFolders();

public slots:
    // "Ausführen": the one selected file in its program.
    void runSelected();
    // "Exportieren": the selected files into a chosen folder.
    void exportSelected();
    // "Ordner exportieren": the files of the current folder entry.
    void exportCurrentFolder();
    // "Exportieren als  verschlüsseltes Dateiarchiv".
    void exportSelectedAsArchive();
    // Runs the move-only drag of the selected files until it ends.
    void dragSelectedOut();

signals:
    // The folder shown is to be built anew.
    void folderChanged();

private:
    TVault& vault();
    // The captions of the selected files; none (after a message saying so)
    // when a folder is among them.
    std::optional<QStringList> selectedFilesToExport();
    // The password of a new archive, typed twice (masked) until both agree;
    // empty when cancelled.
    std::optional<QString> askNewArchivePassword();

    TSession& FSession;
    TUserInterface& FUi;
    TFileListView& FList;
    TOpenFiles& FOpenFiles;
    TBusyState& FBusy;
    bool FDragging = false;
    // The folders of drags that were dropped: removed at exit.
    std::vector<std::unique_ptr<TEditFolder>> FDragFolders;
};
