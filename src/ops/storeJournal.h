// The journal of new stored files on their way into the vault. Their vault
// files go in place under free storage names first and get their table
// lines after, so that no line ever names a file that is not there; a run
// killed in between would leave files that nothing lists. Before the first
// of them goes in place, a journal in a private folder of the user's names
// each one (its folder, storage name and sealed name); once their lines are
// written it is removed. The next run finishes a journal that a killed run
// left: the lines that are missing are written then.
//
// A journal is UTF-8 text: the line "tresorix-ablage 1", the line
// "tresor=<vault root>", then one line per file: its folder's storage names
// from the root down, each followed by "/", a tab, its storage name, a tab,
// its sealed name. It holds no display name in the clear.
#pragma once

#include "platform/privateFolder.h"
#include "platform/rawFile.h"

#include <QString>

#include <memory>
#include <vector>

struct TJournalEntry {
    QString folderPath; // the vault folder, ending in "/"
    QString storage;    // ten digits
    QString sealed;
};

class TStoreJournal {
public:
    // Writes the journal of entries (folders below vaultRoot) into folder,
    // flushed, and holds it while the object lives, so that no other run
    // finishes it meanwhile. Raises EAppError when it cannot be written.
    TStoreJournal(platform::TPrivateFolder& folder, const QString& vaultRoot,
                  std::vector<TJournalEntry> entries);
    // Removes the journal: the lines are written, or the files were removed.
    ~TStoreJournal();
    TStoreJournal(const TStoreJournal&) = delete;
    TStoreJournal& operator=(const TStoreJournal&) = delete;

    // The file of an entry moves to another storage name (the one it had was
    // taken meanwhile): the journal says so before it moves. Raises EAppError.
    void moveEntry(const QString& folderPath, const QString& oldStorage, const QString& newStorage);

private:
    void write();

    platform::TPrivateFolder& FFolder;
    QString FRoot;
    std::vector<TJournalEntry> FEntries;
    QString FName;
    std::unique_ptr<platform::TRawFile> FFile;
};

// What finishing the journals of one vault did.
struct TJournalFinish {
    int linesWritten = 0;
    // Vault files of a journal that stay without a line because their name
    // names another file meanwhile (verify reports them; nothing is removed).
    QStringList leftWithoutLine;
};

// Finishes the journals in folder of the vault at vaultRoot that no running
// program holds: each file a journal names that is in place and has no line
// gets its line, in one table transaction per folder, unless a line of its
// name names an existing file or folder by then. Each journal is removed
// once its folders are done; one of another vault stays. Raises EAppError
// when a table cannot be written (the journal then stays for the next run).
TJournalFinish finishStoreJournals(platform::TPrivateFolder& folder, const QString& vaultRoot);
