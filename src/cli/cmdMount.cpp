// mount [--read-only] MOUNTPOINT: the vault as a folder until it is unmounted.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "app/workFolders.h"
#include "ops/mountedVault.h"
#ifdef TRESORIX_HAVE_MOUNT
#include "mount/fuseMount.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cli {

int runMount(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(
        QStringLiteral("mount"), QStringLiteral("[--read-only] MOUNTPOINT"),
        QStringLiteral("Zeigt den Sicherungscontainer als Ordner MOUNTPOINT (FUSE), bis er "
                       "ausgehängt wird\n(fusermount3 -u, SIGINT, SIGTERM). Dateien, die zum "
                       "Schreiben geöffnet sind, halten\nihre Sperrdatei und werden beim "
                       "Schließen, bei fsync und nach einigen ruhigen\nSekunden "
                       "zurückgeschrieben."));
    parser.addOption(QCommandLineOption(QStringLiteral("read-only"),
                                        QStringLiteral("nur lesen, nichts ändern")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("password-stdin"),
        QStringLiteral("Kennwort aus der ersten Zeile der Standardeingabe (für das Fenster)")));
    if (const auto status = parser.parse(args, global, 1, 1))
        return *status;
    const QString mountPoint =
        QDir::cleanPath(QFileInfo(parser.positionalArguments().front()).absoluteFilePath());
    const bool readOnly = parser.isSet(QStringLiteral("read-only"));
    if (!QFileInfo(mountPoint).isDir())
        return failure(QStringLiteral("Kein Ordner: %1").arg(mountPoint));
    if (parser.isSet(QStringLiteral("password-stdin"))) {
        // The window hands the password over through a pipe, never on the
        // command line; it is taken as the environment's would be (and
        // checked as text there), inside this process only.
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return failure(QStringLiteral("Kein Kennwort auf der Standardeingabe."));
        QByteArray line = input.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        qputenv("TRESORIX_PASSWORD", line);
    }

#ifdef TRESORIX_HAVE_MOUNT
    return withSession(global, true, [&](TSession& session, TTerminalUserInterface& ui) {
        // Write buffers beyond their bound go to a folder of their own inside
        // the checked working folder.
        const auto spill = openPrivateFolder(session.workFolder() + QStringLiteral("mount/"));
        TMountedVault::Options options;
        options.readOnly = readOnly;
        TMountedVault vault(session.vault(), ui, *spill, options);
        QString reason;
        if (mount::serve(vault, mountPoint, readOnly, &reason) != 0)
            return failure(reason);
        return int(kOk);
    });
#else
    (void)readOnly;
    return failure(QStringLiteral("Einbinden als Ordner gibt es auf diesem System nicht."));
#endif
}

} // namespace cli
