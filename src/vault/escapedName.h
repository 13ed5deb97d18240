// Names as one line of text: what the command line lists and what messages
// name, so that a name with control characters in it can neither break a
// line nor pass for two names.
#pragma once

#include <QString>

// name with its control characters written out, and the backslash doubled
// so that the escapes cannot be mistaken for names: "\n", "\r", "\t", "\\",
// other characters below U+0020 and U+007F as "\xHH", and the control
// characters U+0080..U+009F and the line and paragraph separators
// U+2028/U+2029 as "\uHHHH" (hex digits in lower case). Everything else is
// left as it is.
QString escapedName(const QString& name);
