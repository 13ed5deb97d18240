// One import operation of the command line into a vault folder (--to):
// files and folder trees by import, the decrypted entries of an archive by
// archive-import.
#pragma once

#include "ops/importRun.h"

#include <QString>
#include <QStringList>

class TVault;
class TUserInterface;

namespace cli {

// Stores files below the target folder, creating its missing vault folders.
// Each file is checked against the table as the files before it have left
// it: a file whose name exists is replaced quietly, as in an unattended
// import, or, with skipExisting, left alone and reported to the user
// ("Übersprungen, bereits vorhanden: " and its display path).
class TImportTarget {
public:
    TImportTarget(TVault& vault, TUserInterface& ui, const QStringList& target, bool skipExisting);

    // The files at paths into the target folder.
    void importFiles(const QStringList& paths) { importFiles({}, paths); }
    // The folder tree at root: the root becomes a vault folder of its name
    // below the target and every sub-folder one below it, empty ones included.
    void importTree(const QString& root);

    // Puts in place what the runs wrote: before the count is read.
    void finish() { FRun.finish(); }
    const TImportRun& run() const { return FRun; }

private:
    void importFiles(const QStringList& folder, const QStringList& paths);

    TVault& FVault;
    TUserInterface& FUi;
    TImportRun FRun;
    const QStringList FTarget;
    const bool FSkipExisting;
};

} // namespace cli
