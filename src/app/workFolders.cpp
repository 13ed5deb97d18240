/*
 * Works out the per-user and vault working folders and lets nothing use one unless it passes the
 * private-folder check. tryOpen is the one place a folder is opened, and it creates the folder
 * when missing. A refusal either becomes a German EAppError text (openPrivateFolder,
 * createWorkCopy) or a message line (checkWorkFolders), or the folder is skipped without a word
 * (createPrivateFolder, removeFilesIn, clearEditFolders). Every call to tempWorkFolder also
 * creates the per-user folder.
 */
#include "app/workFolders.h"

#include "base/error.h"
#include "ops/editFolder.h"
#include "platform/paths.h"
#include "vault/vaultLayout.h"

#include <QDir>

using platform::FolderRefusal;
using platform::TPrivateFolder;

namespace {

// withDelimiter makes "/v" and "/v/" give the same path: "/v/" + temp name + "/".
QString vaultTempFolder(const QString& mainFolder) {
    return withDelimiter(mainFolder) + vaultlayout::kTempFolderName + QLatin1Char('/');
}

QString vaultImportFolder(const QString& mainFolder) {
    return withDelimiter(mainFolder) + vaultlayout::kImportFolderName + QLatin1Char('/');
}

// The folder at path when it passes the check (created when missing), else
// nullptr with the refusal.
std::unique_ptr<TPrivateFolder> tryOpen(const QString& path, FolderRefusal* refusal,
                                        QString* reason) {
    return TPrivateFolder::open(path, true, refusal, reason);
}

// Empties a folder that passes the check; any other is left alone.
void removeFilesIn(const QString& path) {
    // Refusal and reason are thrown away: a refused folder is skipped without a message.
    FolderRefusal refusal;
    QString reason;
    if (const auto folder = tryOpen(path, &refusal, &reason))
        folder->removeFiles();
}

} // namespace

QString tempWorkFolder() {
    const QString path = perUserWorkFolderPath();
    // The check's result is ignored and the path is returned even for a refused folder, so code
    // that writes must still go through openWorkFolder or checkWorkFolders.
    createPrivateFolder(path);
    return path;
}

bool createPrivateFolder(const QString& path) {
    FolderRefusal refusal;
    QString reason;
    return tryOpen(path, &refusal, &reason) != nullptr;
}

QString refusedFolderMessage(const QString& path, FolderRefusal refusal, const QString& reason) {
    QString why;
    switch (refusal) {
    // None gives an empty text, not a message.
    case FolderRefusal::None:
        return {};
    case FolderRefusal::Missing:
    case FolderRefusal::NotCreated:
        why = QStringLiteral("er kann nicht angelegt oder geöffnet werden. %1").arg(reason);
        break;
    case FolderRefusal::NotAFolder:
        why =
            QStringLiteral("an seiner Stelle steht eine Verknüpfung oder eine Datei, kein Ordner.");
        break;
    case FolderRefusal::ForeignOwner:
        why = QStringLiteral("er gehört einem anderen Benutzer.");
        break;
    case FolderRefusal::OpenToOthers:
        why = reason.isEmpty()
                  ? QStringLiteral("auch andere Benutzer haben Rechte daran.")
                  : QStringLiteral("auch andere Benutzer haben Rechte daran (Zugriffsrechte %1, "
                                   "erlaubt sind nur Rechte des Besitzers).")
                        .arg(reason);
        break;
    }
    // For ForeignOwner this reads "...wird nicht benutzt: er gehört einem anderen Benutzer.
    // Entschlüsselte Kopien...", because each reason ends with its own period.
    return QStringLiteral("Der Arbeitsordner \"%1\" wird nicht benutzt: %2 Entschlüsselte Kopien "
                          "werden dort weder abgelegt noch gelöscht.")
        .arg(QDir::toNativeSeparators(withDelimiter(path)), why);
}

std::unique_ptr<TPrivateFolder> openPrivateFolder(const QString& path) {
    FolderRefusal refusal = FolderRefusal::None;
    QString reason;
    auto folder = tryOpen(path, &refusal, &reason);
    if (!folder)
        throw EAppError(refusedFolderMessage(path, refusal, reason));
    return folder;
}

std::unique_ptr<TPrivateFolder> openWorkFolder(bool useTempFolder, const QString& mainFolder) {
    return openPrivateFolder(useTempFolder ? tempWorkFolder() : vaultTempFolder(mainFolder));
}

QString checkWorkFolders(bool useTempFolder, const QString& mainFolder) {
    // The per-user folder is always checked; the vault temp folder only when useTempFolder is
    // false, so that case yields two messages at most.
    QStringList folders{tempWorkFolder()};
    if (!useTempFolder)
        folders << vaultTempFolder(mainFolder);
    QStringList messages;
    for (const QString& path : folders) {
        FolderRefusal refusal = FolderRefusal::None;
        QString reason;
        if (!tryOpen(path, &refusal, &reason))
            messages << refusedFolderMessage(path, refusal, reason);
    }
    // Two refused folders give two lines joined by a newline; none gives an empty string.
    return messages.join(QLatin1Char('\n'));
}

std::unique_ptr<platform::TRawFile> createWorkCopy(TPrivateFolder& folder,
                                                   const QString& displayName) {
    QString reason;
    auto file = folder.createFile(displayName, &reason);
    // The reason that createFile reports goes into the error text.
    if (!file)
        throw EAppError(apperror::cannotCreate(folder.path() + displayName, reason));
    return file;
}

void clearWorkCopies(bool useTempFolder, const QString& mainFolder) {
    // tempWorkFolder may create the per-user folder before it is emptied.
    removeFilesIn(useTempFolder ? tempWorkFolder() : vaultTempFolder(mainFolder));
}

void clearImportFolder(const QString& mainFolder) {
    removeFilesIn(vaultImportFolder(mainFolder));
}

QStringList workFolderPaths(const QString& mainFolder) {
    // The per-user folder comes first, then the vault temp folder.
    return {tempWorkFolder(), vaultTempFolder(mainFolder)};
}

void clearEditFolders(const QString& mainFolder) {
    for (const QString& path : workFolderPaths(mainFolder)) {
        FolderRefusal refusal;
        QString reason;
        // The opened folder is released at once; sweepEditFolders gets only the path, and only
        // after the check passed.
        if (tryOpen(path, &refusal, &reason))
            sweepEditFolders(path);
    }
}
