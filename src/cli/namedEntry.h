// A stored file or folder named on the command line by its display path,
// resolved the way the file list's double-clicks walk the vault.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class TVault;

namespace cli {

struct TNamedEntry {
    QStringList folder; // the display path of the vault folder it lies in
    QString name;       // its display name
    QString storage;    // its storage name in that folder
    bool isFolder = false;
};

// Which line a name resolves to when it names both a stored file and a
// vault folder: cat, rm and the others that work on files take the file;
// ls and find, which look into folders, take the folder.
enum class NamePreference { File, Folder };

// Resolves the display path components path (not the root): its folder
// must exist; the name is taken as the first line of that name of the
// preferred kind, else the first of the other kind. Leaves the vault in the
// entry's folder. Without a result, problem holds the message
// "Nicht gefunden: …".
std::optional<TNamedEntry> resolveNamedEntry(TVault& vault, const QStringList& path,
                                             QString* problem,
                                             NamePreference prefer = NamePreference::File);

// The stored file named by the display path shown, resolved as above; a
// folder or the root is refused with "Ist ein Ordner: " and shown.
std::optional<TNamedEntry> resolveNamedFile(TVault& vault, const QString& shown, QString* problem);

} // namespace cli
