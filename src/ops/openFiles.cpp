#include "ops/openFiles.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "ops/lockFile.h"
#include "ops/writeBack.h"
#include "platform/paths.h"
#include "vault/vault.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QScopeGuard>

#include <chrono>

namespace {

const QString kDecryptCaption = QStringLiteral("Entschlüsseln ");

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sets flag for the life of the guard it returns.
auto busyWhile(bool& flag) {
    flag = true;
    return qScopeGuard([&flag] { flag = false; });
}

} // namespace

struct TOpenFiles::TOpen {
    int id = 0;
    QString displayName, displayPath, copyPath, vaultPath, password;
    TWorkOrigin origin;
    std::unique_ptr<TEditFolder> folder;
    std::unique_ptr<platform::TStartedProgram> program;
    qint64 startedAt = 0;
    bool programEnded = false;
    bool handedOn = false;
    bool endRequested = false;
    bool written = false; // a save went back
    // The save seen last and since when, for telling when it has settled.
    platform::TFileStamp candidate;
    qint64 candidateSince = 0;
    // The save whose write-back failed and was reported.
    platform::TFileStamp failed;
};

TOpenFiles::TOpenFiles(TUserInterface& ui, TProgramStarter startProgram, TClock clock)
    : FUi(ui), FStart(std::move(startProgram)), FClock(clock ? std::move(clock) : steadyMs) {
    // Saves are seen at once where there is an event loop to tell about them;
    // poll() finds them in any case.
    if (QCoreApplication::instance()) {
        FWatcher = std::make_unique<QFileSystemWatcher>();
        const auto check = [this] { poll(); };
        QObject::connect(FWatcher.get(), &QFileSystemWatcher::directoryChanged, check);
        QObject::connect(FWatcher.get(), &QFileSystemWatcher::fileChanged, check);
    }
}

TOpenFiles::~TOpenFiles() {
    FWatcher.reset();
    FBusy = false;
    endAll();
}

OpenOutcome TOpenFiles::open(TVault& vault, const QString& displayName,
                             platform::TPrivateFolder& workFolder) {
    const QString storage = vault.fileStorageNameOf(displayName);
    const QString vaultPath = vault.currentFolderPath() + storage;
    if (storage.isEmpty() || !isExistingFile(vaultPath)) {
        vault.loadLookup();
        return OpenOutcome::Vanished;
    }
    if (!platform::isSinglePlainName(displayName))
        throw EAppError(QStringLiteral("Der Name \"%1\" kann nicht als Dateiname verwendet werden.")
                            .arg(displayName));

    const TLockAttempt lock = acquireLockFile(vaultPath);
    if (!lock.acquired) {
        FUi.showMessage(QStringLiteral("Datei bereits geöffnet von: ") + lock.userName);
        return OpenOutcome::Locked;
    }
    auto open = std::make_unique<TOpen>();
    // Until the program runs, every way out removes the folder and the lock.
    auto undo = qScopeGuard([&] {
        if (open->folder)
            open->folder->remove();
        releaseLockFile(vaultPath);
    });

    open->id = FNextId++;
    open->displayName = displayName;
    open->displayPath = vault.currentDisplayPath() + displayName;
    open->vaultPath = vaultPath;
    open->password = vault.password();
    open->folder = std::make_unique<TEditFolder>(workFolder, TEditFolder::Kind::Open);
    open->copyPath = open->folder->copyFolderPath() + displayName;
    {
        // Made inside the checked folder without following links, and closed
        // before the program gets it.
        QString reason;
        const auto copy = open->folder->copyFolder().createFile(displayName, &reason);
        if (!copy)
            throw EAppError(apperror::cannotCreate(open->copyPath, reason));
        vault.decryptVaultFile(vaultPath, *copy, kDecryptCaption);
    }
    open->origin = {vault.root(), vault.position().storageNames, storage, displayName,
                    platform::fileStamp(open->copyPath)};
    // The record exists before any program can change the copy.
    open->folder->writeOrigin(open->origin);

    try {
        open->program = FStart(open->copyPath);
    } catch (const EAppError& e) {
        FUi.showMessage(e.text());
        return OpenOutcome::LaunchFailed;
    }
    open->startedAt = FClock();
    if (FWatcher)
        FWatcher->addPath(withoutDelimiter(open->folder->copyFolderPath()));
    undo.dismiss();
    FOpens.push_back(std::move(open));
    notify();
    return OpenOutcome::Started;
}

void TOpenFiles::poll() {
    if (FBusy)
        return;
    const auto busy = busyWhile(FBusy);
    const qint64 now = FClock();
    // By index: an open started from inside a write-back is added meanwhile.
    for (std::size_t i = 0; i < FOpens.size(); ++i)
        checkOne(*FOpens[i], now);
    for (std::size_t i = FOpens.size(); i-- > 0;)
        if (FOpens[i]->endRequested)
            finish(i);
}

void TOpenFiles::checkOne(TOpen& open, qint64 now) {
    if (!open.programEnded && (!open.program || open.program->waitForEnd(0))) {
        open.programEnded = true;
        if (!open.program || now - open.startedAt < kHandedOnMs) {
            open.handedOn = true;
            notify();
        } else {
            open.endRequested = true;
        }
    }
    if (open.endRequested)
        return; // its end writes the last save back
    const platform::TFileStamp stamp = platform::fileStamp(open.copyPath);
    if (!stamp.exists || stamp == open.origin.inStep)
        return;
    if (stamp != open.candidate) {
        open.candidate = stamp;
        open.candidateSince = now;
        return;
    }
    if (now - open.candidateSince >= kSettleMs && stamp != open.failed)
        writeBackNow(open);
}

bool TOpenFiles::writeBackNow(TOpen& open) {
    const platform::TFileStamp stamp = platform::fileStamp(open.copyPath);
    if (!stamp.exists || stamp == open.origin.inStep)
        return true;
    try {
        writeBackWorkingCopy(open.copyPath, open.origin, open.password, FUi);
    } catch (const EAppError& e) {
        if (stamp != open.failed) {
            open.failed = stamp;
            FUi.showMessage(keptCopyMessage(open.displayName, open.copyPath, e.text()));
        }
        return false;
    }
    open.written = true;
    open.failed = {};
    open.origin.inStep = stamp;
    try {
        open.folder->writeOrigin(open.origin);
    } catch (const EAppError&) {
        // An old stamp in the record only makes a clean-up keep the copy for
        // recovery, where it is found to be in the vault already.
    }
    return true;
}

void TOpenFiles::writeBackAll() {
    if (FBusy)
        return;
    const auto busy = busyWhile(FBusy);
    for (std::size_t i = 0; i < FOpens.size(); ++i)
        writeBackNow(*FOpens[i]);
}

EndOutcome TOpenFiles::finish(std::size_t index) {
    TOpen& open = *FOpens[index];
    // A save that failed before is tried again, and reported again when it
    // fails: this is the last word on it.
    open.failed = {};
    EndOutcome outcome = EndOutcome::Unchanged;
    if (!writeBackNow(open)) {
        outcome = EndOutcome::Kept; // the folder stays for recovery
    } else {
        outcome = open.written ? EndOutcome::WrittenBack : EndOutcome::Unchanged;
        open.folder->remove();
    }
    if (FWatcher)
        FWatcher->removePath(withoutDelimiter(open.folder->copyFolderPath()));
    releaseLockFile(open.vaultPath);
    FOpens.erase(FOpens.begin() + std::ptrdiff_t(index));
    FLastEnd = outcome;
    notify();
    return outcome;
}

EndOutcome TOpenFiles::end(int id) {
    for (std::size_t i = 0; i < FOpens.size(); ++i) {
        if (FOpens[i]->id != id)
            continue;
        if (FBusy) {
            FOpens[i]->endRequested = true;
            return EndOutcome::Unchanged;
        }
        const auto busy = busyWhile(FBusy);
        return finish(i);
    }
    return EndOutcome::Unchanged;
}

void TOpenFiles::endAll() {
    QList<int> ids;
    for (const auto& open : FOpens)
        ids << open->id;
    for (const int id : ids)
        end(id);
}

QList<TOpenFiles::TOpenFile> TOpenFiles::openFiles() const {
    QList<TOpenFile> files;
    for (const auto& open : FOpens)
        files.append(
            {open->id, open->displayName, open->displayPath, open->copyPath, open->handedOn});
    return files;
}

void TOpenFiles::notify() {
    if (changed)
        changed();
}
