// The names of the files a vault holds, in one place: the storage names of
// stored files and folders, the table of every vault folder, the files and
// folders of the vault root, and the suffixes of the files that live beside
// a stored file or a table for a while.
#pragma once

#include "persist/atomicFile.h"

#include <QString>
#include <QStringView>

namespace vaultlayout {

// The table of every vault folder.
inline const QString kTableName = QStringLiteral("lookup");
// "<vault file>" + kLockSuffix: the lock file of a stored file that is open;
// kTableName + kLockSuffix: the lock of a folder's table while it changes
// (the table's name is never ten digits, so no stored file's lock has it).
inline const QString kLockSuffix = QStringLiteral(".lock");
// "<target>" + kTempInfix + 8 hex digits: a file being written beside its
// target (the atomic-save helper's name).
inline const QString kTempInfix = QString(kAtomicTempMark);
// "<vault file>" + kRekeyedSuffix: a stored file re-encrypted by a password
// change, before it is renamed over the file.
inline const QString kRekeyedSuffix = QStringLiteral(".passwd~");

// In the vault root only.
inline const QString kSettingsName = QStringLiteral("setting");
inline const QString kAcceptedPasswordsName = QStringLiteral("matching");
// The journal of a password change, present while one is unfinished.
inline const QString kPasswordJournalName = QStringLiteral("passwd-journal");
// The lock that keeps writers out while the password changes.
inline const QString kPasswordLockName = QStringLiteral("passwd.lock");
// The folders for working copies and for files on their way in.
inline const QString kTempFolderName = QStringLiteral("temp");
inline const QString kImportFolderName = QStringLiteral("import");

// The table file of the vault folder folderPath (ending in "/").
inline QString tablePathOf(const QString& folderPath) {
    return folderPath + kTableName;
}

// The lock file of the stored file vaultPath.
inline QString lockPathOf(const QString& vaultPath) {
    return vaultPath + kLockSuffix;
}

// True when name is the lock file of a stored file ("<ten digits>.lock").
bool isStoredFileLockName(const QString& name);

} // namespace vaultlayout

// True when no character of text lies outside "0".."9" (the empty text too).
bool isStorageName(QStringView text);
// True when text is exactly ten characters "0".."9": the only storage names
// that are ever made into paths.
bool isTenDigitStorageName(QStringView text);
