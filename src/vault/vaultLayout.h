// The names of the files a vault holds beside its stored files and folders,
// in one place: the table of a vault folder and the suffixes of the files
// that live beside a vault file for a while.
#pragma once

#include <QString>

namespace vaultlayout {

// The table of every vault folder.
inline const QString kTableName = QStringLiteral("lookup");
// "<vault file>" + kLockSuffix: the lock file of a stored file that is open.
inline const QString kLockSuffix = QStringLiteral(".lock");
// "<target>" + kTempInfix + 8 hex digits: a file being written beside its target.
inline const QString kTempInfix = QStringLiteral(".tmp~");

// The table file of the vault folder folderPath (ending in "/").
inline QString tablePathOf(const QString& folderPath) {
    return folderPath + kTableName;
}

} // namespace vaultlayout
