// Display paths ("Fotos/2021/Strand.jpg") resolved in the vault the way
// double-clicks walk the file list.
#pragma once

#include <QString>
#include <QStringList>

class TVault;

// The components of a display path: the pieces between "/", empty pieces
// dropped, so that "" and "/" both name the vault root.
QStringList splitVaultPath(const QString& path);

// The display path of components below the vault root, joined with "/"
// (no "/" at either end; "" for the root).
QString joinVaultPath(const QStringList& components);

// Moves the vault's folder position to the root and from there into each
// folder named by components in turn: the first line of that display name
// that is a folder on disk. The table of the folder reached is loaded.
// Returns false when a component names no folder; missing then holds the
// display path up to and including that component, and the position is
// the last folder reached.
bool enterVaultPath(TVault& vault, const QStringList& components, QString* missing = nullptr);

// Like enterVaultPath, but creates every folder that is missing on the way
// (createFolder, as a folder import does). Raises EAppError when a folder
// cannot be made.
void enterOrCreateVaultPath(TVault& vault, const QStringList& components);
