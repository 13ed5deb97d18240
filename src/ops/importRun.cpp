#include "ops/importRun.h"

#include "base/error.h"
#include "base/progress.h"
#include "base/userInterface.h"
#include "platform/rawFile.h"
#include "vault/entryName.h"
#include "vault/storeBatch.h"
#include "vault/vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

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

// Storage names for a batch put in place on a thread of its own: the
// vault's generator stays with the thread that uses the vault.
std::function<QString()> storageNamesOfItsOwn(TVault& vault) {
    auto random = std::make_shared<QRandomGenerator>(vault.storageNameSource());
    return [random] { return TVault::randomStorageName(*random); };
}

} // namespace

TImportRun::TImportRun(TVault& vault, TUserInterface& ui, bool offerToDeleteOriginals)
    : FVault(vault), FUi(ui), FOfferToDelete(offerToDeleteOriginals) {}

TImportRun::~TImportRun() {
    // An operation that ended by an error of its own still stores what was
    // written; the error it raises is the one to report.
    try {
        finish();
    } catch (...) {
    }
}

void TImportRun::finish() {
    QStringList stored;
    storeBatch(&stored);
}

void TImportRun::writeBatch() {
    FBatch->write({&FUi, kImportCaption}, [this](qsizetype i) {
        const int percent = FPercents[std::size_t(i)];
        FUi.progressAll(percent, QStringLiteral("Fortschritt: ") + QString::number(percent) + '%');
        FUi.processEvents();
    });
}

void TImportRun::awaitStoring(QStringList* storedSources) {
    if (!FBatch || !FBatch->isStoring())
        return;
    const qsizetype before = storedSources->size();
    std::exception_ptr error;
    try {
        FBatch->awaitStore(storedSources);
    } catch (...) {
        error = std::current_exception();
    }
    FStoringPass.reset();
    FStored += int(storedSources->size() - before);
    FVault.loadLookup();
    if (error) {
        // The files after a failed one stay unstored.
        FBatch.reset();
        FPercents.clear();
        std::rethrow_exception(error);
    }
}

void TImportRun::storeBatch(QStringList* storedSources, bool inBackground) {
    awaitStoring(storedSources);
    if (!FBatch || FBatch->isEmpty())
        return;
    // The files before a failed one are stored all the same.
    std::exception_ptr error;
    try {
        writeBatch();
    } catch (...) {
        error = std::current_exception();
    }
    FPercents.clear();
    if (inBackground && !error) {
        FStoringPass = FVault.beginWriting();
        FBatch->startStore(storageNamesOfItsOwn(FVault));
        return;
    }
    const qsizetype before = storedSources->size();
    try {
        FBatch->store([this] { return FVault.randomStorageName(); }, storedSources);
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    FStored += int(storedSources->size() - before);
    FVault.loadLookup();
    if (error)
        std::rethrow_exception(error);
}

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
    // Files of earlier quiet runs are no originals of this one.
    if (!quiet)
        finish();
    if (!FBatch)
        FBatch = std::make_unique<TStoreBatch>(FVault.sessionKey());

    try {
        const auto writing = FVault.beginWriting(); // no password change meanwhile
        const QString destination = FVault.currentFolderPath();
        FVault.loadLookup();
        const qsizetype n = paths.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QString& path = paths[i];
            // Opened first: a path that names no file (any more) is passed over,
            // and the file stays held until its vault file is written. Only
            // what cannot be opened as a plain file is looked at further.
            auto source = platform::openPlainFile(path);
            if (!source) {
                if (const QString reason = reasonToSkip(path); !reason.isEmpty())
                    FSkipped << skippedEntry(path, reason);
                continue;
            }
            const QString name = QFileInfo(path).fileName();
            if (isDotsAndBlanksOnly(name)) {
                FSkipped << skippedEntry(path, kForbiddenNameMessage);
                continue;
            }
            const QString sealed = FVault.sealName(name);
            // A name that a file of the batch is stored under already: that
            // one is stored first, so that this one replaces it.
            if (FBatch->holdsNew(destination, sealed))
                storeBatch(&storedSources);
            // The stored file of this name; a folder of the same name does not
            // count (a file cannot be written over a folder: it gets a line of
            // its own beside the folder's).
            QString existing = FVault.storageNameForSealed(sealed);
            if (!existing.isEmpty() && QFileInfo(destination + existing).isDir())
                existing = storedFileForSealed(FVault.lookup(), destination, sealed);
            if (existing.isEmpty()) {
                // A new name: its line is written only after its file is in place.
                FBatch->addNew(
                    std::move(source), destination, sealed, FVault.lookup(),
                    [this] { return FVault.randomStorageName(); }, path);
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
                if (FBatch->holdsReplacement(destination + existing))
                    storeBatch(&storedSources);
                FBatch->addReplacement(std::move(source), destination + existing, path);
            }
            FPercents.push_back(roundedPercent(i + 1, n));
            if (FBatch->isFull())
                storeBatch(&storedSources, quiet && FStoreAtFinish);
        }
        // With storing at finish, a quiet run's files are written now (their
        // progress belongs to it) and put in place with those of the next
        // runs of the operation.
        if (quiet && FStoreAtFinish)
            writeBatch();
        else
            storeBatch(&storedSources);
    } catch (...) {
        // What was gathered before the failure is stored as if one by one.
        try {
            storeBatch(&storedSources);
        } catch (...) {
            // The first error is the one to report.
        }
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
