// Renaming stored files and folders: only the sealed name of the entry's
// table line changes. The storage name, the vault file or folder on disk and
// any working copy stay as they are.
#pragma once

#include "vault/entryName.h"

#include <QString>

class TVault;
class TUserInterface;

// The extension of a display name: from its last "." to the end, unless a
// "\" or ":" follows that "."; "" when there is none. ".profile" is all
// extension.
QString nameExtension(const QString& name);

// What a file rename does when the new name lacks the old extension.
enum class MissingExtension {
    Ask,         // the question with Yes (append it), Cancel and All (keep as typed)
    KeepAsTyped, // no question: the name as typed
};

enum class RenameOutcome {
    Renamed,
    NameInUse, // an entry of that exact name exists in the folder: nothing changed
    Refused,   // the name is not valid: the message was shown, nothing changed
    Gone,      // the table has no line for the storage name (any more)
};

// Gives the entry storage of the vault's current folder the display name
// newName (isFolder: the entry is a folder). The table is read again
// first. In this order: a name that is not valid is refused with
// kForbiddenNameMessage; a name that an entry of the folder already has
// (exactly, letter case counts; so also the entry's own name) changes
// nothing, without a message; for a file whose old name has an extension
// that occurs nowhere in newName (letter case counts), missingExtension
// decides whether the question "Die alte Dateiendung ist nicht vorhanden
// oder wurde geändert.\r\n Wollen Sie die alte Dateiendung verwenden?" is
// asked, and Yes appends the old extension (the extended name is checked
// for use again), every other answer keeps the name as typed. Then the
// line gets the new sealed name in its place and the table is stored.
// Raises EAppError when the table cannot be written.
RenameOutcome renameEntry(TVault& vault, TUserInterface& ui, const QString& storage,
                          const QString& newName, bool isFolder, MissingExtension missingExtension);
