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

// Resolves the display path components path (not the root): its folder
// must exist; the name is taken as the first line of that name that is a
// stored file, else the first that is a vault folder. Leaves the vault in
// the entry's folder. Without a result, problem holds the message
// "Nicht gefunden: …".
std::optional<TNamedEntry> resolveNamedEntry(TVault& vault, const QStringList& path,
                                             QString* problem);

} // namespace cli
