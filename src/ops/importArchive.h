// Encrypted archives (".trx") as a way into the vault.
#pragma once

#include <QString>

class TVault;
class TUserInterface;

// True when path is to be imported as an encrypted archive: it holds
// ".trx" anywhere, letter case as written.
bool isArchivePath(const QString& path);

// Imports the encrypted archive at path into the vault's current folder.
void importArchive(TVault& vault, TUserInterface& ui, const QString& path);
