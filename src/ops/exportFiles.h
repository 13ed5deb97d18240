// Writing stored files out of the vault as plain files.
#pragma once

#include <QString>
#include <QStringList>

class TVault;
namespace platform {
class TPrivateFolder;
}
class TUserInterface;

// Decrypts the stored files named (display names in the vault's current
// folder) into destinationFolder under their names, in order, replacing
// files of the same names. Returns the number exported. Raises EAppError
// when a file cannot be decrypted or written; the files before it stay.
int exportStoredFiles(TVault& vault, const QStringList& names, const QString& destinationFolder);

// The same into a checked private folder (the per-user working folder, where
// files dragged out are made): each file is created there without following
// links, owner-only.
int exportStoredFilesInto(TVault& vault, const QStringList& names,
                          platform::TPrivateFolder& folder);

// Decrypts every stored file directly inside the vault folder
// folderDisplayName of the current folder into destinationParent/
// folderDisplayName/ (made when the first file is written; sub-folders
// are not exported). Returns the number exported; 0 when the name names
// no folder. The vault's position does not move.
int exportFolderFiles(TVault& vault, const QString& folderDisplayName,
                      const QString& destinationParent);

// Decrypts every stored file and folder of the vault's current folder and
// everything below it into destinationFolder (made when missing), folders
// included, empty ones too: in each folder its files in table order, then
// its folders, depth first. Returns the number of files exported. The
// vault's position does not move; an error (EAppError) ends the export.
int exportCurrentFolderTree(TVault& vault, const QString& destinationFolder);

// Decrypts the vault folder folderDisplayName of the current folder and
// everything below it into destinationParent/folderDisplayName/, folders
// included, empty ones too, as exportCurrentFolderTree. Returns the number
// of files exported.
int exportFolderTree(TVault& vault, const QString& folderDisplayName,
                     const QString& destinationParent);
