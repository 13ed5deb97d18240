// The vault the search benchmarks search: 100 folders of 100 stored files
// each below the root, every file 100 bytes under the vault's password.
#pragma once

#include "crypto/securityUnit.h"
#include "vault/lookupTable.h"
#include "vault/vault.h"

#include <QDir>
#include <QFile>

constexpr int kSearchFolders = 100;
constexpr int kSearchFilesPerFolder = 100;

// Fills the empty vault root of vault (root and password set).
inline void fillSearchVault(const TVault& vault) {
    const QByteArray content = encryptBytes(QByteArray(100, 'x'), vault.sessionKey());
    TLookupTable rootTable;
    for (int f = 0; f < kSearchFolders; ++f) {
        const QString folder = QString::number(2000000000 + f);
        rootTable.update(vault.root(), [&](TLookupTable& t) {
            t.append(folder, vault.sealName(QStringLiteral("Ordner %1").arg(f)));
        });
        const QString folderPath = vault.root() + folder + QLatin1Char('/');
        QDir().mkpath(folderPath);
        TLookupTable table;
        table.update(folderPath, [&](TLookupTable& t) {
            for (int i = 0; i < kSearchFilesPerFolder; ++i) {
                const QString storage = QString::number(1000000000 + i);
                t.append(storage,
                         vault.sealName(QStringLiteral("Dokument %1-%2.txt").arg(f).arg(i)));
                QFile file(folderPath + storage);
                file.open(QIODevice::WriteOnly);
                file.write(content);
            }
        });
    }
}
