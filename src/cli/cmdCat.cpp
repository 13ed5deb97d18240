// cat PATH: the plain content of a stored file on standard output.
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/terminalUi.h"

#include "platform/standardOutput.h"
#include "vault/displayPath.h"
#include "vault/vault.h"
#include "vault/vaultFile.h"

namespace cli {

namespace {

int writeContent(TCommandCall& call) {
    const QString shown = call.arguments().front();
    TVault& vault = call.vault();
    QString problem;
    const auto entry = resolveNamedFile(vault, shown, &problem);
    if (!entry)
        return failure(problem);

    // Straight to standard output, no plain copy on disk. A damaged file
    // is found before the first byte goes out.
    platform::TStandardOutput output;
    vaultfile::decryptToSink(vault.currentFolderPath() + entry->storage, output, vault.sessionKey(),
                             {&call.ui(), QStringLiteral("Entschlüsseln ")});
    call.ui().finishProgress();
    return kOk;
}

} // namespace

const TCommand kCatCommand{
    .name = "cat",
    .synopsis = "PATH",
    .summary = "den Inhalt einer Datei ausgeben",
    .description = "Schreibt den entschlüsselten Inhalt der Datei PATH des "
                   "Sicherungscontainers auf die Standardausgabe.\nEine "
                   "beschädigte Datei wird erkannt, bevor etwas ausgegeben "
                   "wird; ein Fehler danach beendet die Ausgabe mit Status 1.",
    .minArguments = 1,
    .maxArguments = 1,
    .body = writeContent,
};

} // namespace cli
