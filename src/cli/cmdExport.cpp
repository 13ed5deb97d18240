// export [-r] PATH... DEST: stored files (and with -r folder trees) as
// plain files into an existing folder.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "ops/exportFiles.h"
#include "vault/displayPath.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

int runExport(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("export"), QStringLiteral("[-r] PATH... DEST"),
        QStringLiteral("Schreibt die Dateien PATH des Sicherungscontainers entschlüsselt in den "
                       "vorhandenen\nOrdner DEST; Dateien gleichen Namens werden ersetzt. Ein "
                       "Ordner braucht -r und\nwird mit allem darunter nach DEST/Name "
                       "geschrieben."));
    parser.addOption(
        QCommandLineOption(QStringList{QStringLiteral("r"), QStringLiteral("recursive")},
                           QStringLiteral("Ordner mit allen Unterordnern exportieren")));
    if (const auto status = parser.parse(args, global, 2, -1))
        return *status;
    QStringList paths = parser.positionalArguments();
    const QString destination = QFileInfo(paths.takeLast()).absoluteFilePath();
    const bool recursive = parser.isSet(QStringLiteral("r"));
    if (!QFileInfo(destination).isDir())
        return failure(QStringLiteral("Kein vorhandener Ordner: %1")
                           .arg(QDir::toNativeSeparators(destination)));

    return withSession(global, true, [&](TSession& session, TTerminalUserInterface& ui) {
        TVault& vault = session.vault();
        int exported = 0;
        for (const QString& shown : paths) {
            const QStringList path = splitVaultPath(shown);
            QString missing;
            if (!enterVaultPath(vault, path.mid(0, path.size() - 1), &missing))
                return failure(QStringLiteral("Nicht gefunden: %1").arg(missing));
            if (path.isEmpty()) {
                if (!recursive)
                    return failure(QStringLiteral("Ist ein Ordner (-r fehlt): %1").arg(shown));
                exported += exportCurrentFolderTree(vault, destination);
                continue;
            }
            const QString name = path.last();
            if (!vault.fileStorageNameOf(name).isEmpty()) {
                exported += exportStoredFiles(vault, {name}, destination);
            } else if (!vault.folderStorageNameOf(name).isEmpty()) {
                if (!recursive)
                    return failure(QStringLiteral("Ist ein Ordner (-r fehlt): %1").arg(shown));
                exported += exportFolderTree(vault, name, destination);
            } else {
                return failure(QStringLiteral("Nicht gefunden: %1").arg(joinVaultPath(path)));
            }
        }
        ui.finishProgress();
        out() << exported << "\n";
        out().flush();
        return int(kOk);
    });
}

} // namespace cli
