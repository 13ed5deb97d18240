// Encrypted archives (".trx") as a way into the vault: the marker entry "enc"
// checks the archive password (crypto/archiveMarker.h), every other entry
// is a stored file under its display name (ops/exportArchive.h).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TVault;
class TUserInterface;

// What an archive import did.
struct TArchiveImportResult {
    // False when the marker does not accept the password (also for an
    // archive without a marker and a file that is no archive): nothing was
    // imported then.
    bool passwordAccepted = false;
    // Entries that were not imported, each as its name (control characters
    // shown escaped), ": " and the reason.
    QStringList refused;
};

// Imports the archive at archivePath under password. When the marker entry
// (the first entry named "enc" in any letter case) accepts the password,
// every entry but those named exactly "enc" is extracted, in archive order,
// into a private folder inside the vault's import folder and decrypted there
// under the archive password (taken as it is when the marker is that of the
// empty password); importPlainFiles then gets the paths of the plain files,
// each named with its entry's name, to store them. The import folder is
// emptied of files before and after, also after an error; private folders
// that earlier imports left behind (ended without removing theirs) go too.
// Refused, named in the result, and the others imported: an entry whose name
// is not a plain file name (empty, "." or "..", holding "/", "\", ":" or a
// control character, not UTF-8) or repeats an earlier name in any letter
// case, and an entry that cannot be extracted or decrypted (damaged data, a
// size or CRC-32 that differs from its header, an unknown method, ZIP
// encryption). Nothing is ever written outside the private folder.
// Raises EAppError, before anything is extracted or imported, when the
// archive cannot be opened or is damaged as a whole (its directory missing,
// broken, or disagreeing with the entries: persist/zipArchive.h); the text
// then says that nothing was imported. Raises what importPlainFiles raises.
TArchiveImportResult
importArchiveEntries(TVault& vault, const QString& archivePath, const QString& password,
                     const std::function<void(const QStringList& plainFiles)>& importPlainFiles);

// The archive import of the window, into the vault's current folder: asks
// the archive password in the masked box "ExportFile" / "Passwort für
// Archiv" (Cancel: nothing happens), shows "Passwort ungültig" when the
// marker does not accept it and asks again, stores the entries in one
// import run that is not quiet (the replace question; the delete question
// when offerToDeleteOriginals) and names the refused and skipped entries in
// one message each.
// Raises EAppError as importArchiveEntries does.
void importArchive(TVault& vault, TUserInterface& ui, const QString& path,
                   bool offerToDeleteOriginals);
