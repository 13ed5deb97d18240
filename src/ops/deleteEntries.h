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

// Deletes the entries with these storage names from the vault's current
// folder, in order. The table is read again first; a storage name without
// a line that holds a sealed name (the parent entry's "", an "unknown"
// file) is passed over. A file is deleted permanently, a folder with
// deleteFolderTree; a storage name is used as a path only when it is ten
// digits. The line is removed and the table stored whether or not the
// entry on disk could be deleted or still exists. Returns the number of
// lines removed. Raises EAppError when the table cannot be written; the
// entries before it stay deleted.
int deleteStoredEntries(TVault& vault, const QStringList& storageNames);
