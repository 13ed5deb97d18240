/*
 * Feeds files and folder trees into one TImportRun. For each folder, the vault path below the
 * target is entered or created; the folder's unreadable files go to skipUnreadable and its files
 * to the run.
 */
#include "cli/importTarget.h"

#include "base/userInterface.h"
#include "ops/sourceTree.h"
#include "platform/paths.h"
#include "vault/displayPath.h"
#include "vault/vault.h"

#include <QFileInfo>
#include <QSet>

namespace cli {

TImportTarget::TImportTarget(TVault& vault, TUserInterface& ui, const QStringList& target,
                             bool skipExisting)
    : FVault(vault), FUi(ui), FRun(vault, ui, false), FTarget(target), FSkipExisting(skipExisting) {
    FRun.storeAtFinish();
}

void TImportTarget::importTree(const QString& root) {
    for (const TSourceFolder& folder : sourceFolderTree(root)) {
        const TSourceFiles files = listSourceFiles(folder.path);
        FRun.skipUnreadable(files.unreadable);
        importFiles(folder.components, files.paths);
    }
}

void TImportTarget::importFiles(const QStringList& folder, const QStringList& paths) {
    enterOrCreateVaultPath(FVault, FTarget + folder);
    // One run for the folder's files: they are stored in batches.
    QStringList toImport;
    // The lookup holds only what is already stored, so two files of one name in a single call,
    // such as "a/x.txt" and "b/x.txt", are caught by this set, and the second is skipped.
    QSet<QString> taken; // names this call stores
    // It is loaded after the folder is entered, so sealed names are checked against that folder.
    FVault.loadLookup();
    for (const QString& path : paths) {
        if (FSkipExisting && isExistingFile(path)) {
            const QString name = QFileInfo(path).fileName();
            const QString sealed = FVault.sealName(name);
            if (FVault.lookup().sealedNameExists(sealed) || taken.contains(sealed)) {
                FUi.showMessage(QStringLiteral("Übersprungen, bereits vorhanden: %1")
                                    .arg(joinVaultPath(FTarget + folder + QStringList{name})));
                continue;
            }
            taken.insert(sealed);
        }
        toImport << path;
    }
    FRun.importFiles(toImport, true);
}

} // namespace cli
