/*
 * Imports a chosen folder tree. Each source folder is reached from the vault's current folder by
 * creating and entering its components one by one, its files are stored in one run, and the vault
 * then leaves as many folders as it entered. folderChanged is called after each creation and after
 * each return.
 */
#include "ops/importFolder.h"

#include "ops/sourceTree.h"
#include "platform/paths.h"
#include "vault/entryName.h"
#include "vault/vault.h"

#include <algorithm>

TImportSummary importFolder(TVault& vault, TUserInterface& ui, const QString& folder,
                            bool offerToDeleteOriginals,
                            const std::function<void()>& folderChanged) {
    TImportRun run(vault, ui, offerToDeleteOriginals);
    if (folder.isEmpty()) { // nothing chosen
        run.showSummary();
        return run.summary();
    }
    const auto changed = [&] {
        if (folderChanged)
            folderChanged();
    };
    for (const TSourceFolder& source : sourceFolderTree(folder)) {
        // A folder whose name cannot be a display name is left with all below it.
        if (const auto bad = std::find_if(source.components.begin(), source.components.end(),
                                          isDotsAndBlanksOnly);
            bad != source.components.end()) {
            // Only the bad folder itself is reported; those below it are passed over without a
            // note.
            if (bad + 1 == source.components.end())
                run.skip(source.path, kForbiddenNameMessage);
            continue;
        }
        for (const QString& component : source.components) {
            vault.createFolder(component);
            changed();
            vault.enterFolder(vault.folderStorageNameOf(component));
        }
        const TSourceFiles files = listSourceFiles(source.path);
        run.skipUnreadable(files.unreadable);
        run.addFound(files.paths.size());
        QStringList paths;
        // Paths that isExistingFile rejects are dropped here without a skip entry.
        for (const QString& path : files.paths)
            if (isExistingFile(path))
                paths << path;
        run.importFiles(paths, false);
        // Leaving once per component returns to the starting folder. An exception from importFiles
        // skips this and leaves the vault inside.
        for (qsizetype i = 0; i < source.components.size(); ++i)
            vault.leaveFolder();
        changed();
    }
    run.showSummary();
    return run.summary();
}
