// Files and folders given as a list of paths, as a drop on the file list or
// the file dialog "Dateien importieren" delivers them.
#pragma once

#include "ops/importRun.h"

#include <QStringList>

class TVault;
class TUserInterface;

// One import operation over paths into the vault's current folder: the
// files among them in one run (not quiet), then every folder among them
// as a tree of vault folders of the same names, each folder's files in a
// quiet run. A path holding ".trx" goes to the archive import and ends the
// operation there; a path that names nothing is passed over. Afterwards,
// also after an error, the vault is back in the folder it started in with
// its table loaded, and progressAll shows the count of files found.
// Raises EAppError as TImportRun::importFiles does.
TImportSummary importDroppedItems(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                  bool offerToDeleteOriginals);

// The choice of the file dialog: each path holding ".trx" is imported as an
// archive at once; the others go together to importDroppedItems.
TImportSummary importChosenFiles(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                 bool offerToDeleteOriginals);
