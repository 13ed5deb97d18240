#include "ops/pasteFiles.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "crypto/securityUnit.h"
#include "ops/lockFile.h"
#include "ops/vaultEntry.h"
#include "persist/atomicFile.h"
#include "platform/rawFile.h"
#include "vault/lookupTable.h"
#include "vault/passwordChangeLock.h"
#include "vault/vault.h"
#include "vault/vaultLayout.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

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

constexpr qint64 kCopyBlock = 1 << 20;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// What became of one remembered file.
enum class Pasted { Done, NameInUse, Gone };

class TPaste {
public:
    TPaste(TVault& vault, const TRememberedFiles& files)
        : FVault(vault), FFiles(files), FDestination(vault.currentFolderPath()),
          FSameFolder(files.sourceFolder == FDestination) {}

    TPasteReport run(bool move) {
        TPasteReport report;
        const auto writing = FVault.beginWriting();
        FVault.loadLookup();
        for (const TRememberedEntry& entry : FFiles.entries) {
            const QString source = isTenDigitStorageName(entry.storageName)
                                       ? FFiles.sourceFolder + entry.storageName
                                       : QString();
            if (source.isEmpty() || !isPlainVaultFile(source)) {
                report.notFiles << entry.displayName;
                continue;
            }
            // A password change since the entries were remembered: their
            // files are under another key than the name this paste would seal.
            if (sealedAnew(entry.storageName)) {
                report.failed << entry.displayName + QStringLiteral(": ") +
                                     kPasswordChangedMeanwhile;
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
                switch (move ? moveFile(entry.storageName, source, sealed)
                             : copyFile(source, sealed)) {
                case Pasted::Done:
                    report.pasted << name;
                    break;
                case Pasted::NameInUse:
                    report.nameInUse << name;
                    break;
                case Pasted::Gone:
                    report.notFiles << entry.displayName;
                    break;
                }
            } catch (const EAppError& e) {
                report.failed << entry.displayName + QStringLiteral(": ") + e.text();
            }
        }
        FVault.loadLookup();
        return report;
    }

private:
    // True when the source line of storage no longer unseals under the
    // session key; read under the writer's share, so no change runs meanwhile.
    bool sealedAnew(const QString& storage) {
        FSourceTable.load(vaultlayout::tablePathOf(FFiles.sourceFolder));
        const QString sealed = FSourceTable.sealedNameOf(storage);
        return !sealed.isEmpty() && unsealText(sealed, FVault.sessionKey()).isEmpty();
    }

    // The copy is written first, under a storage name free at that moment;
    // its line follows once it is complete. A copy that fails leaves no
    // line, even on a full disk.
    Pasted copyFile(const QString& source, const QString& sealed) {
        const QString storage = FVault.lookup().freeStorageName(
            FDestination, [this] { return FVault.randomStorageName(); });
        const QString target = FDestination + storage;
        copyVaultFile(source, target); // never over an entry that appeared meanwhile
        try {
            const auto transaction = FVault.beginTableChange();
            TLookupTable& table = FVault.lookupForChange();
            if (!table.storageNameForSealed(sealed).isEmpty()) {
                QFile::remove(target);
                return Pasted::NameInUse;
            }
            if (table.storageNameExists(storage)) // drawn by another program meanwhile
                throw EAppError(apperror::cannotCreate(
                    native(target), QStringLiteral("Der Name ist inzwischen vergeben.")));
            table.append(storage, sealed);
            transaction->write(table);
        } catch (...) {
            QFile::remove(target);
            throw;
        }
        return Pasted::Done;
    }

    // Under the locks of both tables: the new line first, then the file,
    // the old line last, so that a stop on the way leaves the file listed
    // in its new folder, never in none.
    Pasted moveFile(const QString& oldStorage, const QString& source, const QString& sealed) {
        const TLockAttempt lock = acquireLockFile(source);
        if (!lock.acquired)
            throw EAppError(QStringLiteral("Datei bereits geöffnet von: ") + lock.userName);
        const auto release = qScopeGuard([&source] { releaseLockFile(source); });

        TLookupTable sourceTable;
        const auto transaction = FSameFolder
                                     ? FVault.beginTableChange()
                                     : FVault.beginTableChange(&sourceTable, FFiles.sourceFolder);
        TLookupTable& destination = FVault.lookupForChange();
        TLookupTable& origin = FSameFolder ? destination : sourceTable;
        if (origin.indexOfStorage(oldStorage) < 0 || !isPlainVaultFile(source))
            return Pasted::Gone; // deleted or moved by another program meanwhile
        if (!destination.storageNameForSealed(sealed).isEmpty())
            return Pasted::NameInUse;

        const QString storage = destination.freeStorageName(
            FDestination, [this] { return FVault.randomStorageName(); });
        destination.append(storage, sealed);
        transaction->write(destination);
        const QString target = FDestination + storage;
        const auto dropNewLine = [&] {
            try {
                destination.removeStorage(storage);
                transaction->write(destination);
            } catch (const EAppError&) {
                // The table keeps the line on disk; the failure that led
                // here is the one to report.
            }
        };
        QString reason;
        if (!moveVaultFile(source, target, &reason)) {
            dropNewLine();
            throw EAppError(apperror::cannotCreate(native(target), reason));
        }
        try {
            origin.removeStorage(oldStorage);
            transaction->write(origin);
        } catch (const EAppError&) {
            // The file goes back to where its line still is.
            QString ignored;
            moveVaultFile(target, source, &ignored);
            origin.load(vaultlayout::tablePathOf(FFiles.sourceFolder)); // as on disk
            dropNewLine();
            throw;
        }
        return Pasted::Done;
    }

    TVault& FVault;
    const TRememberedFiles& FFiles;
    const QString FDestination;
    const bool FSameFolder;
    TLookupTable FSourceTable;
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
