/*
 * Builds an encrypted archive from stored files of the vault. exportArchive checks the whole list
 * first (repeated names, the reserved marker name, the size limit), so an unfit item stops it
 * before anything is written. Then it writes the marker entry and, for each item, a re-encrypted
 * copy made in a scratch folder, added to the archive and deleted right after.
 */
#include "ops/exportArchive.h"

#include "base/error.h"
#include "crypto/archiveMarker.h"
#include "ops/scratchFolder.h"
#include "persist/zipArchive.h"
#include "platform/paths.h"
#include "vault/vault.h"
#include "vault/vaultFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

const QString kMarkerName = QStringLiteral("enc");

// The size of the entry an item becomes: the vault file re-encrypted keeps
// its size; with the empty password the entry is the plain content.
qint64 entrySize(const TVault& vault, const TArchiveItem& item, const QString& password) {
    // An empty password makes the entry the plain content, so its decrypted size counts; a
    // negative plainSize falls back to the vault file's size.
    if (password.isEmpty()) {
        const qint64 plain = vaultfile::plainSize(item.vaultFilePath, vault.sessionKey());
        if (plain >= 0)
            return plain;
    }
    return fileSize(item.vaultFilePath);
}

void refuseUnfitItems(const TVault& vault, const QList<TArchiveItem>& items,
                      const QString& password) {
    // All unfit items are collected before raising, so one message names every one.
    QStringList refused;
    for (const TArchiveItem& item : items) {
        if (item.name.compare(kMarkerName, Qt::CaseInsensitive) == 0)
            refused << QStringLiteral("\"%1\": der Name ist der Kennwortprüfung des Archivs "
                                      "vorbehalten")
                           .arg(item.name);
        else if (entrySize(vault, item, password) > kMaxZipSize)
            refused << QStringLiteral("\"%1\": 2 GiB oder größer").arg(item.name);
    }
    if (!refused.isEmpty())
        throw EAppError(QStringLiteral("Diese Dateien können nicht in ein Dateiarchiv exportiert "
                                       "werden:\n") +
                        refused.join(QLatin1Char('\n')));
}

} // namespace

QString archivePathFor(const QString& chosenPath) {
    // Case-sensitive and anywhere in the path: "x.trx.bak" stays, "x.TRX" becomes "x.TRX.trx".
    return chosenPath.contains(QStringLiteral(".trx")) ? chosenPath
                                                       : chosenPath + QStringLiteral(".trx");
}

QList<TArchiveItem> archiveItemsInCurrentFolder(const TVault& vault, const QStringList& names) {
    QList<TArchiveItem> items;
    for (const QString& name : names) {
        const QString storage = vault.fileStorageNameOf(name);
        // An empty storage name means the name is no stored file of the current folder.
        if (storage.isEmpty())
            throw EAppError(
                QStringLiteral("Die Datei \"%1\" ist nicht im Sicherungscontainer.").arg(name));
        items.append(
            {vault.currentFolderPath() + storage, name, vault.currentDisplayPath() + name});
    }
    return items;
}

void refuseRepeatedArchiveNames(const QList<TArchiveItem>& items) {
    QStringList pairs;
    // Each item is checked only against earlier ones and stops at its first clash: for three
    // different files named A, a and A, the pairs are A–a and A–A.
    for (qsizetype i = 0; i < items.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            // Entry names of an archive are one name whatever their letter
            // case: the later entry would replace the earlier.
            if (items[j].name.compare(items[i].name, Qt::CaseInsensitive) == 0 &&
                items[j].vaultFilePath != items[i].vaultFilePath) {
                pairs << QStringLiteral("\"%1\" und \"%2\"")
                             .arg(items[j].displayPath, items[i].displayPath);
                break;
            }
    if (!pairs.isEmpty())
        throw EAppError(
            QStringLiteral("Ein Dateiarchiv kennt keine Ordner: Dateien gleichen Namens "
                           "können nicht zusammen exportiert werden. Es wurde nichts "
                           "geschrieben.\n") +
            pairs.join(QLatin1Char('\n')));
}

void exportArchive(TVault& vault, const QList<TArchiveItem>& named, const QString& archivePath,
                   const QString& password, const QString& scratchParent) {
    // Run on the list as given; copies of one vault file are dropped afterwards and never count as
    // clashes.
    refuseRepeatedArchiveNames(named);
    QList<TArchiveItem> items;
    for (const TArchiveItem& item : named)
        if (std::none_of(items.begin(), items.end(), [&](const TArchiveItem& taken) {
                return taken.vaultFilePath == item.vaultFilePath;
            }))
            items << item;
    // Sizes and the marker name are checked on the deduplicated list, before any folder or archive
    // exists.
    refuseUnfitItems(vault, items, password);
    TScratchFolder::removeAbandoned(scratchParent);
    const TScratchFolder scratch(scratchParent);
    // Made before the archive is created, so that no random generator failure
    // leaves an empty archive behind.
    const QByteArray marker = makeArchiveMarker(password).toLatin1() + "\r\n";

    TZipWriter archive(archivePath);
    archive.addBytes(marker, kMarkerName, QDateTime::currentDateTime());
    const TProgress compressing{vault.ui(), QStringLiteral("Komprimieren ")};
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TArchiveItem& item = items[i];
        // Numbered, not named: a name may be anything a vault holds.
        const QString copy = scratch.path() + QString::number(i);
        vault.rekeyVaultFile(item.vaultFilePath, copy, QStringLiteral("Entschlüsseln "), password);
        archive.addFile(copy, item.name, compressing);
        // Each copy is removed right after it is added.
        QFile::remove(copy);
    }
    // The archive reaches archivePath only here; an exception before this leaves a file already
    // there untouched.
    archive.commit();
}
