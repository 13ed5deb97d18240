// How names appear in the line-by-line output of tresorix-cli, so that one
// name is always one line.
#pragma once

#include <QString>

namespace cli {

// name with its control characters written out, and the backslash doubled
// so that the escapes cannot be mistaken for names: "\n", "\r", "\t", "\\",
// other characters below U+0020 and U+007F as "\xHH", and the control
// characters U+0080..U+009F and the line and paragraph separators
// U+2028/U+2029 as "\uHHHH" (hex digits in lower case). Everything else is
// left as it is.
QString escapedName(const QString& name);

} // namespace cli
