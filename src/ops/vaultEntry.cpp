/*
 * Builds entry paths only from ten-digit storage names, and tells plain files from links.
 */
#include "ops/vaultEntry.h"

#include "vault/vault.h"

#include <QFileInfo>

QString entryPathOf(const TVault& vault, const QString& storage) {
    return isTenDigitStorageName(storage) ? vault.currentFolderPath() + storage : QString();
}

bool isLinkEntry(const QString& path) {
    const QFileInfo info(path);
    return info.isSymbolicLink() || info.isJunction();
}

// QFileInfo::isFile follows links, so links and junctions are excluded first.
bool isPlainVaultFile(const QString& path) {
    const QFileInfo info(path);
    return !info.isSymbolicLink() && !info.isJunction() && info.isFile();
}
