// The options that import and archive-import share.
#pragma once

#include "cli/command.h"

namespace cli {

inline constexpr TOptionSpec kTargetFolderOption{"to", nullptr, "PATH",
                                                 "der Zielordner im Sicherungscontainer"};
inline constexpr TOptionSpec kSkipExistingOption{
    "skip-existing", nullptr, nullptr,
    "vorhandene Dateien nicht ersetzen, sondern überspringen und melden"};

} // namespace cli
