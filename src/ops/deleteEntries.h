// Deleting stored files and folders of the vault's current folder: their
// entries on disk and their table lines.
#pragma once

#include <QString>
#include <QStringList>

class TVault;

// Deletes the folder at path with everything below it, depth first: every
// entry that is not a folder (hidden and system ones included) is deleted
// permanently, every sub-folder by the same procedure, then the folder
// itself. A link to a file or a folder, inside the vault or outside it,
// dangling or not, is removed as the link itself: what it points to is
// never entered or touched. A path that is a link itself is only unlinked.
// Failures are ignored: what cannot be deleted stays, and with it every
// folder above it. Never raises.
void deleteFolderTree(const QString& path);

struct TDeleteReport {
    int removed = 0; // lines removed from the current folder's table
    // Stored files left because they are open (their lock file exists):
    // display path below the current folder, ": Datei bereits geöffnet von: "
    // and the user named by the lock file.
    QStringList leftOpen;
};

// Deletes the entries with these storage names from the vault's current
// folder, in order, holding the writer's share of the vault. The table is
// read again first; a storage name without a line that holds a sealed name
// (the parent entry's "", an "unknown" file) is passed over. A storage
// name is used as a path only when it is ten digits.
// A stored file is deleted permanently under its own lock file: a file
// that is open (its lock file exists) is left with its line and named in
// leftOpen. A folder goes with everything below it, except open stored
// files: each of them stays with the folders above it and their tables'
// lines for what stays, and is named in leftOpen. The line of an entry
// that went is removed and the table stored whether or not the entry on
// disk could be deleted or still exists. Raises EAppError when the table
// cannot be written (the entries before it stay deleted) or a password
// change keeps writers out.
TDeleteReport deleteStoredEntries(TVault& vault, const QStringList& storageNames);

// "Datei bereits geöffnet von: "
extern const QString kOpenedByMessage;
