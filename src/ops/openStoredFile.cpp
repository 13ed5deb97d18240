#include "ops/openStoredFile.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "ops/importRun.h"
#include "ops/lockFile.h"
#include "platform/paths.h"
#include "platform/privateFolder.h"
#include "vault/vault.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

const QString kDecryptCaption = QStringLiteral("Entschlüsseln ");

// What tells an edited working copy from the decrypted one: its size and
// its modification time at the file system's full resolution.
struct TStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const TStamp&) const = default;
};

std::optional<TStamp> stampOf(const QString& path) {
    std::error_code error;
    const std::filesystem::path file(path.toStdU16String());
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    return TStamp{size, modified};
}

struct TLockRelease {
    QString vaultPath;
    ~TLockRelease() { releaseLockFile(vaultPath); }
};

} // namespace

OpenOutcome openStoredFile(TVault& vault, TUserInterface& ui, const QString& displayName,
                           platform::TPrivateFolder& workFolder,
                           const TProgramStarter& startProgram) {
    const QString storage = vault.fileStorageNameOf(displayName);
    const QString vaultPath = vault.currentFolderPath() + storage;
    if (storage.isEmpty() || !isExistingFile(vaultPath)) {
        vault.loadLookup();
        return OpenOutcome::Vanished;
    }
    if (!platform::isSinglePlainName(displayName))
        throw EAppError(QStringLiteral("Der Name \"%1\" kann nicht als Dateiname verwendet werden.")
                            .arg(displayName));
    // This open's own paths: other opens may run while it waits.
    const QString workingCopy = workFolder.path() + displayName;
    const TFolderPosition origin = vault.position();

    const TLockAttempt lock = acquireLockFile(vaultPath);
    if (!lock.acquired) {
        ui.showMessage(QStringLiteral("Datei bereits geöffnet von: ") + lock.userName);
        return OpenOutcome::Locked;
    }
    const TLockRelease release{vaultPath};

    {
        // Made inside the checked folder without following links, and closed
        // before the program gets it.
        QString reason;
        const auto copy = workFolder.createFile(displayName, &reason);
        if (!copy)
            throw EAppError(apperror::cannotCreate(workingCopy, reason));
        vault.decryptVaultFile(vaultPath, *copy, kDecryptCaption);
    }
    const std::optional<TStamp> before = stampOf(workingCopy);

    std::unique_ptr<platform::TStartedProgram> program;
    try {
        program = startProgram(workingCopy);
    } catch (const EAppError& e) {
        ui.showMessage(e.text());
        return OpenOutcome::LaunchFailed;
    }
    if (program)
        while (!program->waitForEnd(500))
            ui.processEvents();

    const std::optional<TStamp> after = stampOf(workingCopy);
    if (!after || after == before)
        return OpenOutcome::Unchanged;

    // Back into the folder of origin, through a vault of its own so that the
    // window's position stays where the user is now.
    TVault target(&ui);
    target.sMainFolder = vault.sMainFolder;
    target.setPassword(vault.password());
    target.moveTo(origin);
    TImportRun run(target, ui, false);
    run.importFiles({workingCopy}, true);
    run.finish();
    return OpenOutcome::WrittenBack;
}
