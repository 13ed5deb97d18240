// The ways into the vault for paths the user gives: the file dialog's
// choice, a drop on the file list, the folder dialog, the files named at
// start. One place decides what a path is (sourceKind); everything is
// stored by one folder-tree import (ops/importTree.h).
#pragma once

#include "ops/importRun.h"

#include <QString>
#include <QStringList>

#include <functional>

class TVault;
class TUserInterface;

// What a path given to an import is.
enum class SourceKind {
    Archive, // holds ".trx" anywhere, letter case as written: an encrypted archive
    File,    // anything but a folder that exists (a pipe too: the import names it)
    Folder,
    Nothing,
};
SourceKind sourceKind(const QString& path);

// One import operation over paths into the vault's current folder: the
// files among them in one run (not quiet), then every folder among them
// as a tree of vault folders of the same names, each folder's files
// replaced without a question. An archive among them goes to the archive
// import and ends the operation there; a path that names nothing is
// passed over. Afterwards, also after an error, the vault is back in the
// folder it started in with its table loaded, and progressAll shows the
// count of files found. Raises EAppError as TImportRun::importFiles does.
TImportSummary importDroppedItems(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                  bool offerToDeleteOriginals);

// The choice of the file dialog "Dateien importieren": each archive is
// imported at once; the others go together to importDroppedItems.
TImportSummary importChosenFiles(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                 bool offerToDeleteOriginals);

// The folder dialog's import: folder becomes a vault folder of its own
// name in the vault's current folder (or the existing one of that name is
// used), every folder below it a vault folder below that; each folder's
// files are stored in a run that asks before replacing and, when offered,
// about deleting the originals. folderChanged runs after every folder made
// and after every folder's run (the window shows the tree grow). Afterwards,
// also after an error, the vault is back in the folder it started in;
// progressAll shows the count of files found unless there was an error.
// An empty folder (nothing chosen) imports nothing and shows the count 0.
TImportSummary importFolder(TVault& vault, TUserInterface& ui, const QString& folder,
                            bool offerToDeleteOriginals,
                            const std::function<void()>& folderChanged = {});

// The files named at start (or handed over by a second start), after the
// login: archives through the archive import, the other files in one run
// into the current folder, not quiet; folders are passed over.
TImportSummary importQueuedFiles(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                 bool offerToDeleteOriginals);
