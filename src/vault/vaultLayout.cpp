#include "vault/vaultLayout.h"

#include "vault/lookupTable.h"

namespace vaultlayout {

bool isStoredFileLockName(const QString& name) {
    return name.endsWith(kLockSuffix) && isTenDigitStorageName(name.chopped(kLockSuffix.size()));
}

} // namespace vaultlayout
