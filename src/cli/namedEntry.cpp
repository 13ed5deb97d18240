/*
 * Resolves display paths typed on the command line to stored entries. The folder part is walked
 * with enterVaultPath, and the last component is looked up by its storage names on disk.
 */
#include "cli/namedEntry.h"

#include "vault/displayPath.h"
#include "vault/vault.h"

namespace cli {

std::optional<TNamedEntry> resolveNamedEntry(TVault& vault, const QStringList& path,
                                             QString* problem, NamePreference prefer) {
    TNamedEntry entry;
    entry.folder = path.mid(0, path.size() - 1);
    entry.name = path.value(path.size() - 1);
    QString missing;
    if (path.isEmpty() || !enterVaultPath(vault, entry.folder, &missing)) {
        *problem = QStringLiteral("Nicht gefunden: %1").arg(missing);
        return std::nullopt;
    }
    const auto [file, folder] = vault.storageNamesOnDisk(entry.name);
    // With both a file and a folder of that name, the preference decides; with only one, that one
    // is taken whatever the preference.
    entry.isFolder = prefer == NamePreference::Folder ? !folder.isEmpty() : file.isEmpty();
    entry.storage = entry.isFolder ? folder : file;
    if (entry.storage.isEmpty()) {
        *problem = QStringLiteral("Nicht gefunden: %1").arg(joinVaultPath(path));
        return std::nullopt;
    }
    return entry;
}

std::optional<TNamedEntry> resolveNamedFile(TVault& vault, const QString& shown, QString* problem) {
    const QStringList path = splitVaultPath(shown);
    // An empty path is the root, which resolveNamedFile refuses as a folder.
    auto entry = path.isEmpty() ? std::nullopt : resolveNamedEntry(vault, path, problem);
    if (!entry && !path.isEmpty())
        return std::nullopt;
    if (!entry || entry->isFolder) {
        *problem = QStringLiteral("Ist ein Ordner: %1").arg(shown);
        return std::nullopt;
    }
    return entry;
}

} // namespace cli
