// The loop that stores plain files into the vault: every way in (chosen
// files, dropped items, a chosen folder, the files named at start, an
// archive's entries, the command line: ops/importTree.h) stores its files
// through TImportRun::importFiles. The run owns the state that holds from
// one folder of an operation to the next: "replace all", "cancel", the
// count of files found, and the entries it had to skip.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TStoreBatch;
class TVault;
class TUserInterface;

// What an import operation did, as its caller reports it.
struct TImportSummary {
    int found = 0;       // files found in what was given
    int stored = 0;      // files stored or replaced
    QStringList skipped; // sources that could not be imported, each with its reason
};

class TImportRun {
public:
    // offerToDeleteOriginals: the "filedelete" setting; a run that is not
    // quiet then ends by asking whether to delete the files it stored.
    TImportRun(TVault& vault, TUserInterface& ui, bool offerToDeleteOriginals);
    // Stores what finish() was not called for, ignoring errors.
    ~TImportRun();
    TImportRun(const TImportRun&) = delete;
    TImportRun& operator=(const TImportRun&) = delete;

    // Stores every path of paths into the vault's current folder, in order.
    // A new name gets a vault file and a table line, written only once its
    // file is in place; an existing name is replaced after the question "… ersetzen?"
    // (Yes, Cancel, All), without it when quiet or after All. Cancel ends
    // this run and makes every later run of the operation do nothing.
    // A path that names nothing (any more) or a folder is passed over
    // silently; anything else that is not a regular file, a name that
    // cannot be read back from the file system and a name
    // of dots and blanks only are skipped and remembered. The run holds
    // the writer's share of the vault (no password change meanwhile).
    // Progress goes to progressAll per file. At the end, also after an
    // error, a run that is not quiet asks "Original Datei(en) löschen?" when
    // offered and deletes on Yes the originals it stored.
    // Files are written in batches (TStoreBatch): several small files at
    // once, one flush per batch, the lines of a batch's new names appended
    // in one table change. Every run has its files in place when it
    // returns, unless storeAtFinish() was called: then the files of quiet
    // runs are written before they return and put in place with the
    // batch, at the latest by finish(); a full batch of theirs is put in
    // place while the next one is gathered and written.
    // Raises EAppError when a file cannot be stored: a new name then gets no
    // line, a replaced stored file stays as it was, the files before it are
    // stored and the files after it stay unstored.
    void importFiles(const QStringList& paths, bool quiet);

    // For an operation of many quiet runs (a folder tree): their files go
    // in place together, in batches that span folders, the last one at
    // finish(), which the operation then calls at its end.
    void storeAtFinish() { FStoreAtFinish = true; }
    // Puts in place the files of quiet runs that are not yet. Raises
    // EAppError as importFiles does.
    void finish();

    bool cancelled() const { return FCancel; }
    // The number of files an operation found, as its end shows it; callers
    // add what they found before each run.
    int found() const { return FFound; }
    void addFound(qsizetype count) { FFound += int(count); }
    // The number of files stored or replaced so far.
    int stored() const { return FStored; }
    // Remembers paths as entries whose names cannot be read back.
    void skipUnreadable(const QStringList& paths);
    // Remembers path as skipped for reason.
    void skip(const QString& path, const QString& reason);
    // Sources that could not be imported, with the reason, one per entry.
    const QStringList& skipped() const { return FSkipped; }
    TImportSummary summary() const { return {FFound, FStored, FSkipped}; }

    // The end of an operation: "Datei(en) hinzugefügt - Anzahl der Dateien: "
    // with found() on progressAll at 100, and one message naming the
    // skipped entries when there are any.
    void showSummary() const;
    // Only the message naming the skipped entries, when there are any.
    void reportSkipped() const;

private:
    void writeBatch();
    // Writes and puts in place what the batch holds; adds the sources
    // stored. inBackground: put in place on a thread of its own, while this
    // one goes on (see TStoreBatch::startStore).
    void storeBatch(QStringList* storedSources, bool inBackground = false);
    // Waits for the batch being put in place in the background; adds the
    // sources stored. When it failed, the files gathered since stay
    // unstored and its error is raised.
    void awaitStoring(QStringList* storedSources);

    TVault& FVault;
    TUserInterface& FUi;
    bool FOfferToDelete;
    bool FReplaceAll = false;
    bool FCancel = false;
    bool FStoreAtFinish = false;
    int FFound = 0;
    int FStored = 0;
    QStringList FSkipped;
    // The writer's share for a batch being put in place in the background.
    std::shared_ptr<void> FStoringPass;
    std::unique_ptr<TStoreBatch> FBatch; // after FStoringPass: ends its store first
    std::vector<int> FPercents;          // progressAll after each file of the batch
};
