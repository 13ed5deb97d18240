// Writing a working copy back into the vault: into its folder of origin,
// under its storage name and the key it was opened with, whatever the
// window or the session shows by then.
#pragma once

#include "ops/editFolder.h"

#include <QString>

class TUserInterface;

// Stores the working copy at copyPath as the stored file origin names,
// under password:
//  - while the folder of origin's table holds a line for the storage name
//    whose name unseals under password (also after a rename), the vault file
//    is replaced atomically under the table lock;
//  - when the line is gone (the stored file was deleted meanwhile), the copy
//    is imported into the folder of origin as a new stored file under its
//    own file name;
//  - a line whose name does not unseal under password belongs to another
//    password (the vault's password was changed meanwhile): nothing is
//    written.
// Raises EAppError with a German text when nothing could be stored: the copy
// is gone or no regular file, the folder of origin is gone, the line belongs
// to another password, or the write failed (the stored file is then as it
// was).
void writeBackWorkingCopy(const QString& copyPath, const TWorkOrigin& origin,
                          const QString& password, TUserInterface& ui);

// The text that tells the user that an edit was not written back and where
// it is kept: why (reason), and the working copy's path.
QString keptCopyMessage(const QString& displayName, const QString& copyPath, const QString& reason);
