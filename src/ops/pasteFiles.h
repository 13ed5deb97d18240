// Copy, cut and paste inside the vault: a stored file is taken into another
// vault folder (or the same one) byte for byte under a new storage name;
// only table lines are written, nothing is decrypted or encrypted again.
// Only files take part; folders are passed over.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TVault;
class TUserInterface;

// What a paste of the remembered entries does.
enum class RememberedAs { Nothing, Copy, Cut };

struct TRememberedEntry {
    QString displayName;
    // The entry's storage name; "" for an entry that names no stored file
    // (the parent entry, an "unknown" file).
    QString storageName;
};

// The entries marked by the last copy or cut, with the vault folder they
// were marked in. Kept by the caller (in memory only) until the next copy
// or cut; a paste leaves it as it is.
struct TRememberedFiles {
    RememberedAs mode = RememberedAs::Nothing;
    QString sourceFolder; // the vault folder's path, ending in "/"
    QList<TRememberedEntry> entries;
};

struct TPasteReport {
    QStringList pasted;    // the display names the files got in the destination
    QStringList notFiles;  // passed over: no stored file (a folder, gone, no storage name)
    QStringList nameInUse; // passed over: the destination has an entry of the name they would get
    QStringList failed;    // source display name, ": ", why the copy or move failed
};

// The name a file pasted into the folder it came from gets: "(neu)" before
// the extension, the text from the last "." on ("Bericht(neu).docx",
// "Notizen(neu)").
QString pastedCopyName(const QString& name);

// Pastes the remembered entries into the vault's current folder, in order,
// copying them (move false) or moving them (move true), holding the
// writer's share of the vault. The destination's table is read again
// first. Passed over without a message: entries whose storage name is not
// ten digits or names no regular file in the source folder (folders,
// links, files gone, e.g. after an earlier paste of a cut or a delete by
// another program), and entries whose name (with "(neu)" when the
// destination is the source folder) the destination already has; nothing
// is replaced.
// - A copy is written first under a storage name free at that moment
//   ("<storage>.tmp~<random>" beside it, flushed to the device and renamed
//   into place), and its line is added afterwards in a table transaction:
//   a copy that fails leaves no line, even on a full disk.
// - A move takes the source's lock file (a file open elsewhere is not
//   moved: "Datei bereits geöffnet von: " and its user), then holds the
//   table locks of both folders (in path order) while it adds the new line,
//   renames the vault file and removes the old line, in this order, so that
//   a stop on the way leaves the file listed, never lost. When the old line
//   cannot be removed, the file goes back and the new line goes again.
// A copy or move that fails goes on with the next entry; at the end one
// message names the files that were not pasted, with the reasons. Never
// raises for a single file.
TPasteReport pasteFiles(TVault& vault, TUserInterface& ui, const TRememberedFiles& files,
                        bool move);

// Writes a copy of the file source at target: first beside it as
// "<target>.tmp~<random>", flushed to the device, then renamed over target.
// A crash never leaves a partial file under target. Raises EAppError when
// source cannot be read or target not written; the temporary file is
// removed then and target left as it was.
void copyVaultFile(const QString& source, const QString& target);
