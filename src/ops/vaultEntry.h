// Paths of the entries of a vault folder, built only from storage names
// that cannot lead out of it. A table line may name anything; only exactly
// ten decimal digits are ever joined to a folder path.
#pragma once

#include "vault/lookupTable.h"

#include <QString>

class TVault;


// The path of storage in the vault's current folder; "" when storage is not
// ten digits.
QString entryPathOf(const TVault& vault, const QString& storage);

// True when path is a regular file itself: not a link (whatever it points
// to), not a folder, not a device or pipe.
bool isPlainVaultFile(const QString& path);

// True when path is a link of its own (a symbolic link, or on Windows a
// junction), dangling or not.
bool isLinkEntry(const QString& path);
