/*
 * Carries out the stored-file commands of the list: open, export to a folder, export of a folder
 * entry, export as an encrypted archive, and dragging files out. The export commands run through
 * runWhenIdle and take a busy hold only after the user has answered every dialog. A drag copies
 * its files into a fresh edit folder only when the drop target asks for them. FDragFolders keeps
 * the folders of dropped drags until removeDragFolders, while the folder of a drag without a drop
 * is removed in dragEnded.
 */
#include "ui/fileCommands.h"

#include "app/session.h"
#include "app/workFolders.h"
#include "base/error.h"
#include "base/userInterface.h"
#include "ops/exportArchive.h"
#include "ops/exportFiles.h"
#include "platform/launcher.h"
#include "platform/paths.h"
#include "ui/busyState.h"
#include "ui/fileListView.h"
#include "ui/guarded.h"
#include "ui/storedFilesDrag.h"

#include <QDir>
#include <QDrag>
#include <QScopeGuard>

namespace {

// The message that ends an export: how many files went where.
QString exportedMessage(int count, const QString& destination) {
    // For example, 2 files to a destination ending in a delimiter give "2 Dateien exportiert
    // nach:" followed by that path without the delimiter, in native separators.
    const QString where = QDir::toNativeSeparators(withoutDelimiter(destination));
    return count == 1 ? QStringLiteral("1 Datei exportiert nach:\n%1").arg(where)
                      : QStringLiteral("%1 Dateien exportiert nach:\n%2").arg(count).arg(where);
}

} // namespace

TFileCommands::TFileCommands(TSession& session, TUserInterface& ui, TFileListView& list,
                             TOpenFiles& openFiles, TBusyState& busy, QObject* parent)
    : QObject(parent), FSession(session), FUi(ui), FList(list), FOpenFiles(openFiles), FBusy(busy) {
    setObjectName(QStringLiteral("fileCommands"));
}

TVault& TFileCommands::vault() {
    return FSession.vault();
}

OpenOutcome TFileCommands::openFile(const QString& caption) {
    const TBusyState::THold hold(FBusy);
    // The guard is declared after the hold, so the folder is rebuilt before the busy state ends,
    // also when opening throws.
    const auto showAnew = qScopeGuard([this] { emit folderChanged(); });
    // The work folder comes from the session's per-user choice and the vault root, and stays open
    // while the file is opened.
    const auto folder = openWorkFolder(FSession.workCopiesInPerUserFolder(), vault().root());
    return FOpenFiles.open(vault(), caption, *folder);
}

void TFileCommands::runSelected() {
    runWhenIdle(FUi, FBusy, [this] {
        // Several selected entries stop the run with a message; otherwise the current entry alone
        // decides what opens.
        if (FList.selectedCaptions().size() > 1) {
            FUi.showMessage(QStringLiteral("Bitte wählen Sie nur eine Datei aus!"));
            return;
        }
        if (const TListEntry* current = FList.currentEntry())
            openFile(current->caption);
    });
}

// Each selected caption is mapped to its storage name in the current folder and checked on disk; a
// single folder fails the whole selection, and an empty selection passes.
bool TFileCommands::selectionHasOnlyFiles() {
    for (const TListEntry& e : FList.selectedEntries())
        if (pathKind(vault().currentFolderPath() + vault().storageNameOf(e.caption)) ==
            PathKind::Folder)
            return false;
    return true;
}

std::optional<QStringList> TFileCommands::selectedFilesToExport() {
    if (!selectionHasOnlyFiles()) {
        FUi.showMessage(QStringLiteral("Es können nur Dateien exportiert werden!"));
        return std::nullopt;
    }
    return FList.selectedCaptions();
}

void TFileCommands::exportSelected() {
    runWhenIdle(FUi, FBusy, [this] {
        const auto names = selectedFilesToExport();
        if (!names)
            return;
        const auto chosen = FUi.chooseFolder(QStringLiteral("Exportieren"));
        // A cancelled or empty choice ends the command before any busy hold is taken.
        if (!chosen || chosen->isEmpty())
            return;
        // The destination ends in a delimiter so that file names can be appended to it directly.
        const QString destination = withDelimiter(QDir::fromNativeSeparators(*chosen));
        const TBusyState::THold hold(FBusy);
        const int exported = exportStoredFiles(vault(), *names, destination);
        // With nothing exported there is neither a message nor a file manager window.
        if (exported == 0)
            return;
        FUi.showMessage(exportedMessage(exported, destination));
        // The file manager is pointed at the first selected name inside the destination.
        platform::showInFileManager(destination + names->front());
    });
}

std::optional<QString> TFileCommands::askNewArchivePassword() {
    const QString caption = QStringLiteral("ExportFile");
    const QString prompt = QStringLiteral("Passwort für Archiv");
    // Repeats until both entries agree, with a message after each mismatch; cancelling either
    // prompt returns no password.
    for (;;) {
        const auto first = FUi.inputPassword(caption, prompt);
        if (!first)
            return std::nullopt;
        const auto second = FUi.inputPassword(caption, prompt);
        if (!second)
            return std::nullopt;
        if (*first == *second)
            return first;
        FUi.showMessage(QStringLiteral("Die Passwörter stimmen nicht überein."));
    }
}

void TFileCommands::exportSelectedAsArchive() {
    runWhenIdle(FUi, FBusy, [this] {
        const auto names = selectedFilesToExport();
        if (!names)
            return;
        const auto chosen =
            FUi.chooseFileToWrite(QStringLiteral("Exportieren als verschlüsseltes Dateiarchiv"));
        if (!chosen || chosen->isEmpty())
            return;
        const auto password = askNewArchivePassword();
        if (!password)
            return;
        // The path from archivePathFor is the one written, shown in the message and opened in the
        // file manager.
        const QString archive = archivePathFor(QDir::fromNativeSeparators(*chosen));
        const TBusyState::THold hold(FBusy);
        exportArchive(vault(), archiveItemsInCurrentFolder(vault(), *names), archive, *password,
                      FSession.workFolder());
        FUi.showMessage(QStringLiteral("Verschlüsseltes Dateiarchiv gespeichert:\n%1")
                            .arg(QDir::toNativeSeparators(archive)));
        platform::showInFileManager(archive);
    });
}

void TFileCommands::exportCurrentFolder() {
    runWhenIdle(FUi, FBusy, [this] {
        const auto chosen = FUi.chooseFolder(QStringLiteral("Ordner exportieren"));
        // The folder dialog comes first; without a current entry its answer is then discarded.
        const TListEntry* current = FList.currentEntry();
        if (!chosen || chosen->isEmpty() || !current)
            return;
        const TBusyState::THold hold(FBusy);
        const QString parent = withDelimiter(QDir::fromNativeSeparators(*chosen));
        const int exported = exportFolderFiles(vault(), current->caption, parent);
        // Zero exported files gives the empty-folder message instead of a count.
        FUi.showMessage(exported > 0 ? exportedMessage(exported, parent + current->caption)
                                     : QStringLiteral("Der Ordner enthält keine Dateien."));
    });
}

TStoredFilesMimeData* TFileCommands::dragData() {
    if (!selectionHasOnlyFiles())
        return nullptr;
    const QStringList names = FList.selectedCaptions();
    // An empty selection ends here, before any edit folder is created.
    if (names.isEmpty())
        return nullptr;
    // A folder of its own for each drag: names never meet those of another
    // drag or open, and what a drag left is known and removed.
    const auto workFolder = openPrivateFolder(FSession.perUserWorkFolder());
    // From here FDragFolders owns the edit folder; the raw pointer captured below stays valid
    // until that entry is removed.
    FDragFolders.push_back(std::make_unique<TEditFolder>(*workFolder, TEditFolder::Kind::Drag));
    TEditFolder* folder = FDragFolders.back().get();
    QStringList paths;
    for (const QString& name : names)
        paths << folder->copyFolderPath() + name;
    // The drop target asks for the files from within the drag, while other
    // events run: the files come from the folder the drag started in, and
    // an operation that holds the window then keeps them back.
    const TFolderPosition origin = vault().position();
    return new TStoredFilesMimeData(paths, [this, names, folder, origin] {
        runGuarded(FUi, [&] {
            // A request during another operation throws into runGuarded instead of exporting.
            if (FBusy.busy())
                throw EAppError(QStringLiteral(
                    "Die Dateien können erst nach dem laufenden Vorgang gezogen werden."));
            // The hold makes the export for the drop a busy operation for the rest of the window.
            const TBusyState::THold hold(FBusy);
            if (vault().position() != origin)
                throw EAppError(QStringLiteral("Der Ordner wurde während des Ziehens gewechselt."));
            exportStoredFilesInto(vault(), names, folder->copyFolder());
        });
    });
}

void TFileCommands::dragEnded(TStoredFilesMimeData* data, bool dropped) {
    // Files a target took away are its own now; what it left goes at exit.
    // Without a drop nothing of it is wanted.
    if (dropped || !data || data->paths().isEmpty())
        return;
    // The drag's folder is found by the prefix of the first path; only that one folder is removed,
    // and the loop returns right after the erase.
    for (auto it = FDragFolders.begin(); it != FDragFolders.end(); ++it)
        if (data->paths().front().startsWith((*it)->copyFolderPath())) {
            (*it)->remove();
            FDragFolders.erase(it);
            return;
        }
}

void TFileCommands::removeDragFolders() {
    for (const auto& folder : FDragFolders)
        folder->remove();
    FDragFolders.clear();
}

void TFileCommands::dragSelectedOut() {
    runWhenIdle(FUi, FBusy, [this] {
        // A second drag while one runs is ignored.
        if (FDragging)
            return;
        TStoredFilesMimeData* data = dragData();
        if (!data)
            return;
        FDragging = true;
        // The guard clears FDragging however the lambda is left.
        const auto notDragging = qScopeGuard([this] { FDragging = false; });
        // The QDrag gets this as its parent; moving is the only action offered and also the
        // default.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        // exec returns when the drag ends; IgnoreAction means no target took the drop.
        const Qt::DropAction result = drag->exec(Qt::MoveAction, Qt::MoveAction);
        dragEnded(data, result != Qt::IgnoreAction);
    });
}
