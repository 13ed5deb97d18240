/*
 * Carries out one import operation over files and folder trees. Every call enters its vault folder
 * afresh from the starting position, creating missing folders, and hands the files to the single
 * TImportRun that the constructor put into storeAtFinish mode. Quiet calls (Replace, Skip)
 * therefore share batches across folders until finish(), while Ask calls place their own files.
 * The starting position is taken at construction and restored by the destructor, so a call may
 * leave the vault anywhere, even after an exception.
 */
#include "ops/importTree.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "ops/sourceTree.h"
#include "platform/paths.h"
#include "vault/displayPath.h"
#include "vault/entryName.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

TTreeImport::TTreeImport(TVault& vault, TUserInterface& ui, bool offerToDeleteOriginals,
                         std::function<void()> folderChanged)
    : FVault(vault), FUi(ui), FFolderChanged(std::move(folderChanged)),
      FRun(vault, ui, offerToDeleteOriginals), FStart(vault.position()) {
    // Set before any call, so every quiet run joins the shared batches; the last batch goes in
    // place at finish(), or, ignoring errors, when FRun is destroyed.
    FRun.storeAtFinish();
}

TTreeImport::~TTreeImport() {
    // Errors are swallowed because this destructor may run while an import error unwinds, and
    // throwing again there would terminate the program.
    try {
        FVault.moveTo(FStart);
    } catch (...) {
        // The operation's own error, if any, is the one to report.
    }
}

void TTreeImport::notifyFolderChanged() const {
    if (FFolderChanged)
        FFolderChanged();
}

void TTreeImport::enterBelowStart(const QStringList& components) {
    // Always starts from FStart, so components are relative to the starting folder, not to
    // wherever the last call left the vault.
    FVault.moveTo(FStart);
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& component = components[i];
        if (FVault.folderStorageNameOf(component).isEmpty()) {
            FVault.createFolder(component);
            notifyFolderChanged();
        }
        // Asked again because createFolder's result is not used. If there is still no folder of
        // this name, the error names the path up to this component, e.g. {a, b, c} failing at b
        // names a/b.
        const QString storage = FVault.folderStorageNameOf(component);
        if (storage.isEmpty())
            throw EAppError(QStringLiteral("Ordner kann nicht angelegt werden: %1")
                                .arg(joinVaultPath(components.mid(0, i + 1))));
        FVault.enterFolder(storage);
        // Loaded so that the next component's lookup, and the name checks of the run in this
        // folder, see this folder's entries.
        FVault.loadLookup();
    }
}

void TTreeImport::importFiles(const QStringList& paths, const TImportPolicy& policy) {
    // Empty components: the files go straight into the policy's target folder.
    importFolderFiles({}, paths, policy);
}

void TTreeImport::importTree(const QString& root, const TImportPolicy& policy) {
    for (const TSourceFolder& folder : sourceFolderTree(root)) {
        // A folder whose name cannot be a display name is left with all below it.
        if (const auto bad = std::find_if(folder.components.begin(), folder.components.end(),
                                          isDotsAndBlanksOnly);
            bad != folder.components.end()) {
            // Only the folder whose own last component is bad gets reported. For components {r,
            // "...", s}, the folder {r, "..."} is named, while {r, "...", s} has the bad component
            // inside and is skipped silently.
            if (bad + 1 == folder.components.end())
                FRun.skip(folder.path, kForbiddenNameMessage);
            continue;
        }
        const TSourceFiles files = listSourceFiles(folder.path);
        FRun.skipUnreadable(files.unreadable);
        importFolderFiles(folder.components, files.paths, policy);
        notifyFolderChanged();
    }
}

void TTreeImport::importFolderFiles(const QStringList& components, const QStringList& paths,
                                    const TImportPolicy& policy) {
    // The target comes first: target {T} and components {r, s} give {T, r, s} below the start.
    const QStringList folder = policy.target + components;
    enterBelowStart(folder);
    // Every path counts as found, including those Skip leaves out below and those the run passes
    // over.
    FRun.addFound(paths.size());
    QStringList toImport;
    if (policy.existing == ExistingName::Skip) {
        // taken catches two paths of one call that share a name: the second is skipped like a
        // stored name. Paths that are not existing files go on to the run, which handles them
        // itself.
        QSet<QString> taken; // names this call stores
        for (const QString& path : paths) {
            if (isExistingFile(path)) {
                const QString name = QFileInfo(path).fileName();
                const QString sealed = FVault.sealName(name);
                if (FVault.lookup().sealedNameExists(sealed) || taken.contains(sealed)) {
                    FUi.showMessage(QStringLiteral("Übersprungen, bereits vorhanden: %1")
                                        .arg(joinVaultPath(folder + QStringList{name})));
                    continue;
                }
                taken.insert(sealed);
            }
            toImport << path;
        }
    } else {
        toImport = paths;
    }
    // Replace and Skip make the run quiet, so it asks neither about replacing nor about deleting
    // originals.
    FRun.importFiles(toImport, policy.existing != ExistingName::Ask);
}
