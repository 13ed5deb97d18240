#include "ops/importRun.h"

#include "base/error.h"
#include "base/progress.h"
#include "base/userInterface.h"
#include "ops/importArchive.h"
#include "platform/rawFile.h"
#include "vault/entryName.h"
#include "vault/vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kImportCaption = QStringLiteral("Verschlüsseln und Kopieren ");

// Storage name of the first line with this sealed name that is not a folder
// on disk; "" when every such line is a folder.
QString storedFileForSealed(const TLookupTable& table, const QString& folder,
                            const QString& sealed) {
    for (qsizetype i = 0; i < table.count(); ++i)
        if (table.sealedNameAt(i) == sealed && !QFileInfo(folder + table.storageNameAt(i)).isDir())
            return table.storageNameAt(i);
    return {};
}

const QString kUnreadableName = QStringLiteral("der Name ist kein gültiges UTF-8");

// Why path cannot be imported, or "" when it can be opened as a plain file
// or is to be passed over silently (nothing there, a folder).
QString reasonToSkip(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir() || info.isFile())
        return {};
    return QStringLiteral("keine gewöhnliche Datei (Pipe, Socket oder Gerät)");
}

QString skippedEntry(const QString& path, const QString& reason) {
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
}

} // namespace

TImportRun::TImportRun(TVault& vault, TUserInterface& ui, bool offerToDeleteOriginals)
    : FVault(vault), FUi(ui), FOfferToDelete(offerToDeleteOriginals) {}

void TImportRun::importFiles(const QStringList& paths, bool quiet) {
    if (FCancel)
        return;

    QStringList storedSources;
    auto endOfRun = [&] {
        if (FOfferToDelete && !quiet &&
            FUi.ask(QStringLiteral("Original Datei(en) löschen?"),
                    {TUserInterface::Button::Yes, TUserInterface::Button::Cancel}) ==
                TUserInterface::Button::Yes)
            for (const QString& path : storedSources)
                QFile::remove(path); // a failure to delete is ignored
    };

    try {
        const auto writing = FVault.beginWriting(); // no password change meanwhile
        const QString destination = FVault.currentFolderPath();
        FVault.loadLookup();
        const qsizetype n = paths.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QString& path = paths[i];
            if (const QString reason = reasonToSkip(path); !reason.isEmpty()) {
                FSkipped << skippedEntry(path, reason);
                continue;
            }
            // Opened first: a path that names no file (any more) is passed over,
            // and the file stays held while its line and its vault file are written.
            const auto source = platform::openPlainFile(path);
            if (!source)
                continue;
            const QString name = QFileInfo(path).fileName();
            if (isDotsAndBlanksOnly(name)) {
                FSkipped << skippedEntry(path, kForbiddenNameMessage);
                continue;
            }
            const QString sealed = FVault.sealName(name);
            // The stored file of this name; a folder of the same name does not
            // count (a file cannot be written over a folder: it gets a line of
            // its own beside the folder's).
            QString existing = FVault.storageNameForSealed(sealed);
            if (!existing.isEmpty() && QFileInfo(destination + existing).isDir())
                existing = storedFileForSealed(FVault.lookup(), destination, sealed);
            if (existing.isEmpty()) {
                // A new name: its line goes on disk before the file is written,
                // and goes again when the file could not be stored.
                const QString storage = FVault.addEntry(sealed);
                try {
                    FVault.encryptFileToVault(*source, destination + storage, kImportCaption);
                } catch (...) {
                    try {
                        FVault.removeEntry(storage);
                    } catch (const EAppError&) {
                        // The first error is the one to report.
                    }
                    throw;
                }
            } else {
                if (!FReplaceAll && !quiet) {
                    const auto answer = FUi.ask(
                        name + QStringLiteral(": Diese Datei im Sicherungscontainer ersetzen?"),
                        {TUserInterface::Button::Yes, TUserInterface::Button::Cancel,
                         TUserInterface::Button::All});
                    if (answer == TUserInterface::Button::All)
                        FReplaceAll = true;
                    else if (answer != TUserInterface::Button::Yes) {
                        FCancel = true;
                        break;
                    }
                }
                // Replaced under its old storage name; the table is unchanged.
                FVault.encryptFileToVault(*source, destination + existing, kImportCaption);
            }
            storedSources.append(path);
            ++FStored;
            const int percent = roundedPercent(i + 1, n);
            FUi.progressAll(percent,
                            QStringLiteral("Fortschritt: ") + QString::number(percent) + '%');
            FUi.processEvents();
        }
    } catch (...) {
        endOfRun();
        throw;
    }
    endOfRun();
}

void TImportRun::skipUnreadable(const QStringList& paths) {
    for (const QString& path : paths)
        FSkipped << skippedEntry(path, kUnreadableName);
}

void TImportRun::skip(const QString& path, const QString& reason) {
    FSkipped << skippedEntry(path, reason);
}

void TImportRun::showSummary() const {
    FUi.progressAll(100, QStringLiteral("Datei(en) hinzugefügt - Anzahl der Dateien: ") +
                             QString::number(FFound));
    reportSkipped();
}

void TImportRun::reportSkipped() const {
    if (!FSkipped.isEmpty())
        FUi.showMessage(QStringLiteral("Folgende Einträge wurden nicht importiert:\n") +
                        FSkipped.join(QLatin1Char('\n')));
}

TImportSummary importQueuedFiles(TVault& vault, TUserInterface& ui, const QStringList& paths,
                                 bool offerToDeleteOriginals) {
    // An archive among them (a ".trx" opened from the file manager) is
    // imported as an archive, the rest in one run.
    QStringList files;
    for (const QString& path : paths) {
        if (isArchivePath(path))
            importArchive(vault, ui, path, offerToDeleteOriginals);
        else
            files << path;
    }
    TImportRun run(vault, ui, offerToDeleteOriginals);
    run.importFiles(files, false);
    run.reportSkipped();
    return run.summary();
}
