#include "ops/vaultEntry.h"

#include "vault/vault.h"

#include <QFileInfo>

bool isTenDigitStorageName(const QString& storage) {
    if (storage.size() != 10)
        return false;
    for (QChar c : storage)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString entryPathOf(const TVault& vault, const QString& storage) {
    return isTenDigitStorageName(storage) ? vault.currentFolderPath() + storage : QString();
}

bool isLinkEntry(const QString& path) {
    const QFileInfo info(path);
    return info.isSymbolicLink() || info.isJunction();
}

bool isPlainVaultFile(const QString& path) {
    const QFileInfo info(path);
    return !info.isSymbolicLink() && !info.isJunction() && info.isFile();
}
