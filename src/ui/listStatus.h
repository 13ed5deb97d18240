// The status bar's text about the folder shown: how many entries the list
// shows and how many of them are selected ("5 Einträge, 2 ausgewählt"), or,
// when the folder's table has entries and none is named under the password
// of this login, "Keine Einträge für dieses Kennwort". The parent entry
// "..." is not counted.
#pragma once

#include "vault/fileList.h"

QString listStatusText(const QList<TListEntry>& shown, const QList<TListEntry>& selected,
                       bool onlyOtherPasswords);
