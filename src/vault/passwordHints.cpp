/*
 * Answers two questions about a typed password: whether a folder holds only names of other
 * passwords, and whether the vault is empty.
 */
#include "vault/passwordHints.h"

#include "vault/lookupTable.h"
#include "vault/vault.h"
#include "vault/vaultLayout.h"

bool onlyOtherPasswordsHere(const TVault& vault) {
    const TLookupTable& table = vault.lookup();
    if (table.isEmpty())
        return false;
    const QByteArray key = vault.sessionKey();
    for (qsizetype i = 0; i < table.count(); ++i)
        if (!table.displayNameAt(i, key).isEmpty())
            return false;
    return true;
}

bool vaultHasNoEntries(const QString& root) {
    TLookupTable table;
    // Any load state except Unreadable counts here, so a missing table leaves the object empty and
    // the vault counts as empty.
    return table.load(root + vaultlayout::kTableName) != TLookupTable::LoadState::Unreadable &&
           table.isEmpty();
}
