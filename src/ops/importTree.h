// The folder-tree import that every way into the vault shares: files and
// folder trees of the ordinary file system into a vault folder below the
// one the operation starts in, under a policy for names stored already.
// The folder dialog, a drop, the files named at start, an archive's
// entries and the command line all store through one TTreeImport.
#pragma once

#include "ops/importRun.h"
#include "vault/vault.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class TUserInterface;

// What happens to a file whose name is stored already in its vault folder.
enum class ExistingName {
    // The question "… ersetzen?" (Yes, Cancel, All). The run is not quiet:
    // when offered it ends with the question about deleting the originals.
    Ask,
    // Replaced without a question; no question about the originals.
    Replace,
    // Left alone (also when a folder has the name) and shown to the user as
    // "Übersprungen, bereits vorhanden: " and its vault path below the
    // folder at start; no question about the originals.
    Skip,
};

// How one call of a TTreeImport treats what it is given.
struct TImportPolicy {
    TImportPolicy(ExistingName existingName, QStringList targetFolder = {})
        : existing(existingName), target(std::move(targetFolder)) {}

    ExistingName existing;
    // The vault folders below the folder at start that receive the files
    // and trees; missing ones are created.
    QStringList target;
};

// One import operation. Files go through one TImportRun: the state that
// holds from one folder to the next ("replace all", "cancel", the count of
// files found, the entries skipped) lasts for the whole operation, and the
// files of quiet calls go in place in batches that span folders, the last
// one at finish(). Afterwards, also after an error, the vault is back in
// the folder it started in with its table loaded.
class TTreeImport {
public:
    // offerToDeleteOriginals: the "filedelete" setting (see ExistingName::Ask).
    // folderChanged runs after every vault folder made and after every
    // folder's files (the window shows the tree grow).
    TTreeImport(TVault& vault, TUserInterface& ui, bool offerToDeleteOriginals,
                std::function<void()> folderChanged = {});
    ~TTreeImport();
    TTreeImport(const TTreeImport&) = delete;
    TTreeImport& operator=(const TTreeImport&) = delete;

    // The files at paths into the target folder, counted as found. Raises
    // EAppError as TImportRun::importFiles does.
    void importFiles(const QStringList& paths, const TImportPolicy& policy);
    // The folder tree at root (ops/sourceTree.h): the root becomes a vault
    // folder of its name below the target, or the existing one of that
    // name is used, and every folder below it one below that, empty ones
    // included; each folder's files as importFiles stores them. A folder
    // whose name is dots and blanks only is skipped and named, with all
    // below it; so are entries whose names cannot be read back.
    void importTree(const QString& root, const TImportPolicy& policy);

    // Puts in place what quiet calls wrote: before the count is read.
    void finish() { FRun.finish(); }
    // What the operation found, stored and skipped, and its end messages.
    const TImportRun& run() const { return FRun; }

private:
    // Goes to the vault folder at components below the folder at start,
    // creating what is missing.
    void enterBelowStart(const QStringList& components);
    void importFolderFiles(const QStringList& components, const QStringList& paths,
                           const TImportPolicy& policy);
    void notifyFolderChanged() const;

    TVault& FVault;
    TUserInterface& FUi;
    std::function<void()> FFolderChanged;
    TImportRun FRun;
    const TFolderPosition FStart;
};
