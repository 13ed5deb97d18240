// verify [--full]: the health of the whole vault under the password.
#include "cli/commands.h"
#include "cli/terminalUi.h"

#include "ops/verifyVault.h"
#include "platform/byteSink.h"
#include "vault/vault.h"
#include "vault/vaultFile.h"

namespace cli {

namespace {

int verify(TCommandCall& call) {
    const bool full = call.isSet("full");
    TVault& vault = call.vault();
    // A whole decryption goes nowhere: no plain byte reaches the disk.
    struct TDiscard : platform::TByteSink {
        void write(const void*, std::int64_t) override {}
    };
    std::function<void(const QString&)> decryptWhole;
    if (full)
        decryptWhole = [&](const QString& vaultPath) {
            TDiscard nowhere;
            vaultfile::decryptToSink(vaultPath, nowhere, vault.sessionKey(), {});
        };
    const TVerifyReport report = verifyVault(vault.root(), vault.sessionKey(), decryptWhole);
    call.ui().finishProgress();
    for (const QString& problem : report.problems)
        out() << problem << "\n";
    out() << QStringLiteral("Geprüft: %1 Ordner, %2 Dateien; %3 Namen anderer Kennwörter; "
                            "%4 Probleme")
                 .arg(report.folders)
                 .arg(report.files)
                 .arg(report.foreignNames)
                 .arg(report.problems.size())
          << "\n";
    out().flush();
    return report.problems.isEmpty() ? kOk : kFailed;
}

const TOptionSpec kOptions[] = {
    {"full", nullptr, nullptr, "jede Datei ganz entschlüsseln"},
};

} // namespace

const TCommand kVerifyCommand{
    .name = "verify",
    .synopsis = "[--full]",
    .summary = "den ganzen Container prüfen",
    .description = "Prüft den ganzen Sicherungscontainer, nur lesend: ein Problem je Zeile, "
                   "dann eine\nZusammenfassung. Dateien werden an ihren Blocklängen und "
                   "letzten Blöcken geprüft;\n--full entschlüsselt zusätzlich jede Datei "
                   "dieses Kennworts.",
    .options = kOptions,
    .body = verify,
};

} // namespace cli
