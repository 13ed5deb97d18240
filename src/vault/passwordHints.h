// What the window tells a user about the password typed. Any password opens
// the vault and shows only the names stored under it, so a mistyped one
// shows a folder as empty: these say when a folder holds names of other
// passwords only, and when the vault is new and empty (a first password is
// then typed twice before anything is stored under it).
#pragma once

#include <QString>

class TVault;

// True when the current folder's table, as last loaded, has entries and not
// one of them unseals under the session password.
bool onlyOtherPasswordsHere(const TVault& vault);

// True when the vault at root (ending in "/") has no entries: its root table
// is missing or holds none. A table that cannot be read is not empty.
bool vaultHasNoEntries(const QString& root);
