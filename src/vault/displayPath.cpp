/*
 * Walks the vault's folder position along the components of a display path. Each walk starts again
 * at the root and enters one folder per component by its storage name. An empty storage name from
 * folderStorageNameOf means no folder has that display name.
 */
#include "vault/displayPath.h"

#include "base/error.h"
#include "vault/vault.h"

#include <QFileInfo>

namespace {

void goToRoot(TVault& vault) {
    vault.moveTo({});
}

// loadLookup follows each enterFolder so that the next component is looked up in the table of the
// folder just entered, not the one before.
void enter(TVault& vault, const QString& storageName) {
    vault.enterFolder(storageName);
    vault.loadLookup();
}

} // namespace

QStringList splitVaultPath(const QString& path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString joinVaultPath(const QStringList& components) {
    return components.join(QLatin1Char('/'));
}

bool enterVaultPath(TVault& vault, const QStringList& components, QString* missing) {
    goToRoot(vault);
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString storage = vault.folderStorageNameOf(components[i]);
        if (storage.isEmpty()) {
            // For components "Fotos", "2021" failing at "2021", missing becomes "Fotos/2021".
            if (missing)
                *missing = joinVaultPath(components.mid(0, i + 1));
            return false;
        }
        enter(vault, storage);
    }
    return true;
}

void enterOrCreateVaultPath(TVault& vault, const QStringList& components) {
    goToRoot(vault);
    for (qsizetype i = 0; i < components.size(); ++i) {
        if (vault.folderStorageNameOf(components[i]).isEmpty())
            vault.createFolder(components[i]);
        // The storage name is looked up again after createFolder, and an empty one still means no
        // folder was made.
        const QString storage = vault.folderStorageNameOf(components[i]);
        if (storage.isEmpty())
            throw EAppError(QStringLiteral("Ordner kann nicht angelegt werden: %1")
                                .arg(joinVaultPath(components.mid(0, i + 1))));
        enter(vault, storage);
    }
}
