/*
 * Implements the import operations on a TSession. Each entry point resets some of the session's
 * state, fills session.files and calls importFiles, which stores every listed file into the
 * vault's current folder and asks about existing names unless quiet or after All. The session
 * carries what lasts between runs: files, bReplace, bCancel, i_ImportedFilesCount and the delete
 * setting; a bCancel set in one run makes later runs return at once until an entry point clears
 * it. Folder trees become vault folders by entering each one and running one run per folder.
 * Archives are only reported to the user.
 */
#include "ops/importer.h"

#include "app/session.h"
#include "base/error.h"
#include "base/userInterface.h"
#include "crypto/vaultFile.h"
#include "platform/paths.h"
#include "platform/rawFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const QString kImportCaption = QStringLiteral("Verschlüsseln und Kopieren ");

QString containingFolder(const QString& path) {
    // The delimiter is dropped first so a folder path yields its parent rather than itself; the
    // result gets a delimiter back.
    return withDelimiter(QFileInfo(withoutDelimiter(path)).absolutePath());
}

QStringList nonEmptyPieces(const QString& text) {
    QStringList pieces;
    splitText(QLatin1Char('/'), text, pieces);
    // Leading, trailing and doubled slashes give empty pieces that are removed, so "/a//b/" gives
    // {a, b}.
    pieces.removeAll(QString());
    return pieces;
}

// Storage name of the first line with this sealed name that is not a folder
// on disk; "" when every such line is a folder.
QString storedFileForSealed(const TLookupTable& table, const QString& folder,
                            const QString& sealed) {
    for (qsizetype i = 0; i < table.count(); ++i)
        if (table.sealedNameAt(i) == sealed && !QFileInfo(folder + table.storageNameAt(i)).isDir())
            return table.storageNameAt(i);
    return {};
}

} // namespace

void splitText(QChar delimiter, const QString& text, QStringList& out) {
    out.clear();
    // Without this check, split would turn "" into one empty piece.
    if (text.isEmpty())
        return;
    out = text.split(delimiter, Qt::KeepEmptyParts);
}

// All children of folder are appended before any grandchild, then each child's subtree follows, so
// a with children b and c, and b/d, gives b, c, d.
void collectSubfolders(const QString& folder, QStringList& out) {
    QStringList found;
    listSubfolders(folder, found); // plain folders only: no hidden ones, no links
    out.append(found);
    for (const QString& sub : found)
        collectSubfolders(sub, out);
}

void TImporter::importFiles(bool quiet) {
    TSession& s = FSession;
    TVault& vault = s.vault;
    TUserInterface* ui = s.ui();
    // After a Cancel in the same operation, this run does nothing: onImportBusy is not called and
    // files is not cleared.
    if (s.bCancel)
        return;

    if (s.onImportBusy)
        s.onImportBusy(true);
    QStringList stored; // sources this run stored or replaced
    // Runs on both the normal and the error path, so files is emptied and the busy state ended
    // even when a store fails. The delete question then covers the files stored before the error,
    // or before a Cancel.
    auto endOfRun = [&] {
        if (s.cbFileDelete && !quiet &&
            ui->ask(QStringLiteral("Original Datei(en) löschen?"),
                    {TUserInterface::Button::Yes, TUserInterface::Button::Cancel}) ==
                TUserInterface::Button::Yes)
            for (const QString& path : stored)
                QFile::remove(path); // a failure to delete is ignored
        s.files.clear();
        if (s.onImportBusy)
            s.onImportBusy(false);
    };

    try {
        const QString destination = vault.currentFolderPath();
        // Loaded so the existence checks below see the current folder's table.
        vault.loadLookup();
        // n covers all listed paths: with 4 paths, the third shows roundedPercent(3, 4). A path
        // that was passed over shows no progress of its own.
        const qsizetype n = s.files.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QString path = s.files[i];
            // Opened first: a path that names no file (any more) is skipped, and
            // the file stays held while its line and its vault file are written.
            const auto source = platform::openPlainFile(path);
            if (!source)
                continue;
            const QString name = QFileInfo(path).fileName();
            const QString sealed = vault.sealName(name);
            // The stored file of this name; a folder of the same name does not
            // count (a file cannot be written over a folder: it gets a line of
            // its own beside the folder's).
            QString existing = vault.storageNameForSealed(sealed);
            if (!existing.isEmpty() && QFileInfo(destination + existing).isDir())
                existing = storedFileForSealed(vault.lookup, destination, sealed);
            if (existing.isEmpty()) {
                // A new name: its line goes on disk before the file is written,
                // and goes again when the file could not be stored.
                const QString storage = vault.addEntry(sealed);
                try {
                    vault.encryptFileToVault(*source, destination + storage, kImportCaption);
                } catch (...) {
                    // Only EAppError from removeEntry is swallowed; the throw below then rethrows
                    // the store error.
                    try {
                        vault.removeEntry(storage);
                    } catch (const EAppError&) {
                        // The first error is the one to report.
                    }
                    throw;
                }
            } else {
                // Asked only when neither All was chosen earlier in the operation nor the run is
                // quiet.
                if (!s.bReplace && !quiet) {
                    const auto answer = ui->ask(
                        name + QStringLiteral(": Diese Datei im Sicherungscontainer ersetzen?"),
                        {TUserInterface::Button::Yes, TUserInterface::Button::Cancel,
                         TUserInterface::Button::All});
                    // All holds for the rest of the operation through the session flag, and this
                    // file is replaced too.
                    if (answer == TUserInterface::Button::All)
                        s.bReplace = true;
                    else if (answer != TUserInterface::Button::Yes) {
                        // Any answer other than Yes or All stops this run and, through bCancel,
                        // later runs. Files stored before it stay stored and can still be offered
                        // for deletion.
                        s.bCancel = true;
                        break;
                    }
                }
                // Replaced under its old storage name; the table is unchanged.
                vault.encryptFileToVault(*source, destination + existing, kImportCaption);
            }
            stored.append(path);
            const int percent = roundedPercent(i + 1, n);
            ui->progressAll(percent,
                            QStringLiteral("Fortschritt: ") + QString::number(percent) + '%');
            // Lets the window repaint and react to input between files of a long import.
            ui->processEvents();
        }
    } catch (...) {
        endOfRun();
        throw;
    }
    endOfRun();
}

void TImporter::Button1Click() {
    TSession& s = FSession;
    // Cleared so no leftover paths join the first run. Each archive is handled at once; the other
    // paths go together to importDroppedItems.
    s.files.clear();
    s.bReplace = false;
    s.bCancel = false;
    QStringList dropped;
    for (const QString& path : s.ui()->chooseFiles(QStringLiteral("Dateien importieren"))) {
        if (path.contains(QStringLiteral(".trx")))
            importArchive(path);
        else
            dropped.append(path);
    }
    if (!dropped.isEmpty())
        importDroppedItems(dropped);
}

void TImporter::DropFileTargetDrop(const QStringList& paths) {
    // Only the flags are reset here; importDroppedItems resets the count.
    FSession.bReplace = false;
    FSession.bCancel = false;
    importDroppedItems(paths);
}

void TImporter::importDroppedItems(const QStringList& paths) {
    TSession& s = FSession;
    s.i_ImportedFilesCount = 0;
    s.vault.saveFolderPosition();
    // The guard restores the saved position and shows the count on every exit, including the
    // archive return and errors.
    struct Finish {
        TImporter& importer;
        ~Finish() {
            importer.FSession.vault.restoreFolderPosition();
            importer.showCount();
        }
    } finish{*this};

    QStringList plainFiles, folders;
    QString parentPath;
    for (const QString& path : paths) {
        if (path.contains(QStringLiteral(".trx"))) {
            importArchive(path);
            return;
        }
        switch (pathKind(path)) {
        case PathKind::File:
            plainFiles.append(path);
            // parentPath is overwritten for each file or folder, so it ends as the containing
            // folder of the last one, and every folder tree is made relative to it.
            parentPath = containingFolder(path);
            break;
        case PathKind::Folder:
            folders.append(withoutDelimiter(path));
            parentPath = containingFolder(path);
            // The folder is listed before its subfolders, so its vault folder exists before theirs
            // are entered.
            collectSubfolders(withoutDelimiter(path), folders);
            break;
        default:
            break;
        }
    }
    if (!plainFiles.isEmpty()) {
        s.files.append(plainFiles);
        s.i_ImportedFilesCount += int(plainFiles.size());
        importFiles(false);
    }
    // Called even with no folders; the file list and table are then rebuilt for the folder at
    // start.
    importFolderTrees(parentPath, folders);
    if (s.vault.rebuildFileList)
        s.vault.rebuildFileList();
    s.vault.loadLookup();
}

void TImporter::importFolderTrees(const QString& parentPath, const QStringList& folders) {
    TSession& s = FSession;
    TVault& vault = s.vault;
    vault.saveFolderPosition();
    struct Restore {
        TVault& vault;
        ~Restore() { vault.restoreFolderPosition(); }
    } restore{vault};

    QSet<QString> created;
    for (const QString& folder : folders) {
        // Each folder starts again from the saved position at the start of the operation.
        vault.restoreFolderPosition(); // back to where the operation started
        QString relative = withoutDelimiter(folder);
        // The parent is removed wherever it occurs, ignoring case: parent "C:/x/" and folder
        // "C:/x/a/b" give "a/b", whose pieces are entered in turn.
        if (!parentPath.isEmpty())
            relative.replace(parentPath, QString(), Qt::CaseInsensitive);
        QString real = parentPath;
        for (const QString& component : nonEmptyPieces(relative)) {
            real = withDelimiter(real) + component + QLatin1Char('/');
            // created is keyed by the disk path, so each vault folder is created once per
            // operation and later folders below it only enter it.
            if (!created.contains(real)) {
                created.insert(real);
                vault.createFolder(component, false);
            }
            vault.enterFolder(vault.folderStorageNameOf(component));
            vault.loadLookup();
        }
        TStringList names;
        listFolderFiles(real, names);
        s.files.clear();
        for (const QString& name : names)
            s.files.append(real + name);
        s.i_ImportedFilesCount += int(names.size());
        // Quiet: a tree's files replace stored names without asking, and no deletion is offered.
        importFiles(true);
    }
}

void TImporter::Button2Click() {
    TSession& s = FSession;
    TVault& vault = s.vault;
    s.i_ImportedFilesCount = 0;
    s.bReplace = false;
    s.bCancel = false;
    const auto chosen = s.ui()->chooseFolder(QStringLiteral("Ordner importieren"));
    if (chosen && !chosen->isEmpty()) {
        // Forward slashes and a trailing delimiter make root equal to base, so the replace below
        // turns root itself into an empty relative path.
        const QString root = withDelimiter(QDir::fromNativeSeparators(*chosen));
        QStringList folderList{root};
        collectSubfolders(withoutDelimiter(root), folderList);
        const QString base = folderList.front();
        const QString rootName = QFileInfo(withoutDelimiter(root)).fileName();
        // For folder R/a/b the components are {a, b}: R, a and b are entered, the files run with
        // asking, and leaveFolder is called three times.
        for (const QString& folder : folderList) {
            QString relative = withDelimiter(folder);
            relative.replace(base, QString(), Qt::CaseInsensitive);
            const QStringList components = nonEmptyPieces(relative);
            QString real = root;
            vault.createFolder(rootName, true);
            vault.enterFolder(vault.folderStorageNameOf(rootName));
            for (const QString& component : components) {
                vault.createFolder(component, true);
                vault.enterFolder(vault.folderStorageNameOf(component));
                real += component + QLatin1Char('/');
            }
            TStringList names;
            listFolderFiles(real, names);
            // The count adds every listed name, but only existing files go into the run.
            s.i_ImportedFilesCount += int(names.size());
            s.files.clear();
            for (const QString& name : names)
                if (isExistingFile(real + name))
                    s.files.append(real + name);
            importFiles(false);
            // One leave per component plus one for the root folder.
            for (qsizetype i = 0; i <= components.size(); ++i)
                vault.leaveFolder();
            if (vault.rebuildFileList)
                vault.rebuildFileList();
        }
    }
    // Shown even when nothing was chosen, with the count 0.
    showCount();
}

void TImporter::importPendingFiles() {
    TSession& s = FSession;
    // Runs only when files were queued; the flags are reset but not the count, and no count is
    // shown.
    if (s.files.isEmpty())
        return;
    s.bReplace = false;
    s.bCancel = false;
    importFiles(false);
    if (s.vault.rebuildFileList)
        s.vault.rebuildFileList();
}

void TImporter::importArchive(const QString& path) {
    FSession.ui()->showMessage(
        QStringLiteral("Verschlüsselte Dateiarchive können in dieser Version noch nicht "
                       "importiert werden:\n%1")
            .arg(QDir::toNativeSeparators(path)));
}

void TImporter::showCount() {
    // Progress is set to 100 and the message carries the count this operation gathered.
    FSession.ui()->progressAll(100, QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: ") +
                                        QString::number(FSession.i_ImportedFilesCount));
}
