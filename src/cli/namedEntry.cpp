#include "cli/namedEntry.h"

#include "vault/displayPath.h"
#include "vault/vault.h"

namespace cli {

std::optional<TNamedEntry> resolveNamedEntry(TVault& vault, const QStringList& path,
                                             QString* problem) {
    TNamedEntry entry;
    entry.folder = path.mid(0, path.size() - 1);
    entry.name = path.value(path.size() - 1);
    QString missing;
    if (path.isEmpty() || !enterVaultPath(vault, entry.folder, &missing)) {
        *problem = QStringLiteral("Nicht gefunden: %1").arg(missing);
        return std::nullopt;
    }
    entry.storage = vault.fileStorageNameOf(entry.name);
    if (entry.storage.isEmpty()) {
        entry.storage = vault.folderStorageNameOf(entry.name);
        entry.isFolder = true;
    }
    if (entry.storage.isEmpty()) {
        *problem = QStringLiteral("Nicht gefunden: %1").arg(joinVaultPath(path));
        return std::nullopt;
    }
    return entry;
}

} // namespace cli
