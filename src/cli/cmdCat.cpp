// cat PATH: the plain content of a stored file on standard output.
#include "cli/commands.h"
#include "cli/namedEntry.h"
#include "cli/options.h"
#include "cli/terminalUi.h"
#include "vault/displayPath.h"

#include "app/session.h"
#include "base/error.h"
#include "platform/standardOutput.h"
#include "vault/vaultFile.h"

namespace cli {

// Parses its own arguments and opens the session through withSession. It works on a copy of the
// global options, so parsing the command's flags can change them for this run only.
int runCat(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("cat"), QStringLiteral("PATH"),
        QStringLiteral("Schreibt den entschlüsselten Inhalt der Datei PATH des "
                       "Sicherungscontainers auf die Standardausgabe.\nEine "
                       "beschädigte Datei wird erkannt, bevor etwas ausgegeben "
                       "wird; ein Fehler danach beendet die Ausgabe mit Status 1."));
    // parse returns a status when the run ends there (help or a usage error) and nothing when the
    // command should go on; exactly one positional argument is required.
    if (const auto status = parser.parse(args, global, 1, 1))
        return *status;
    const QString shown = parser.positionalArguments().front();
    const QStringList path = splitVaultPath(shown);

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface& ui) {
        TVault& vault = session.vault();
        QString problem;
        // An empty path means the top level. It skips resolving and falls through to the "Ist ein
        // Ordner" message, because the top level is a folder.
        const auto entry = path.isEmpty() ? std::nullopt : resolveNamedEntry(vault, path, &problem);
        if (!entry && !path.isEmpty())
            return failure(problem);
        if (!entry || entry->isFolder)
            return failure(QStringLiteral("Ist ein Ordner: %1").arg(shown));
        // The stored name is joined to the current folder path, which the resolve has just set to
        // the entry's folder.
        const QString storage = entry->storage;

        // Straight to standard output, no plain copy on disk. A damaged file
        // is found before the first byte goes out.
        platform::TStandardOutput output;
        // Decrypts with the session key into the standard output sink, with progress captioned
        // "Entschlüsseln ".
        vaultfile::decryptToSink(vault.currentFolderPath() + storage, output, vault.sessionKey(),
                                 {&ui, QStringLiteral("Entschlüsseln ")});
        ui.finishProgress();
        return int(kOk);
    });
}

} // namespace cli
