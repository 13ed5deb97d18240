/*
 * Sorts the paths the user gives into archives, plain files and folders through sourceKind, and
 * hands each kind to its import: archives go to importArchive, and files and folder trees go to
 * one TTreeImport. That object's single TImportRun counts, stores and remembers skips for the
 * whole operation. Each entry point builds its own TTreeImport, so the vault goes back to its
 * starting folder when that object is destroyed. Each returns the run's summary, but the end
 * message differs by entry point: the full summary, or only the skipped list.
 */
#include "ops/importSources.h"

#include "ops/importArchive.h"
#include "ops/importTree.h"
#include "platform/paths.h"

#include <QScopeGuard>

SourceKind sourceKind(const QString& path) {
    // A plain substring test, made before the file system is asked, so "a.trx.txt" or a folder
    // named "x.trx" also counts as an archive.
    if (path.contains(QStringLiteral(".trx")))
        return SourceKind::Archive;
    switch (pathKind(path)) {
    case PathKind::File:
        return SourceKind::File;
    case PathKind::Folder:
        return SourceKind::Folder;
    case PathKind::Nothing:
        break;
    }
    return SourceKind::Nothing;
}

TImportSummary importDroppedItems(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                  bool offerToDeleteOriginals) {
    TTreeImport import(vault, ui, offerToDeleteOriginals);
    // The guard is declared after import, so it runs before import's destructor moves the vault
    // back. It shows the summary on every exit, including the archive return and an exception from
    // a run, after the return value has been taken.
    const auto summary = qScopeGuard([&] { import.run().showSummary(); });

    QStringList plainFiles, folders;
    for (const QString& path : paths) {
        switch (sourceKind(path)) {
        case SourceKind::Archive:
            // An archive ends the whole operation: files and folders gathered before it and paths
            // after it are not imported, and the summary then holds only what the run counted,
            // which is nothing yet.
            importArchive(vault, ui, path, offerToDeleteOriginals);
            return import.run().summary();
        case SourceKind::File:
            plainFiles.append(path);
            break;
        case SourceKind::Folder:
            folders.append(withoutDelimiter(path));
            break;
        case SourceKind::Nothing:
            break;
        }
    }
    // Loose files go first in one asking run. Folders follow under Replace, so their runs are
    // quiet and their files go in place in shared batches.
    if (!plainFiles.isEmpty())
        import.importFiles(plainFiles, {ExistingName::Ask});
    // The finish() after the last tree puts the last quiet batch in place before the summary reads
    // the counts.
    for (const QString& folder : folders)
        import.importTree(folder, {ExistingName::Replace});
    import.finish();
    return import.run().summary();
}

// Archives are imported as they come, so here an archive does not stop the other paths. With no
// other paths the result is an empty summary and no count is shown.
TImportSummary importChosenFiles(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                 bool offerToDeleteOriginals) {
    QStringList items;
    for (const QString& path : paths) {
        if (sourceKind(path) == SourceKind::Archive)
            importArchive(vault, ui, path, offerToDeleteOriginals);
        else
            items.append(path);
    }
    if (items.isEmpty())
        return {};
    return importDroppedItems(vault, ui, items, offerToDeleteOriginals);
}

TImportSummary importFolder(TVault& vault, TUserInterface& ui, const QString& folder,
                            bool offerToDeleteOriginals,
                            const std::function<void()>& folderChanged) {
    TTreeImport import(vault, ui, offerToDeleteOriginals, folderChanged);
    // No finish() is needed: Ask runs are not quiet and place their own files before returning.
    // showSummary is reached only when no error was raised.
    if (!folder.isEmpty()) // something chosen
        import.importTree(folder, {ExistingName::Ask});
    import.run().showSummary();
    return import.run().summary();
}

TImportSummary importQueuedFiles(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                 bool offerToDeleteOriginals) {
    // An archive among them (a ".trx" opened from the file manager) is
    // imported as an archive, the rest in one run.
    QStringList files;
    for (const QString& path : paths) {
        switch (sourceKind(path)) {
        case SourceKind::Archive:
            importArchive(vault, ui, path, offerToDeleteOriginals);
            break;
        case SourceKind::File:
            files << path;
            break;
        case SourceKind::Folder:
        case SourceKind::Nothing:
            break;
        }
    }
    // Only the skipped list is reported, not the count; folders and nothing-paths were dropped
    // above.
    TTreeImport import(vault, ui, offerToDeleteOriginals);
    import.importFiles(files, {ExistingName::Ask});
    import.run().reportSkipped();
    return import.run().summary();
}
