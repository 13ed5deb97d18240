// cat PATH: the plain content of a stored file on standard output.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"
#include "vault/displayPath.h"

#include "app/session.h"
#include "base/error.h"
#include "crypto/vaultFile.h"
#include "platform/standardOutput.h"

namespace cli {

int runCat(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("cat"), QStringLiteral("PATH"),
        QStringLiteral("Schreibt den entschlüsselten Inhalt der Datei PATH des "
                       "Sicherungscontainers auf die Standardausgabe.\nEine "
                       "beschädigte Datei wird erkannt, bevor etwas ausgegeben "
                       "wird; ein Fehler danach beendet die Ausgabe mit Status 1."));
    if (const auto status = parser.parse(args, global, 1, 1))
        return *status;
    const QString shown = parser.positionalArguments().front();
    const QStringList path = splitVaultPath(shown);

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface& ui) {
        TVault& vault = session.vault;
        QString missing;
        if (!enterVaultPath(vault, path.mid(0, path.size() - 1), &missing))
            return failure(QStringLiteral("Nicht gefunden: %1").arg(missing));
        const QString name = path.value(path.size() - 1);
        const QString storage = path.isEmpty() ? QString() : vault.fileStorageNameOf(name);
        if (storage.isEmpty()) {
            if (path.isEmpty() || !vault.folderStorageNameOf(name).isEmpty())
                return failure(QStringLiteral("Ist ein Ordner: %1").arg(shown));
            return failure(QStringLiteral("Nicht gefunden: %1").arg(joinVaultPath(path)));
        }

        // Straight to standard output, no plain copy on disk. A damaged file
        // is found before the first byte goes out.
        platform::TStandardOutput output;
        vaultfile::decryptToSink(vault.currentFolderPath() + storage, output, vault.sessionKey(),
                                 {&ui, QStringLiteral("Entschlüsseln ")});
        ui.finishProgress();
        return int(kOk);
    });
}

} // namespace cli
