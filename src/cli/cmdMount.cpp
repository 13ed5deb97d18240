// mount [--read-only] MOUNTPOINT: the vault as a folder until it is unmounted.
#include "cli/commands.h"
#include "cli/terminalUi.h"

#include "app/session.h"
#include "app/workFolders.h"
#include "base/error.h"
#include "ops/mountedVault.h"
#ifdef TRESORIX_HAVE_MOUNT
#include "mount/fuseMount.h"
#include "platform/paths.h"
#include "platform/rawFile.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cli {

namespace {

int mountVault(TCommandCall& call) {
    const QString mountPoint =
        QDir::cleanPath(QFileInfo(call.arguments().front()).absoluteFilePath());
    const bool readOnly = call.isSet("read-only");
    if (!QFileInfo(mountPoint).isDir())
        return failure(QStringLiteral("Kein Ordner: %1").arg(mountPoint));
    if (call.isSet("password-stdin")) {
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
    TSession& session = call.session();
    // Write buffers beyond their bound go to a folder of their own inside
    // the checked working folder.
    const auto spill = openPrivateFolder(session.workFolder() + QStringLiteral("mount/"));
    TMountedVault::Options options;
    options.readOnly = readOnly;
    // The records that let the next mount finish what a killed one left
    // must outlive a restart of the machine: the user's state folder. When
    // it cannot be used they stay beside the buffers, as good for a kill.
    std::unique_ptr<platform::TPrivateFolder> records;
    try {
        const QString state = perUserStateFolderPath();
        if (openPrivateFolder(state)) {
            records = openPrivateFolder(state + QStringLiteral("mount/"));
            // Made by the first mount: their names on the device too.
            platform::syncFolder(QFileInfo(withoutDelimiter(state)).path());
            platform::syncFolder(state);
        }
    } catch (const EAppError&) {
        // Left beside the buffers.
    }
    options.recordFolder = records.get();
    TMountedVault vault(call.vault(), call.ui(), *spill, options);
    QString reason;
    if (mount::serve(vault, mountPoint, readOnly, &reason) != 0)
        return failure(reason);
    return kOk;
#else
    (void)readOnly;
    return failure(QStringLiteral("Einbinden als Ordner gibt es auf diesem System nicht."));
#endif
}

const TOptionSpec kOptions[] = {
    {"read-only", nullptr, nullptr, "nur lesen, nichts ändern"},
    {"password-stdin", nullptr, nullptr,
     "Kennwort aus der ersten Zeile der Standardeingabe (für das Fenster)"},
};

} // namespace

const TCommand kMountCommand{
    .name = "mount",
    .synopsis = "[--read-only] MOUNTPOINT",
    .summary = "den Container als Ordner einbinden",
    .description = "Zeigt den Sicherungscontainer als Ordner MOUNTPOINT (FUSE), bis er "
                   "ausgehängt wird\n(fusermount3 -u, SIGINT, SIGTERM). Dateien, die zum "
                   "Schreiben geöffnet sind, halten\nihre Sperrdatei und werden beim "
                   "Schließen, bei fsync und nach einigen ruhigen\nSekunden "
                   "zurückgeschrieben.",
    .options = kOptions,
    .minArguments = 1,
    .maxArguments = 1,
    .body = mountVault,
};

} // namespace cli
