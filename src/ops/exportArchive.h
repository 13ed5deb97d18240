// Writing encrypted archives (".trx"): stored files carried to another vault
// without ever being written out in plain form. The layout of an archive is
// that of persist/zipArchive.h; its first entry "enc" holds the marker line
// of crypto/archiveMarker.h, every other entry one stored file named with its
// display name, in the vault file format under the archive password's key
// (the plain content when the archive password is empty).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TVault;

// A stored file to put into an archive: its vault file, its display name
// (the entry's name) and its display path from the vault root (for messages).
struct TArchiveItem {
    QString vaultFilePath;
    QString name;
    QString displayPath;
};

// The archive path for the path a user chose: unchanged when it contains
// ".trx" anywhere (letter case as written), otherwise with ".trx" appended.
QString archivePathFor(const QString& chosenPath);

// The stored files named (display names in the vault's current folder) as
// archive items, in order, with their display paths. Raises EAppError naming
// a name that is no stored file there.
QList<TArchiveItem> archiveItemsInCurrentFolder(const TVault& vault, const QStringList& names);

// Raises EAppError when two items are different stored files of the same
// display name, letter case aside (from different folders, two lines of one
// name, or names that differ only in letter case): an
// archive has no folders, so one would be lost. The message names the
// display paths of both of every such pair. The same stored file named twice
// is no conflict: it is exported once.
void refuseRepeatedArchiveNames(const QList<TArchiveItem>& items);

// Writes the archive at archivePath, replacing any file there: the marker
// entry for password, then one entry per item in order, each re-encrypted
// from the session key to the archive password's key (progress
// "Entschlüsseln ", then "Komprimieren "). Two names equal but for letter
// case leave the later one. Re-encrypted copies are made in a private folder
// inside scratchParent and removed when the export ends; such folders that
// earlier exports left behind (ended without removing theirs) go too.
// A stored file named more than once goes in once. Raises EAppError before
// anything is written when refuseRepeatedArchiveNames does, and when an item
// is named "enc" in any letter case (it would take the marker's place) or its
// entry would be 2 GiB or larger; the message names every such item.
// The archive is written beside archivePath and renamed over it only when it
// is complete (persist/atomicFile.h): when a stored file cannot be read or the
// archive cannot be written, EAppError is raised and a file that was at
// archivePath stays byte for byte.
void exportArchive(TVault& vault, const QList<TArchiveItem>& items, const QString& archivePath,
                   const QString& password, const QString& scratchParent);
