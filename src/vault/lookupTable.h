// The "lookup" table of one vault folder: one line per child, storage name,
// "=", sealed name, in the order the entries were added. The first "=" of a
// line separates; a line without "=" has an empty storage and sealed name.
// Lines are kept as read, so a save writes back exactly what was loaded plus
// the changes.
//
// Entries: only a line whose storage name is exactly ten decimal digits is
// an entry. Every other line (a name like "../../x", a broken line) is kept
// and written back unchanged but is never an entry: no search finds it, no
// index reaches it, so its name never becomes a path.
//
// Changes: a table file is written only by a transaction (TTransaction,
// and update, addEntry and removeEntry built on it): it takes the folder's
// table lock, an exclusive lock on the file "lookup.lock" beside the table
// (a name no storage name's lock file can have; the file list never shows
// it; it exists only while the lock is held), reads the table again when
// the file changed since this object last read or wrote it, or when this
// object was changed outside a transaction, lets the caller change it and
// writes it back atomically, all before the lock goes. Changes made to the
// object outside a transaction (append, removeStorage, renameStorage,
// clear) never reach the file: the next transaction reads the file again.
// With a vault root, a transaction also holds the writer's share of the
// vault (TVaultWriterPass): none runs while the password is changed.
//
// Name searches answer with the first matching entry, as a scan in table
// order does. The first few searches after a load or a change are such
// scans; from then on indexes answer them, built once until the next
// change, so that one search in a large table costs no index and many
// searches cost one. Display names are unsealed once per table and key,
// not once per search. Searches build indexes: a table is used by one
// thread at a time.
#pragma once

#include "platform/fileLock.h"
#include "platform/rawFile.h"
#include "vault/vaultLayout.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class TLookupTable {
public:
    enum class LoadState {
        Missing,    // no file: an empty table
        Loaded,     // read in full
        Unreadable, // the file exists but could not be read: the table is empty
    };
    enum class EntryKind { File, Folder };

    TLookupTable();
    ~TLookupTable();
    TLookupTable(const TLookupTable&) = delete;
    TLookupTable& operator=(const TLookupTable&) = delete;

    // Empties the table and reads path when it exists as a file. Never raises.
    // A table that neither the file nor this object changed since it was read
    // or written is kept as it is, unsealed names included.
    LoadState load(const QString& path);
    LoadState loadState() const { return FState; }

    // The tables of one or more vault folders under their locks. The locks
    // are taken in the order of the folder paths, whatever order the caller
    // names them in, so that two transactions over the same two folders
    // never wait for each other; each folder is locked once. Every table is
    // brought in step with its file first (see above); one that exists but
    // cannot be read raises EAppError. write() puts a table's changes on
    // disk at once, atomically, so that a caller decides the order in which
    // its tables change (a move: the new line first, the old line last).
    // Tables changed and not written are read again at their next use.
    //
    // Leftovers: files that crashed writers left beside their targets are
    // removed from a transaction's folders (once per folder and object) by
    // one that may add lines (Swept, as addEntry and appendEntries do), while
    // the caller works. One that only removes or rewrites lines (Kept) does
    // not read the whole folder for them: they stay for the next transaction
    // that adds lines there, and the folder is not counted as swept.
    enum class Leftovers { Swept, Kept };
    class TTransaction {
    public:
        struct TPart {
            TLookupTable* table;
            QString folderPath; // ending in "/"
        };
        // vaultRoot: see TVaultWriterPass; "" for the password change itself
        // and for tables outside a vault.
        TTransaction(std::vector<TPart> parts, const QString& vaultRoot,
                     Leftovers leftovers = Leftovers::Swept);
        ~TTransaction();
        TTransaction(const TTransaction&) = delete;
        TTransaction& operator=(const TTransaction&) = delete;
        // Writes table whole and atomically when it changed since it was read.
        // Raises EAppError when it cannot be written, or would replace a file
        // that could not be read; the file is then as it was.
        void write(TLookupTable& table);

    private:
        const TPart& partOf(const TLookupTable& table) const;
        std::vector<TPart> FParts;
        std::shared_ptr<void> FPass;
        std::vector<std::unique_ptr<platform::TFileLock>> FLocks;
        // Removes leftovers of crashed writers while the caller works; ends
        // before the locks go.
        std::jthread FSweep;
    };

    // Adds an entry for sealed to the table of the vault folder folderPath
    // (ending in "/") and to its file, in a transaction:
    //  - the storage name is drawn with randomName until it is ten digits and
    //    neither an entry nor anything on disk in the folder has it;
    //  - the line is appended to the file as it is, after a CR LF when the
    //    file does not end with a line end; a file that cannot take an
    //    appended line byte for byte (UTF-16) is rewritten whole, atomically;
    //  - files that crashed writers left beside their targets in the folder
    //    are removed (once per folder and object);
    //  - for a Folder the folder is created under the lock as well, unless an
    //    entry with sealed already names a folder on disk: then nothing is
    //    added and the result is "".
    // Returns the new storage name. Raises EAppError when the table cannot be
    // read or written; the table and its file are then as they were.
    QString addEntry(const QString& folderPath, const QString& sealed,
                     const std::function<QString()>& randomName, EntryKind kind = EntryKind::File,
                     const QString& vaultRoot = {});
    // A storage name drawn with randomName until it is ten digits and
    // neither an entry of this table nor anything on disk in folderPath has
    // it. Raises EAppError when none is found.
    QString freeStorageName(const QString& folderPath,
                            const std::function<QString()>& randomName) const;
    // Runs change on the table of folderPath in a transaction and writes the
    // table back when change altered it. Raises like TTransaction::write.
    void update(const QString& folderPath, const std::function<void(TLookupTable&)>& change,
                const QString& vaultRoot = {}, Leftovers leftovers = Leftovers::Swept);
    // update() with removeStorage(storage), leftovers Kept; false when there
    // was no such entry.
    bool removeEntry(const QString& folderPath, const QString& storage,
                     const QString& vaultRoot = {});
    // One line storage + "=" + sealed for each pair of entries, appended to
    // the table of folderPath and to its file in one write in a
    // transaction: the lines of
    // files written and flushed beforehand, put in place right after. The
    // caller flushes the folder afterwards (platform::syncFolders).
    // A storage name that an entry of the table has meanwhile is first
    // replaced by claimAgain(storage), a free name for that file (entries
    // is updated). Leftovers of crashed writers
    // in the folder are removed as addEntry does. With nameTaken, an entry
    // whose sealed name a line of the table has already (another program
    // made the name meanwhile) is first handed to nameTaken(index), under
    // the lock; when it answers true the caller has dealt with it otherwise:
    // it gets no line and its storage name in entries becomes "". Raises
    // EAppError when the table cannot be read or written; the table and its
    // file are then as they were.
    void appendEntries(const QString& folderPath, std::vector<std::pair<QString, QString>>& entries,
                       const std::function<QString(const QString&)>& claimAgain,
                       const QString& vaultRoot = {},
                       const std::function<bool(std::size_t)>& nameTaken = {});

    // Changes of this object only; inside a transaction they go to the file
    // with its write().
    void clear();
    // Entries: lines whose storage name is ten digits.
    qsizetype count() const { return qsizetype(FEntries.size()); }
    bool isEmpty() const { return FEntries.empty(); }
    // Every line as read and changed, entries or not.
    QStringList lines() const;
    qsizetype lineCount() const { return qsizetype(FLines.size()); }
    QString lineAt(qsizetype i) const { return FLines[std::size_t(i)].toString(); }
    QString storageNameAt(qsizetype i) const { return FEntries[std::size_t(i)].storage.toString(); }
    QString sealedNameAt(qsizetype i) const { return FEntries[std::size_t(i)].sealed.toString(); }

    // Appends the line storage + "=" + sealed (an entry when storage is ten digits).
    void append(const QString& storage, const QString& sealed);
    // Removes the first entry with this storage name; false when there is none.
    bool removeStorage(const QString& storage);
    // Gives the first entry with this storage name a new sealed name in place.
    bool renameStorage(const QString& storage, const QString& sealed);
    // Gives the first entry with the storage name from the storage name to,
    // in place: its line keeps its place and its sealed name. False when
    // there is no such entry.
    bool moveStorage(const QString& from, const QString& to);

    // Exchanges what this table and other hold, read or changed, with where
    // each was read from; the folders whose leftovers were removed stay
    // with each object. Lets a holder of several tables keep the one it
    // left and take it up again without reading it anew.
    void swapContent(TLookupTable& other);
    // The table file this table was last read from or written to; "" before.
    const QString& diskPath() const { return FDiskPath; }

    bool storageNameExists(const QString& storage) const;
    bool sealedNameExists(const QString& sealed) const;
    // Index of the first entry from index from on whose sealed name is
    // exactly sealed, or -1: a scan that copies no name.
    qsizetype nextWithSealed(const QString& sealed, qsizetype from) const;
    // Storage name of the first entry with exactly this sealed name, or "".
    QString storageNameForSealed(const QString& sealed) const;
    // Storage name of the first entry whose sealed name unseals under key to
    // exactly this display name, or "": found by the name's sealed text
    // (sealing is deterministic), without unsealing any line.
    QString storageNameOf(const QString& displayName, const QByteArray& key) const;
    // Sealed name of the first entry with this storage name; "" when none.
    QString sealedNameOf(const QString& storage) const;
    // Searches by name (sealedNameOf, indexOfStorage, storageNameForSealed)
    // may then run on several threads at once until the table changes: the
    // indexes they would build on the way are built now.
    void prepareSharedSearches() const;
    // Index of the first entry with this storage name, or -1.
    qsizetype indexOfStorage(const QString& storage) const;
    // The unsealed display name of entry i under key ("" when it does not
    // unseal): unsealed alone, or taken from unsealAll's names.
    QString displayNameAt(qsizetype i, const QByteArray& key) const;
    // Unseals every entry under key at once (on several threads for large
    // tables), for a caller that goes on to ask for all of them.
    void unsealAll(const QByteArray& key) const;

private:
    // Lines and names are views into the text read (FText) and into the
    // lines added or changed since (FAdded); neither changes while a view
    // into it lives, so the views stay valid until the next read or until
    // the lines are gathered into one text anew (compactText).
    struct Entry {
        QStringView storage, sealed;
        qsizetype line; // index in FLines
    };
    static bool split(QStringView line, QStringView* storage, QStringView* sealed);
    // Keeps text as a line of its own and gives the view of it.
    QStringView keepLine(QString text);
    // Counts the text of a line that no view reaches any more; once that is
    // most of what the table holds, gathers the lines into one text.
    void dropLineText(qsizetype size);
    void compactText();
    void readFromDisk(const QString& path);
    void rebuildEntries();
    // Forgets the indexes and the unsealed names after a change of entries.
    void dropIndexes();
    void buildIndexes() const;
    // Drops every line, entry and index (the table is then empty).
    void dropContent();
    // Index of the first entry whose storage (or sealed) name is name, or -1.
    qsizetype firstWithStorage(const QString& name) const;
    qsizetype firstWithSealed(const QString& name) const;
    // True when the indexes answer the next search; counts a scan otherwise.
    bool searchByIndex() const;
    void ensureUnsealed(const QByteArray& key) const;

    // Brings the table in step with its file; called under the table lock.
    void refreshUnderLock(const QString& path);
    void refuseIfUnread(const QString& path) const;
    // Writes the whole table, or appends its last line; in a transaction.
    void writeWholeLocked(const QString& path);
    // count: how many lines at the end are new.
    void appendLastLineLocked(const QString& path, qsizetype count = 1);
    // Creates the table file at path with all lines, which are new; false
    // when there is a file or link at path already.
    bool createWithLinesLocked(const QString& path);
    // True the first time for folderPath: its leftovers are to be removed.
    bool firstSweepOf(const QString& folderPath);

    // What the file at FDiskPath looked like when this table last read or
    // wrote it, so that a load or a change can tell whether it is in step.
    void rememberDisk(const QString& path, const platform::TFileStamp& stamp);
    bool diskInStep(const QString& path) const;

    QString FText;
    std::vector<QString> FAdded;
    // Characters held in FText and FAdded, and how many of them belong to
    // lines removed or replaced since.
    qsizetype FHeldChars = 0;
    qsizetype FDroppedChars = 0;
    std::vector<QStringView> FLines;
    std::vector<Entry> FEntries;
    LoadState FState = LoadState::Missing;
    QString FDiskPath;
    platform::TFileStamp FDiskStamp;
    bool FDirty = false; // changed in memory since the last read or write
    QSet<QString> FSweptFolders;

    // Built at the first search that follows enough scans; dropped at a
    // change other than an append.
    mutable bool FIndexed = false;
    mutable int FScans = 0;
    // Keyed by the number the ten digits make (see storageKey).
    mutable QHash<quint64, qsizetype> FFirstByStorage;
    mutable QHash<QStringView, qsizetype> FFirstBySealed;

    // Built lazily per key.
    mutable QByteArray FUnsealKey;
    mutable bool FUnsealed = false;
    mutable std::vector<QString> FDisplay;
    mutable QHash<QString, qsizetype> FFirstByDisplay;
};
