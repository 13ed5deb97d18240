// Every way into the vault: the import loop importFiles and the operations
// around it (file dialog, folder dialog, dropped items and folder trees, the
// command-line files after login). Works on the session's current vault
// folder and reports through its user interface.
//
// An error while storing a file ends the operation with EAppError after the
// end of the run has taken place (delete question, `files` emptied, controls
// enabled); a new name whose file could not be stored loses its lookup line
// again, and a replaced stored file stays as it was.
#pragma once

#include <QString>
#include <QStringList>

class TSession;

class TImporter {
public:
    explicit TImporter(TSession& session) : FSession(session) {}

    // Stores every path of session.files into the current vault folder, then
    // empties files. quiet: replace without asking, never offer to delete.
    void importFiles(bool quiet);

    // "Dateien importieren": multi-selection file dialog.
    void Button1Click();
    // "Ordner importieren": folder dialog, the tree rebuilt as vault folders.
    void Button2Click();
    // Files and folders dropped on the file list.
    void DropFileTargetDrop(const QStringList& paths);
    void importDroppedItems(const QStringList& paths);
    void importFolderTrees(const QString& parentPath, const QStringList& folders);
    // After a successful login: the command-line files into the current folder.
    void importPendingFiles();
    // An encrypted archive given by its path.
    void importArchive(const QString& path);

private:
    void showCount();
    TSession& FSession;
};

// Appends every sub-folder below folder to out: each folder's own children
// together, parents before children; hidden and system folders are skipped
// with everything below them.
void collectSubfolders(const QString& folder, QStringList& out);

// Clears out and fills it with the pieces of text between delimiters; a
// delimiter at the end gives a last empty piece, an empty text no piece.
void splitText(QChar delimiter, const QString& text, QStringList& out);
