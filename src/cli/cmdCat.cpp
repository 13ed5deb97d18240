// cat PATH: the plain content of a stored file on standard output.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminalUi.h"
#include "vault/displayPath.h"

#include "app/session.h"
#include "base/error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace cli {

namespace {

// Copies the file at path to standard output as it is. False when a write
// failed (a closed pipe among others).
bool copyToStdout(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (std::fwrite(block.constData(), 1, std::size_t(n), stdout) != std::size_t(n))
            return false;
    }
    return std::fflush(stdout) == 0;
}

} // namespace

int runCat(const TGlobalOptions& given, const QStringList& args) {
    TGlobalOptions global = given;
    TCommandParser parser(QStringLiteral("cat"), QStringLiteral("PATH"),
                          QStringLiteral("Schreibt den entschlüsselten Inhalt der Datei PATH des "
                                         "Sicherungscontainers auf die Standardausgabe."));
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

        // The plain content goes through a file of the user's own working
        // folder, removed again on every way out; nothing reaches standard
        // output unless the whole file decrypted.
        QTemporaryFile plain(session.perUserWorkFolder() + QStringLiteral("cat-XXXXXX"));
        if (!plain.open())
            return failure(apperror::cannotCreate(QDir::toNativeSeparators(plain.fileTemplate()),
                                                  plain.errorString()));
        plain.close();
        vault.exportVaultFile(vault.currentFolderPath() + storage, plain.fileName());
        ui.finishProgress();
#ifndef _WIN32
        // A reader that stops early must not end the process before the
        // plain copy is removed.
        std::signal(SIGPIPE, SIG_IGN);
#endif
        if (!copyToStdout(plain.fileName()))
            return failure(QStringLiteral("Fehler beim Schreiben auf die Standardausgabe"));
        return int(kOk);
    });
}

} // namespace cli
