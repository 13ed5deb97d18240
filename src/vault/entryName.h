// The rule for new display names, the one check every way of naming an
// entry goes through (new folder, rename, move, import, archive import).
#pragma once

#include <QString>

// "Dateiname beinhaltet Zeichen, die nicht verwendet werden dürfen!"
extern const QString kForbiddenNameMessage;

// True when name holds nothing but dots and blanks (the characters up to
// and including the space), the empty name included: "", " ", ".", "..",
// ". .". Such a name is refused as a new name everywhere (new folder,
// rename, move, import, archive import): its entry could no longer be
// shown, or not be written out as a file.
bool isDotsAndBlanksOnly(const QString& name);

// True when name may become a display name typed by the user (rename,
// the command line's new folders): not isDotsAndBlanksOnly, and none of
// the control characters U+0000..U+001F nor " * / : < > ? \ |.
bool isValidEntryName(const QString& name);
