// What import and archive-import share: the options --to and
// --skip-existing, the import policy they give, and the report at the end.
#pragma once

#include "cli/command.h"
#include "ops/importTree.h"

namespace cli {

inline constexpr TOptionSpec kTargetFolderOption{"to", nullptr, "PATH",
                                                 "der Zielordner im Sicherungscontainer"};
inline constexpr TOptionSpec kSkipExistingOption{
    "skip-existing", nullptr, nullptr,
    "vorhandene Dateien nicht ersetzen, sondern überspringen und melden"};

// Into the vault folder of --to (the root without it), missing folders
// created; a file whose name is stored already is replaced, or with
// --skip-existing left alone and named.
TImportPolicy importPolicy(const TCommandCall& call);

// Once the import has finished: what it skipped named on standard error,
// the number of files stored on standard output. True when nothing was
// skipped.
bool reportImported(const TTreeImport& import);

} // namespace cli
