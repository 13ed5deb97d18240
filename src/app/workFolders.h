// Where plain copies are written outside the vault, and their clean-up.
// The per-user working folder is TEMP/tresorix/ (POSIX: TEMP, else TMPDIR,
// else /tmp). Working folders are created for the owner only: they hold
// plain content. Failures to create or delete are never reported.
#pragma once

#include "persist/stringList.h"

#include <QString>

// The per-user working folder, ending in "/"; created (owner only) if missing.
QString tempWorkFolder();

// Creates every missing level of path; the last level for the owner only.
// Returns false when the folder does not exist afterwards.
bool createPrivateFolder(const QString& path);

// Deletes the files directly inside the working folder of the run: the
// per-user folder when useTempFolder, otherwise mainFolder + "temp/".
// Links to folders are removed as links; sub-folders are left alone.
void clearWorkCopies(bool useTempFolder, const QString& mainFolder);

// Deletes the files directly inside mainFolder + "import/".
void clearImportFolder(const QString& mainFolder);
