/*
 * Helpers that import and archive-import share: turning --skip-existing and --to into an import
 * policy, and reporting skipped names and the stored count.
 */
#include "cli/importOptions.h"

#include "vault/displayPath.h"

namespace cli {

TImportPolicy importPolicy(const TCommandCall& call) {
    return {call.isSet(kSkipExistingOption.name) ? ExistingName::Skip : ExistingName::Replace,
            splitVaultPath(call.value(kTargetFolderOption.name))};
}

bool reportImported(const TTreeImport& import) {
    import.run().reportSkipped();
    out() << import.run().stored() << "\n";
    out().flush();
    return import.run().skipped().isEmpty();
}

} // namespace cli
