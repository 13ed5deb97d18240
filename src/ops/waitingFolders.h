// The vault folders in which a mount has vault files written beside their
// storage names (closed new files that wait for their group), noted in a
// file of its own in a private folder ("ordner-…") that the mount holds
// while it runs. A mount that is killed leaves those files behind; the next
// one removes them (removeLeftoverTempFiles) in the folders its note names.
//
// A note is UTF-8 text: the line "tresorix-ordner 1", the line
// "tresor=<vault root>", then one line per folder: "ordner=" and its
// storage names from the root down, each followed by "/".
#pragma once

#include "platform/privateFolder.h"
#include "platform/rawFile.h"

#include <QSet>
#include <QString>

#include <memory>

class TWaitingFolders {
public:
    TWaitingFolders(platform::TPrivateFolder& folder, const QString& vaultRoot);
    // Removes the note: whatever waited is in place or removed.
    ~TWaitingFolders();
    TWaitingFolders(const TWaitingFolders&) = delete;
    TWaitingFolders& operator=(const TWaitingFolders&) = delete;

    // Notes folderPath (a vault folder below the root, ending in "/") once.
    // Never raises: without a note, what a killed run leaves there goes at
    // the next store into that folder.
    void note(const QString& folderPath);

private:
    platform::TPrivateFolder& FFolder;
    QString FRoot;
    QString FName;
    std::unique_ptr<platform::TRawFile> FFile;
    qint64 FSize = 0;
    QSet<QString> FNoted;
};

// Removes the files beside their names that killed mounts of the vault at
// vaultRoot left in the folders their notes in folder name, then those
// notes. Notes of running mounts and of other vaults stay. Never raises.
void removeLeftoversOfKilledMounts(platform::TPrivateFolder& folder, const QString& vaultRoot);
