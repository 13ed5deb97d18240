/*
 * Imports a mixed list of dropped or chosen paths. importDroppedItems sorts the paths into plain
 * files and folders, stores the files in one run that may ask questions, then rebuilds each folder
 * tree below the starting vault folder with its files stored quietly. A Finish guard moves the
 * vault back to its starting folder and shows the summary on every way out. An archive path is
 * handed to importArchive and ends the operation, while importChosenFiles imports every archive
 * first and passes on the rest.
 */
#include "ops/importDropped.h"

#include "ops/importArchive.h"
#include "ops/sourceTree.h"
#include "platform/paths.h"
#include "vault/entryName.h"
#include "vault/vault.h"

#include <algorithm>

#include <QSet>

namespace {

// The folder trees below roots, each rebuilt as vault folders below the
// folder at start, their files stored quietly.
void importFolderTrees(TVault& vault, TImportRun& run, const QStringList& roots) {
    const TFolderPosition start = vault.position();
    // With storeAtFinish set, each folder's quiet run only writes its files, and putting them in
    // place is left to later runs and finish.
    run.storeAtFinish();
    // Holds component lists, counted from start, of folders made in this call. For sources a/b and
    // a/c, "a" is created once and only entered the second time.
    QSet<QStringList> created;
    for (const QString& root : roots) {
        for (const TSourceFolder& folder : sourceFolderTree(root)) {
            // A folder whose name cannot be a display name is left with all below it.
            if (const auto bad = std::find_if(folder.components.begin(), folder.components.end(),
                                              isDotsAndBlanksOnly);
                bad != folder.components.end()) {
                // Only the folder whose own name is bad is reported; folders below it are passed
                // over without a note.
                if (bad + 1 == folder.components.end())
                    run.skip(folder.path, kForbiddenNameMessage);
                continue;
            }
            // Each folder is reached from start through its full component list, so the order of
            // sourceFolderTree's folders does not matter.
            vault.moveTo(start);
            for (qsizetype i = 0; i < folder.components.size(); ++i) {
                const QString& component = folder.components[i];
                const QStringList here = folder.components.mid(0, i + 1);
                if (!created.contains(here)) {
                    created.insert(here);
                    vault.createFolder(component);
                }
                vault.enterFolder(vault.folderStorageNameOf(component));
                vault.loadLookup();
            }
            const TSourceFiles files = listSourceFiles(folder.path);
            run.skipUnreadable(files.unreadable);
            run.addFound(files.paths.size());
            run.importFiles(files.paths, true);
        }
    }
}

} // namespace

TImportSummary importDroppedItems(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                  bool offerToDeleteOriginals) {
    TImportRun run(vault, ui, offerToDeleteOriginals);
    const TFolderPosition start = vault.position();
    // Its destructor does the work, so a return, the archive hand-off and an exception all restore
    // the start folder and show the summary.
    struct Finish {
        TVault& vault;
        const TFolderPosition& start;
        TImportRun& run;
        ~Finish() {
            vault.moveTo(start);
            run.showSummary();
        }
    } finish{vault, start, run};

    QStringList plainFiles, folders;
    for (const QString& path : paths) {
        if (isArchivePath(path)) {
            // The first archive ends the operation: plain files gathered before it and paths after
            // it are not imported.
            importArchive(vault, ui, path, offerToDeleteOriginals);
            return run.summary();
        }
        switch (pathKind(path)) {
        case PathKind::File:
            plainFiles.append(path);
            break;
        case PathKind::Folder:
            folders.append(withoutDelimiter(path));
            break;
        case PathKind::Nothing:
            break;
        }
    }
    if (!plainFiles.isEmpty()) {
        run.addFound(plainFiles.size());
        run.importFiles(plainFiles, false);
    }
    importFolderTrees(vault, run, folders);
    // Stores whatever the quiet folder runs left in the batch.
    run.finish();
    return run.summary();
}

TImportSummary importChosenFiles(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                 bool offerToDeleteOriginals) {
    QStringList items;
    for (const QString& path : paths) {
        if (isArchivePath(path))
            importArchive(vault, ui, path, offerToDeleteOriginals);
        else
            items.append(path);
    }
    // When only archives were chosen, no run is made and an empty summary is returned.
    if (items.isEmpty())
        return {};
    return importDroppedItems(vault, ui, items, offerToDeleteOriginals);
}
