// Working copies whose edits never reached the vault (a write-back that
// failed, a run that crashed or was killed): found in the working folders,
// written back on request or discarded. The window offers them after the
// login, `tresorix-cli recover` lists, applies or discards them.
#pragma once

#include "ops/editFolder.h"

#include <QList>
#include <QString>
#include <QStringList>

class TUserInterface;

struct TRecoverableCopy {
    QString displayPath; // folder of origin and the copy's name, "/" between names
    QString copyPath;
    TLeftoverCopy leftover;
};

// The working copies in workFolders that no running process holds, that
// came from the vault at vaultRoot and whose content differs from their
// stored file under password, in the order found. On the way, folders that
// hold nothing to recover are removed (sweepEditFolders), and so are copies
// whose content turns out to be their stored file's. Copies of a stored file
// whose name does not unseal under password belong to another password and
// are left out (and left alone). A folder of origin whose name does not
// unseal shows its storage name in the display path.
QList<TRecoverableCopy> findRecoverableCopies(const QStringList& workFolders,
                                              const QString& vaultRoot, const QString& password);

// Writes copy back into its folder of origin under its storage name and
// password (writeBack.h), then removes its folder. Raises EAppError with the
// reason when it cannot; the copy then stays.
void recoverCopy(const TRecoverableCopy& copy, const QString& password, TUserInterface& ui);

// Removes copy's folder with the working copy.
void discardCopy(const TRecoverableCopy& copy);
