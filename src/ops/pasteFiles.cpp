#include "ops/pasteFiles.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "ops/lockFile.h"
#include "ops/vaultEntry.h"
#include "persist/atomicFile.h"
#include "platform/rawFile.h"
#include "vault/lookupTable.h"
#include "vault/vault.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <vector>

using platform::TRawFile;

namespace {

// Moves the vault file at from to the new name to, which must not exist;
// false with reason otherwise.
bool moveVaultFile(const QString& from, const QString& to, QString* reason) {
    const auto file =
        TRawFile::open(from, TRawFile::Mode::ReadExisting, TRawFile::Permissions::Normal, reason);
    return file && file->renameTo(to, false, reason);
}

const QString kLookupName = QStringLiteral("lookup");
constexpr qint64 kCopyBlock = 1 << 20;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

struct TLockRelease {
    QString vaultPath;
    ~TLockRelease() { releaseLockFile(vaultPath); }
};

// Takes the line of a file that was not pasted out of the table again.
void dropLine(TVault& vault, const QString& storage) {
    try {
        vault.removeEntry(storage);
    } catch (const EAppError&) {
        // The table keeps the line on disk; the failure that led here is
        // the one to report.
    }
}

class TPaste {
public:
    TPaste(TVault& vault, const TRememberedFiles& files)
        : FVault(vault), FFiles(files), FDestination(vault.currentFolderPath()),
          FSameFolder(files.sourceFolder == FDestination) {}

    TPasteReport run(bool move) {
        TPasteReport report;
        FVault.loadLookup();
        for (const TRememberedEntry& entry : FFiles.entries) {
            const QString source = isTenDigitStorageName(entry.storageName)
                                       ? FFiles.sourceFolder + entry.storageName
                                       : QString();
            if (source.isEmpty() || !isPlainVaultFile(source)) {
                report.notFiles << entry.displayName;
                continue;
            }
            const QString name =
                FSameFolder ? pastedCopyName(entry.displayName) : entry.displayName;
            const QString sealed = FVault.sealName(name);
            if (!FVault.storageNameForSealed(sealed).isEmpty()) {
                report.nameInUse << name;
                continue;
            }
            try {
                if (move)
                    moveFile(entry.storageName, source, sealed);
                else
                    copyFile(source, sealed);
                report.pasted << name;
            } catch (const EAppError& e) {
                report.failed << entry.displayName + QStringLiteral(": ") + e.text();
            }
        }
        return report;
    }

private:
    void copyFile(const QString& source, const QString& sealed) {
        const QString storage = FVault.addEntry(sealed);
        try {
            copyVaultFile(source, FDestination + storage);
        } catch (const EAppError&) {
            dropLine(FVault, storage);
            throw;
        }
    }

    void moveFile(const QString& oldStorage, const QString& source, const QString& sealed) {
        const TLockAttempt lock = acquireLockFile(source);
        if (!lock.acquired)
            throw EAppError(QStringLiteral("Datei bereits geöffnet von: ") + lock.userName);
        const TLockRelease release{source};

        // The source table is read before anything moves: one that cannot be
        // read must not be written.
        std::unique_ptr<TLookupTable> sourceTable;
        const QString sourceTablePath = FFiles.sourceFolder + kLookupName;
        if (!FSameFolder) {
            sourceTable = std::make_unique<TLookupTable>();
            if (sourceTable->load(sourceTablePath) == TLookupTable::LoadState::Unreadable)
                throw EAppError(QStringLiteral("Die Tabelle %1 kann nicht gelesen werden.")
                                    .arg(native(sourceTablePath)));
        }

        const QString storage = FVault.addEntry(sealed);
        const QString target = FDestination + storage;
        QString reason;
        if (!moveVaultFile(source, target, &reason)) {
            dropLine(FVault, storage);
            throw EAppError(apperror::cannotCreate(native(target), reason));
        }
        try {
            if (FSameFolder) {
                FVault.removeEntry(oldStorage);
            } else {
                sourceTable->removeStorage(oldStorage);
                sourceTable->save(sourceTablePath);
            }
        } catch (const EAppError&) {
            // The file goes back to where its line still is.
            QString ignored;
            moveVaultFile(target, source, &ignored);
            FVault.loadLookup();
            dropLine(FVault, storage);
            throw;
        }
    }

    TVault& FVault;
    const TRememberedFiles& FFiles;
    const QString FDestination;
    const bool FSameFolder;
};

} // namespace

QString pastedCopyName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral("(neu)");
    return dot < 0 ? name + suffix : name.left(dot) + suffix + name.mid(dot);
}

TPasteReport pasteFiles(TVault& vault, TUserInterface& ui, const TRememberedFiles& files,
                        bool move) {
    if (files.entries.isEmpty())
        return {};
    TPasteReport report = TPaste(vault, files).run(move);
    if (!report.failed.isEmpty())
        ui.showMessage(QStringLiteral("Folgende Dateien wurden nicht eingefügt:\n") +
                       report.failed.join(QLatin1Char('\n')));
    return report;
}

void copyVaultFile(const QString& source, const QString& target) {
    QString reason;
    const auto in = TRawFile::open(source, TRawFile::Mode::ReadExisting,
                                   TRawFile::Permissions::Normal, &reason);
    if (!in)
        throw EAppError(apperror::cannotOpen(native(source), reason));
    // Written beside the target, synced and renamed into place; removed
    // again on any failure.
    TAtomicOutput out(target, TRawFile::Permissions::Normal);
    std::vector<char> block(kCopyBlock);
    for (std::int64_t offset = 0;;) {
        const std::int64_t n = in->readAt(offset, block.data(), kCopyBlock);
        if (n <= 0)
            break;
        out.writeAt(offset, block.data(), n);
        offset += n;
    }
    out.commit();
}
