#include "cli/importTarget.h"

#include "base/userInterface.h"
#include "ops/sourceTree.h"
#include "platform/paths.h"
#include "vault/displayPath.h"
#include "vault/vault.h"

#include <QFileInfo>

namespace cli {

TImportTarget::TImportTarget(TVault& vault, TUserInterface& ui, const QStringList& target,
                             bool skipExisting)
    : FVault(vault), FUi(ui), FRun(vault, ui, false), FTarget(target), FSkipExisting(skipExisting) {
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
    for (const QString& path : paths) {
        if (FSkipExisting && isExistingFile(path)) {
            FVault.loadLookup();
            const QString name = QFileInfo(path).fileName();
            if (FVault.lookup().sealedNameExists(FVault.sealName(name))) {
                FUi.showMessage(QStringLiteral("Übersprungen, bereits vorhanden: %1")
                                    .arg(joinVaultPath(FTarget + folder + QStringList{name})));
                continue;
            }
        }
        FRun.importFiles({path}, true);
    }
}

} // namespace cli
