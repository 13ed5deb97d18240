// verify [--full]: the health of the whole vault under the password.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "ops/verifyVault.h"
#include "platform/byteSink.h"
#include "vault/vaultFile.h"

namespace cli {

// The verify options are parsed on a copy of the global options, with no positional arguments
// allowed. The check then runs inside a session. Problems are printed one a line before the
// summary, and the exit status is failure exactly when there is at least one problem.
int runVerify(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("verify"), QStringLiteral("[--full]"),
        QStringLiteral("Prüft den ganzen Sicherungscontainer, nur lesend: ein Problem je Zeile, "
                       "dann eine\nZusammenfassung. Dateien werden an ihren Blocklängen und "
                       "letzten Blöcken geprüft;\n--full entschlüsselt zusätzlich jede Datei "
                       "dieses Kennworts."));
    parser.addOption(QCommandLineOption(QStringLiteral("full"),
                                        QStringLiteral("jede Datei ganz entschlüsseln")));
    // A returned status ends the command with it, before any session is opened.
    if (const auto status = parser.parse(args, global, 0, 0))
        return *status;
    const bool full = parser.isSet(QStringLiteral("full"));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface& ui) {
        TVault& vault = session.vault();
        // A whole decryption goes nowhere: no plain byte reaches the disk.
        struct TDiscard : platform::TByteSink {
            void write(const void*, std::int64_t) override {}
        };
        // Stays empty without --full and is passed to verifyVault as it is.
        std::function<void(const QString&)> decryptWhole;
        if (full)
            decryptWhole = [&](const QString& vaultPath) {
                // A fresh sink per file; its write drops every byte, so decryption only tests that
                // the file decrypts.
                TDiscard nowhere;
                vaultfile::decryptToSink(vaultPath, nowhere, vault.sessionKey(), {});
            };
        const TVerifyReport report = verifyVault(vault.root(), vault.sessionKey(), decryptWhole);
        // Progress is closed before the problem lines are written.
        ui.finishProgress();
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
        // Both branches are cast to int so the lambda has one return type.
        return report.problems.isEmpty() ? int(kOk) : int(kFailed);
    });
}

} // namespace cli
