// archive-import [--archive-password-file FILE] [--to PATH] [--skip-existing]
// ARCHIVE: the stored files of an encrypted ".trx" archive into a vault
// folder, as the window imports a chosen archive.
#include "cli/archivePassword.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "ops/importArchive.h"
#include "ops/importTree.h"
#include "vault/displayPath.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

int runArchiveImport(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("archive-import"),
        QStringLiteral("[--archive-password-file FILE] [--to PATH] [--skip-existing] ARCHIVE"),
        QStringLiteral("Importiert die Dateien des verschlüsselten Dateiarchivs ARCHIVE in den "
                       "Ordner PATH\ndes Sicherungscontainers (sonst die oberste Ebene); fehlende "
                       "Ordner von PATH\nwerden angelegt. Vorhandene Dateien gleichen Namens "
                       "werden ersetzt. Das\nArchivpasswort kommt aus TRESORIX_ARCHIVE_PASSWORD, "
                       "sonst aus der ersten Zeile von\nFILE, sonst vom Terminal. Gibt die Anzahl "
                       "der importierten Dateien aus; nicht\nimportierte Einträge werden genannt "
                       "(Exit-Status 1)."));
    parser.addOption(QCommandLineOption(QLatin1String(kArchivePasswordFileOption),
                                        QStringLiteral("Archivpasswort aus der ersten Zeile von "
                                                       "FILE"),
                                        QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(QStringLiteral("to"),
                                        QStringLiteral("der Zielordner im Sicherungscontainer"),
                                        QStringLiteral("PATH")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("skip-existing"),
        QStringLiteral("vorhandene Dateien nicht ersetzen, sondern überspringen und melden")));
    if (const auto status = parser.parse(args, global, 1, 1))
        return *status;
    const QString archive = QFileInfo(parser.positionalArguments().front()).absoluteFilePath();
    const QStringList target = splitVaultPath(parser.value(QStringLiteral("to")));
    const bool skipExisting = parser.isSet(QStringLiteral("skip-existing"));
    const QString passwordFile = parser.value(QLatin1String(kArchivePasswordFileOption));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface& ui) {
        if (!QFileInfo(archive).isFile())
            return failure(QStringLiteral("Datei %1 kann nicht geöffnet werden. Die Datei "
                                          "existiert nicht.")
                               .arg(QDir::toNativeSeparators(archive)));
        const auto password = archivePassword(passwordFile);
        if (!password)
            return int(kFailed);
        TTreeImport import(session.vault(), ui, false);
        const TImportPolicy policy{skipExisting ? ExistingName::Skip : ExistingName::Replace,
                                   target};
        const TArchiveImportResult result = importArchiveEntries(
            session.vault(), archive, *password,
            [&](const QStringList& plainFiles) { import.importFiles(plainFiles, policy); });
        import.finish();
        ui.finishProgress();
        if (!result.passwordAccepted)
            return failure(QStringLiteral("Passwort ungültig"));
        for (const QString& refused : result.refused)
            err() << QStringLiteral("Nicht importiert: ") << refused << "\n";
        err().flush();
        import.run().reportSkipped();
        out() << import.run().stored() << "\n";
        out().flush();
        return result.refused.isEmpty() && import.run().skipped().isEmpty() ? int(kOk)
                                                                            : int(kFailed);
    });
}

} // namespace cli
