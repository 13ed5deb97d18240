// archive-export [--archive-password-file FILE] ARCHIVE PATH...: stored files
// into an encrypted ".trx" archive, as the file list's "Exportieren als
// verschlüsseltes Dateiarchiv" writes it.
#include "cli/archivePassword.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "ops/exportArchive.h"
#include "vault/displayPath.h"
#include "vault/vault.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

int runArchiveExport(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("archive-export"),
        QStringLiteral("[--archive-password-file FILE] ARCHIVE PATH..."),
        QStringLiteral("Schreibt die Dateien PATH des Sicherungscontainers in das verschlüsselte "
                       "Dateiarchiv\nARCHIVE (\".trx\" wird angehängt, wenn der Name es nicht "
                       "enthält); eine vorhandene\nDatei wird erst ersetzt, wenn das neue Archiv "
                       "vollständig ist. Dateien gleichen\nNamens aus verschiedenen Ordnern werden "
                       "abgelehnt: ein Archiv kennt keine Ordner.\nDas Archivpasswort kommt aus "
                       "TRESORIX_ARCHIVE_PASSWORD, sonst aus der ersten Zeile\nvon FILE, sonst vom "
                       "Terminal. Gibt den Pfad des Archivs aus."));
    parser.addOption(QCommandLineOption(QLatin1String(kArchivePasswordFileOption),
                                        QStringLiteral("Archivpasswort aus der ersten Zeile von "
                                                       "FILE"),
                                        QStringLiteral("FILE")));
    if (const auto status = parser.parse(args, global, 2, -1))
        return *status;
    QStringList paths = parser.positionalArguments();
    const QString archive = archivePathFor(QFileInfo(paths.takeFirst()).absoluteFilePath());
    const QString passwordFile = parser.value(QLatin1String(kArchivePasswordFileOption));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface& ui) {
        TVault& vault = session.vault();
        QList<TArchiveItem> items;
        for (const QString& shown : paths) {
            const QStringList path = splitVaultPath(shown);
            QString missing;
            if (!enterVaultPath(vault, path.mid(0, path.size() - 1), &missing))
                return failure(QStringLiteral("Nicht gefunden: %1").arg(missing));
            if (path.isEmpty() || vault.fileStorageNameOf(path.last()).isEmpty()) {
                if (!path.isEmpty() && vault.folderStorageNameOf(path.last()).isEmpty())
                    return failure(QStringLiteral("Nicht gefunden: %1").arg(joinVaultPath(path)));
                return failure(QStringLiteral("Es können nur Dateien exportiert werden! (%1)")
                                   .arg(joinVaultPath(path)));
            }
            items << archiveItemsInCurrentFolder(vault, {path.last()});
        }
        // Before the password is asked: such an export cannot be made.
        refuseRepeatedArchiveNames(items);
        const auto password = archivePassword(passwordFile);
        if (!password)
            return int(kFailed);
        exportArchive(vault, items, archive, *password, session.workFolder());
        ui.finishProgress();
        out() << QDir::toNativeSeparators(archive) << "\n";
        out().flush();
        return int(kOk);
    });
}

} // namespace cli
