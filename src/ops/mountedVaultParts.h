// What the files of TMountedVault share: the state of its open and new
// files, and the look-up of a name's entry. Only those files include it.
#pragma once

#include "ops/mountedVault.h"
#include "ops/storeJournal.h"
#include "ops/writeBuffer.h"
#include "persist/atomicFile.h"
#include "vault/lookupTable.h"
#include "vault/passwordChangeLock.h"
#include "vault/vaultFileReader.h"

#include <exception>
#include <future>
#include <memory>

// The table of a vault folder other than the vault's current one, as last
// read (read again when its file changed).
struct TMountedVault::Folder {
    TLookupTable table;
};

// A stored file open for writing through one or more handles, or a new
// file until it has its line.
struct TMountedVault::Writer {
    QString vaultPath;
    std::unique_ptr<TWriteBuffer> buffer;
    bool loaded = false;  // the buffer holds the content
    bool dirty = false;   // changed since the last write-back
    bool deleted = false; // removed or replaced meanwhile: never written back
    bool locked = false;  // we hold its lock file
    qint64 lastWriteMs = 0;
    int handles = 0;
    // A new file without a line yet: where it is to go.
    bool pending = false;
    bool queued = false;  // closed, its vault file written: waits for its group
    bool inBatch = false; // its group is on its way (TMountedVault::Batch)
    TFolderPosition position;
    QString folderPath, name;
};

// A closed new file that waits for its group: its vault file is written
// when the group goes in (or was sealed while the file was written).
struct TMountedVault::Queued {
    std::shared_ptr<Writer> writer;
    std::unique_ptr<TAtomicOutput> output; // once written
    QString target;                        // the vault path it is to get
    QByteArray plain;                      // its content while its group is placed
};

// A group of closed new files on its way in: placed beside the caller's
// work (placeBatch), then finished under its serialisation (finishBatch).
// Only the placing touches the outputs and the journal until it is done.
struct TMountedVault::Batch {
    std::vector<Queued> files;
    std::vector<bool> placed; // per file: its vault file is under its target
    QStringList folders;
    QString root;
    QByteArray key;
    std::vector<TJournalEntry> journalEntries;
    std::unique_ptr<TVaultWriterPass> pass;
    std::unique_ptr<TStoreJournal> journal;
    // Last: its end waits for the placing, before what it works on goes.
    std::future<void> placing;
};

// An open descriptor: a reader, or the writer it shares with the others.
struct TMountedVault::Handle {
    QString vaultPath;
    std::shared_ptr<Writer> writer; // set for handles open for writing
    std::unique_ptr<TVaultFileReader> reader;
};

namespace mountedvault {

inline constexpr qint64 kNsPerMs = 1000000;
// The most sealed names kept for the names asked for last, however large
// the folders listed (TMountedVault::sealedOf).
inline constexpr qsizetype kMostSealedNames = 262144;

// The text of a failure for the user: the German text of the project's
// errors, what any other says of itself.
QString failureText(const std::exception& failure);

// Names a folder listing cannot show.
bool isHidden(const QString& name);

// The first line of table with sealed whose file or folder exists (the
// entry of that name, as the window finds it); kind Missing when there is
// none.
TFolderChild firstExisting(const TLookupTable& table, const QString& folderPath,
                           const QString& sealed);

} // namespace mountedvault
