#include "ops/importFolder.h"

#include "ops/sourceTree.h"
#include "platform/paths.h"
#include "vault/vault.h"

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
        for (const QString& component : source.components) {
            vault.createFolder(component);
            changed();
            vault.enterFolder(vault.folderStorageNameOf(component));
        }
        const TSourceFiles files = listSourceFiles(source.path);
        run.skipUnreadable(files.unreadable);
        run.addFound(files.paths.size());
        QStringList paths;
        for (const QString& path : files.paths)
            if (isExistingFile(path))
                paths << path;
        run.importFiles(paths, false);
        for (qsizetype i = 0; i < source.components.size(); ++i)
            vault.leaveFolder();
        changed();
    }
    run.showSummary();
    return run.summary();
}
