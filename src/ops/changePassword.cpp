// How a stopped change is recognised and finished
//
// The change works folder by folder, depth first: the vault files of a
// folder, then its sub-folders, and the folder's table last. So a table
// line whose name unseals under the new password stands for an entry that
// is finished, with everything below it; a line whose name unseals under
// the old password is not finished yet.
//
// A vault file is re-encrypted into "<storage>.passwd~" beside it (which
// appears only complete and synced), and renamed over it. Before the rename its path is appended to
// the journal "passwd-journal" in the vault root (synced too). When a run resumes, a file of an
// unfinished folder is in one of three states:
//   - not in the journal: still under the old password (any temp is partial);
//   - in the journal and its temp still there: the rename did not happen, the
//     file is under the old password and the temp may be partial: redo it;
//   - in the journal and no temp: renamed, under the new password: done.
// Which password a file is under is thus never guessed from its content.
// A table is replaced whole and atomically once its names are sealed anew;
// a line already under the new password stays as it is.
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
#include "crypto/vaultFile.h"
#include "persist/atomicFile.h"
#include "persist/textFile.h"
#include "platform/paths.h"
#include "platform/rawFile.h"
#include "vault/lookupTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <filesystem>
#include <system_error>

namespace {

const QString kJournalName = QStringLiteral("passwd-journal");
const QString kJournalMarker = QStringLiteral("tresorix-passwd 1");
const QString kTempSuffix = QStringLiteral(".passwd~");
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
            if (entry.endsWith(QStringLiteral(".lock")) && isTenDigitStorageName(entry.left(10)))
                throw EAppError(QStringLiteral("Eine Datei ist geöffnet (%1). Schließen Sie sie "
                                               "vor dem Kennwortwechsel.")
                                    .arg(QDir::toNativeSeparators(path)));
            if (isTenDigitStorageName(entry) && QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                refuseOpenFiles(path + QLatin1Char('/'));
        }
    }

    void folder(const QString& path) {
        const QString tablePath = path + QStringLiteral("lookup");
        TLookupTable table;
        if (table.load(tablePath) == TLookupTable::LoadState::Unreadable)
            throw EAppError(apperror::cannotOpen(tablePath, QString()));
        bool changed = false;
        for (qsizetype i = 0; i < table.count(); ++i) {
            const QString storage = table.storageNameAt(i);
            if (!isTenDigitStorageName(storage) || table.indexOfStorage(storage) != i)
                continue; // never followed
            const QString sealed = table.sealedNameAt(i);
            if (!unsealText(sealed, FNew).isEmpty())
                continue; // finished, with everything below it
            const QString name = unsealText(sealed, FOld);
            if (name.isEmpty())
                continue; // another password's
            const QString entry = path + storage;
            const QFileInfo info(entry);
            if (info.isDir() && !info.isSymLink())
                folder(entry + QLatin1Char('/'));
            else if (info.isFile() && !info.isSymLink())
                file(entry);
            table.renameStorage(storage, sealText(name, FNew));
            ++FResult.names;
            changed = true;
        }
        if (changed)
            table.save(tablePath);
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
    void file(const QString& vaultPath) {
        const QString relative = vaultPath.mid(FRoot.size());
        const QString temp = vaultPath + kTempSuffix;
        if (FStarted.contains(relative) && !QFileInfo::exists(temp))
            return;          // renamed before the stop: under the new password already
        QFile::remove(temp); // partial, from a stop before the rename
        vaultfile::rekeyFile(vaultPath, temp, FOld, FNew, {FUi, kCaption});
        if (!FStarted.contains(relative)) {
            const QByteArray line = linesToText({relative});
            FJournal->append(line.constData(), line.size());
            FJournal->sync();
            FStarted.insert(relative);
        }
        std::error_code error;
        std::filesystem::rename(temp.toStdU16String(), vaultPath.toStdU16String(), error);
        if (error)
            throw EAppError(
                apperror::cannotCreate(vaultPath, QString::fromLocal8Bit(error.message().c_str())));
        platform::syncFolder(QFileInfo(vaultPath).absolutePath());
        ++FResult.files;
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
    TPasswordChanger changer(root, oldPassword, newPassword, ui);
    changer.refuseOpenFiles(withDelimiter(root));
    changer.openJournal(oldPassword, newPassword);
    changer.folder(withDelimiter(root));
    changer.finish(acceptedPasswordsFile, oldPassword, newPassword);
    return changer.result();
}
