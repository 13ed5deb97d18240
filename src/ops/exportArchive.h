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

// A stored file to put into an archive: its vault file and its display name.
struct TArchiveItem {
    QString vaultFilePath;
    QString name;
};

// The archive path for the path a user chose: unchanged when it contains
// ".trx" anywhere (letter case as written), otherwise with ".trx" appended.
QString archivePathFor(const QString& chosenPath);

// The stored files named (display names in the vault's current folder) as
// archive items, in order. Raises EAppError naming a name that is no stored
// file there.
QList<TArchiveItem> archiveItemsInCurrentFolder(const TVault& vault, const QStringList& names);

// Writes the archive at archivePath, replacing any file there: the marker
// entry for password, then one entry per item in order, each re-encrypted
// from the session key to the archive password's key (progress
// "Entschlüsseln ", then "Komprimieren "). Two names equal but for letter
// case leave the later one. Re-encrypted copies are made in a private folder
// inside scratchParent and removed when the export ends; such folders that
// earlier exports left behind (ended without removing theirs) go too.
// Raises EAppError before anything is written when an item is named "enc" in
// any letter case (it would take the marker's place) or its entry would be
// 2 GiB or larger; the message names every such item. Raises EAppError when
// a stored file cannot be read or the archive cannot be written; the archive
// then holds the entries added before.
void exportArchive(TVault& vault, const QList<TArchiveItem>& items, const QString& archivePath,
                   const QString& password, const QString& scratchParent);
