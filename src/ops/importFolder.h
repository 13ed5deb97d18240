// The folder dialog's import: a chosen folder and everything below it.
#pragma once

#include "ops/importRun.h"

#include <functional>

class TVault;
class TUserInterface;

// One import operation: folder becomes a vault folder of its own name in
// the vault's current folder (or the existing one of that name is used),
// every folder below it a vault folder below that; each folder's files
// are stored in a run that asks before replacing and, when offered, about
// deleting the originals. folderChanged runs after every folder made or
// found and after every folder's run (the window shows the tree grow).
// Afterwards the vault is back in the folder it started in and
// progressAll shows the count of files found. After an error (EAppError,
// as TImportRun::importFiles raises it) the vault stays where the error
// happened and no count is shown. An empty folder (nothing chosen) imports
// nothing and shows the count 0.
TImportSummary importFolder(TVault& vault, TUserInterface& ui, const QString& folder,
                            bool offerToDeleteOriginals,
                            const std::function<void()>& folderChanged = {});
