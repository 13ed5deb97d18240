// Where plain copies are written outside the vault, and their clean-up.
// The per-user working folder is the user's own (perUserWorkFolderPath in
// platform/paths.h); the vault's own folders are "temp/" and "import/" in the vault
// root. They hold plain content, so a folder is used only when it passes the
// check of platform::TPrivateFolder: a real folder, not a link, owned by this
// user, no rights for anyone else. A missing one is created that way. A
// folder that fails the check is never written into or emptied.
//
// Creating folders and removing files report nothing. Code that writes plain
// content opens the folder with openWorkFolder/openPrivateFolder and creates
// its files with createWorkCopy; those raise EAppError with a German text that
// names the folder and says why it is not used.
#pragma once

#include "persist/stringList.h"
#include "platform/privateFolder.h"
#include "platform/rawFile.h"

#include <QString>

#include <memory>

// The per-user working folder's path, ending in "/". Creates it when
// missing; whether it can be used is not reported here (checkWorkFolders,
// openWorkFolder).
QString tempWorkFolder();

// Creates the folder at path owner-only when missing. True when path is a
// folder that passes the check afterwards.
bool createPrivateFolder(const QString& path);

// The German text that says why the folder at path is not used.
QString refusedFolderMessage(const QString& path, platform::FolderRefusal refusal,
                             const QString& reason);

// Opens the folder at path for plain content, creating it when missing.
// Raises EAppError (refusedFolderMessage) when it does not pass the check.
std::unique_ptr<platform::TPrivateFolder> openPrivateFolder(const QString& path);

// The working folder of the run, opened as openPrivateFolder does: the
// per-user folder when useTempFolder, otherwise mainFolder + "temp/".
std::unique_ptr<platform::TPrivateFolder> openWorkFolder(bool useTempFolder,
                                                         const QString& mainFolder);

// The check made at start: the per-user working folder (always: files
// dragged out pass through it) and, when the run uses it, the vault temp
// folder, each created when missing. Returns the refusedFolderMessage of
// every folder that cannot be used, one a line; empty when all can.
QString checkWorkFolders(bool useTempFolder, const QString& mainFolder);

// Creates the working copy displayName in folder for writing, owner-only and
// held without sharing; an earlier copy of the name (or a link in its place)
// is replaced, no link is followed. Raises EAppError
// ("Datei "%s" kann nicht erstellt werden. %s") when it cannot be created,
// also for a display name that is no single file name.
std::unique_ptr<platform::TRawFile> createWorkCopy(platform::TPrivateFolder& folder,
                                                   const QString& displayName);

// Deletes the files directly inside the working folder of the run: the
// per-user folder when useTempFolder, otherwise mainFolder + "temp/".
// Links are removed as links; sub-folders are left alone. A folder that
// does not pass the check is left alone entirely.
void clearWorkCopies(bool useTempFolder, const QString& mainFolder);

// Deletes the files directly inside mainFolder + "import/", on the same terms.
void clearImportFolder(const QString& mainFolder);

// Both folders working copies may be in: the per-user folder and
// mainFolder + "temp/" (each ends with "/").
QStringList workFolderPaths(const QString& mainFolder);

// Removes the folders of opens and drags in both working folders that no
// running process holds and that hold nothing to recover (see
// sweepEditFolders); folders that do not pass the check are left alone.
void clearEditFolders(const QString& mainFolder);
