// How a stopped change is recognised and finished
//
// The change works folder by folder, depth first: the vault files of a
// folder, then its sub-folders, and the folder's table last. So a table
// line whose name unseals under the new password stands for an entry that
// is finished, with everything below it; a line whose name unseals under
// the old password is not finished yet.
//
// The files of a folder go in batches: each is re-encrypted into
// "<storage>.passwd~" beside it and flushed to the device (a file open
// elsewhere, its lock file present, stops the run). Then the paths of the
// whole batch are appended to the journal "passwd-journal" in the vault root
// and the journal is flushed; only then are the temps renamed over their
// files, and the folder is flushed once. When a run resumes, a file of an
// unfinished folder is in one of three states:
//   - not in the journal: still under the old password (any temp is partial);
//   - in the journal and its temp still there: the rename did not happen, the
//     file is under the old password and the temp may be partial: redo it;
//   - in the journal and no temp: renamed, under the new password: done.
// Which password a file is under is thus never guessed from its content.
// A table is replaced whole and atomically once its names are sealed anew
// (in a table transaction, held from the folder's start to its end); a line
// already under the new password stays as it is.
//
// Other writers: the run holds the vault-wide lock (passwordChangeLock.h)
// exclusively, so no table changes and no vault file is stored meanwhile;
// after a stop the journal keeps them refused until a run finishes.
//
// The journal's first lines hold salted checks of the old and the new
// password (they give neither key away), so a second run with other
// passwords is refused instead of mixing three keys. The journal goes when
// every file and table is done; "matching" is updated after it.
#include "ops/changePassword.h"

#include "base/error.h"
#include "base/progress.h"
#include "crypto/passwordCheck.h"
#include "crypto/securityUnit.h"
#include "ops/lockFile.h"
#include "persist/atomicFile.h"
#include "persist/textFile.h"
#include "platform/paths.h"
#include "platform/rawFile.h"
#include "vault/folderChildren.h"
#include "vault/lookupTable.h"
#include "vault/passwordChangeLock.h"
#include "vault/vaultFile.h"
#include "vault/vaultLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

const QString& kJournalName = vaultlayout::kPasswordJournalName;
// Files re-encrypted before one flush of the journal and of their folder.
constexpr std::size_t kBatchFiles = 64;
// How long a change waits for other writers of the vault to finish.
constexpr int kWaitForWritersMs = 10000;

const QString kRepeatAdvice =
    QStringLiteral("Der Kennwortwechsel ist unterbrochen: wiederholen Sie passwd mit denselben "
                   "Kennwörtern, um ihn abzuschließen.");
const QString kJournalMarker = QStringLiteral("tresorix-passwd 1");
const QString& kTempSuffix = vaultlayout::kRekeyedSuffix;
const QString kCaption = QStringLiteral("Neu verschlüsseln ");

class TPasswordChanger {
public:
    TPasswordChanger(const QString& root, const QString& oldPassword, const QString& newPassword,
                     TUserInterface* ui)
        : FRoot(withDelimiter(root)), FOld(deriveKey(oldPassword)), FNew(deriveKey(newPassword)),
          FUi(ui) {}

    // Opens the journal: an existing one must be of these two passwords.
    void openJournal(const QString& oldPassword, const QString& newPassword) {
        const QString path = FRoot + kJournalName;
        if (QFileInfo::exists(path)) {
            const TStringList lines = loadTextLines(path);
            if (lines.size() < 3 || lines[0] != kJournalMarker ||
                !passwordCheckAccepts(lines[1], oldPassword) ||
                !passwordCheckAccepts(lines[2], newPassword))
                throw EAppError(
                    QStringLiteral(
                        "Ein unterbrochener Kennwortwechsel zu einem anderen Kennwort ist nicht "
                        "abgeschlossen (%1). Beenden Sie ihn mit denselben Kennwörtern.")
                        .arg(QDir::toNativeSeparators(path)));
            for (qsizetype i = 3; i < lines.size(); ++i)
                FStarted.insert(lines[i]);
            FResult.resumed = true;
        } else {
            saveTextLines(path, {kJournalMarker, makePasswordCheck(oldPassword),
                                 makePasswordCheck(newPassword)});
        }
        QString reason;
        FJournal = platform::TRawFile::open(path, platform::TRawFile::Mode::AppendExisting,
                                            platform::TRawFile::Permissions::Normal, &reason);
        if (!FJournal)
            throw EAppError(apperror::cannotOpen(path, reason));
    }

    // Refuses while any stored file is open somewhere (its lock file).
    void refuseOpenFiles(const QString& folder) {
        for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Dirs |
                                                           QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QString path = folder + entry;
            if (vaultlayout::isStoredFileLockName(entry))
                throw EAppError(QStringLiteral("Eine Datei ist geöffnet (%1). Schließen Sie sie "
                                               "vor dem Kennwortwechsel.")
                                    .arg(QDir::toNativeSeparators(path)));
            if (isTenDigitStorageName(entry) && QFileInfo(path).isDir() &&
                !QFileInfo(path).isSymLink())
                refuseOpenFiles(path + QLatin1Char('/'));
        }
    }

    void folder(const QString& path) {
        TLookupTable table;
        TLookupTable::TTransaction transaction({{&table, path}}, QString());
        TBatch batch;
        bool changed = false;
        TFolderChildren children(table, path, FOld);
        for (TFolderChild child; children.next(&child);) {
            if (child.repeated)
                continue; // never followed
            if (!unsealText(child.sealed, FNew).isEmpty())
                continue; // finished, with everything below it
            const QString& name = child.displayName;
            if (name.isEmpty())
                continue; // another password's
            const QString entry = path + child.storage;
            if (child.kind == TChildKind::Folder) {
                putInPlace(batch, path);
                folder(entry + QLatin1Char('/'));
            } else if (child.kind == TChildKind::File) {
                file(entry, batch);
                if (batch.files.size() >= kBatchFiles)
                    putInPlace(batch, path);
            }
            table.renameStorage(child.storage, sealText(name, FNew));
            ++FResult.names;
            changed = true;
        }
        putInPlace(batch, path);
        if (changed)
            transaction.write(table);
    }

    // The journal goes first: with fixed passwords, a stop between the two
    // steps leaves the old password accepted, so that a second run can log
    // in with it and finish "matching".
    void finish(const QString& acceptedPasswordsFile, const QString& oldPassword,
                const QString& newPassword) {
        FJournal.reset();
        QFile::remove(FRoot + kJournalName);
        // A run killed while it wrote the journal's first lines left the file
        // beside it ("passwd-journal.tmp~…"); files being written stay.
        removeLeftoverTempFiles(FRoot);
        if (!acceptedPasswordsFile.isEmpty() && QFileInfo::exists(acceptedPasswordsFile)) {
            TStringList lines = loadTextLines(acceptedPasswordsFile);
            TStringList kept;
            bool hasNew = false;
            for (const QString& line : lines) {
                if (passwordCheckAccepts(line, newPassword))
                    hasNew = true;
                if (!passwordCheckAccepts(line, oldPassword))
                    kept << line;
            }
            if (!hasNew)
                kept << makePasswordCheck(newPassword);
            saveTextLines(acceptedPasswordsFile, kept);
        }
    }

    TPasswordChange result() const { return FResult; }

private:
    struct TBatchFile {
        QString vaultPath, temp, relative;
    };
    // Files whose temps are written and not yet in place. A batch that ends early takes back the
    // temps that the journal does not name (they are partial for a resumed run anyway).
    struct TBatch {
        std::vector<TBatchFile> files;
        QSet<QString> journaled;
        ~TBatch() { clear(); }
        void clear() {
            for (const TBatchFile& f : files) {
                if (!journaled.contains(f.relative))
                    QFile::remove(f.temp);
            }
            files.clear();
        }
    };

    void file(const QString& vaultPath, TBatch& batch) {
        const QString relative = vaultPath.mid(FRoot.size());
        const QString temp = vaultPath + kTempSuffix;
        if (FStarted.contains(relative) && !QFileInfo::exists(temp))
            return; // renamed before the stop: under the new password already
        // An open file would be written back under the old password later
        // (its write-back is refused then; the run stops here instead).
        if (isLockFilePresent(vaultPath))
            throw EAppError(QStringLiteral("Datei bereits geöffnet (%1). Schließen Sie sie vor "
                                           "dem Kennwortwechsel.")
                                .arg(QDir::toNativeSeparators(vaultPath)));
        batch.files.push_back({vaultPath, temp, relative});
        if (FStarted.contains(relative))
            batch.journaled.insert(relative);
        QFile::remove(temp); // partial, from a stop before the rename
        vaultfile::rekeyFile(vaultPath, temp, FOld, FNew, {FUi, kCaption}, true);
    }

    // The batch's temps are complete and on the device: named in the
    // journal (flushed), then renamed over their files, the folder flushed.
    void putInPlace(TBatch& batch, const QString& folderPath) {
        if (batch.files.empty())
            return;
        QByteArray lines;
        for (const TBatchFile& f : batch.files)
            if (!FStarted.contains(f.relative))
                lines += linesToText({f.relative});
        if (!lines.isEmpty()) {
            FJournal->append(lines.constData(), lines.size());
            FJournal->sync();
        }
        for (const TBatchFile& f : batch.files) {
            FStarted.insert(f.relative);
            batch.journaled.insert(f.relative);
        }
        for (const TBatchFile& f : batch.files) {
            std::error_code error;
            std::filesystem::rename(f.temp.toStdU16String(), f.vaultPath.toStdU16String(), error);
            if (error)
                throw EAppError(apperror::cannotCreate(
                    f.vaultPath, QString::fromLocal8Bit(error.message().c_str())));
            ++FResult.files;
        }
        platform::syncFolder(withoutDelimiter(folderPath));
        batch.clear();
    }

    QString FRoot;
    QByteArray FOld, FNew;
    TUserInterface* FUi;
    std::unique_ptr<platform::TRawFile> FJournal;
    QSet<QString> FStarted;
    TPasswordChange FResult;
};

} // namespace

TPasswordChange changePassword(const QString& root, const QString& oldPassword,
                               const QString& newPassword, const QString& acceptedPasswordsFile,
                               TUserInterface* ui) {
    const auto writersKeptOut = lockVaultForPasswordChange(root, kWaitForWritersMs);
    TPasswordChanger changer(root, oldPassword, newPassword, ui);
    changer.refuseOpenFiles(withDelimiter(root));
    changer.openJournal(oldPassword, newPassword);
    try {
        changer.folder(withDelimiter(root));
        changer.finish(acceptedPasswordsFile, oldPassword, newPassword);
    } catch (const EAppError& e) {
        throw EAppError(e.text() + QLatin1Char('\n') + kRepeatAdvice);
    }
    return changer.result();
}
