#include "ops/writeBack.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "ops/importRun.h"
#include "platform/paths.h"
#include "vault/vault.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kWriteBackCaption = QStringLiteral("Zurückschreiben ");

} // namespace

void writeBackWorkingCopy(const QString& copyPath, const TWorkOrigin& origin,
                          const QString& password, TUserInterface& ui) {
    // A vault of its own at the folder of origin: the window's position and
    // password stay as the user has them now.
    TSilentUserInterface quiet;
    TFolderPosition position;
    position.storageNames = origin.folderStorageNames;
    for (qsizetype i = 0; i < position.storageNames.size(); ++i)
        position.displayNames << QString();
    const std::unique_ptr<TVault> vault =
        TVault::openAt(origin.vaultRoot, password, position, &quiet);
    TVault& target = *vault;
    // No password change while it goes back, and none since it was opened.
    const auto writing = target.beginWriting();
    const QString folderPath = target.currentFolderPath();
    if (!QFileInfo(withoutDelimiter(folderPath)).isDir())
        throw EAppError(QStringLiteral("Der Ordner, aus dem die Datei geöffnet wurde, ist nicht "
                                       "mehr im Sicherungscontainer."));

    enum class Line { Replaced, Gone, OtherPassword } line = Line::Gone;
    {
        auto source = platform::openPlainFile(copyPath);
        if (!source)
            throw EAppError(QStringLiteral("Die Arbeitskopie ist nicht mehr da oder keine "
                                           "gewöhnliche Datei."));
        const QByteArray key = target.sessionKey();
        // The table the vault read as it opened, brought in step under its
        // lock; only a file is replaced, no line changes.
        const auto change = target.beginTableChange(nullptr, {}, TLookupTable::Leftovers::Kept);
        const TLookupTable& table = target.lookup();
        const qsizetype i = table.indexOfStorage(origin.storageName);
        if (i >= 0 && table.displayNameAt(i, key).isEmpty()) {
            line = Line::OtherPassword;
        } else if (i >= 0) {
            // No events of the window are let through while the table is
            // locked: the file goes in without progress.
            target.encryptFileToVault(*source, folderPath + origin.storageName, kWriteBackCaption);
            line = Line::Replaced;
        }
    }
    switch (line) {
    case Line::Replaced:
        return;
    case Line::OtherPassword:
        throw EAppError(QStringLiteral("Die Datei ist im Sicherungscontainer inzwischen unter "
                                       "einem anderen Kennwort gespeichert."));
    case Line::Gone:
        break;
    }
    // Deleted meanwhile: the edit comes back as a new stored file.
    target.setUi(&ui);
    TImportRun run(target, ui, false);
    run.importFiles({copyPath}, true);
    if (run.stored() != 1)
        throw EAppError(run.skipped().isEmpty()
                            ? QStringLiteral("Die Arbeitskopie wurde nicht importiert.")
                            : run.skipped().join(QLatin1Char('\n')));
}

QString keptCopyMessage(const QString& displayName, const QString& copyPath,
                        const QString& reason) {
    return QStringLiteral("Die Änderungen an \"%1\" konnten nicht in den Sicherungscontainer "
                          "zurückgeschrieben werden. %2\nSie sind in der Arbeitskopie \"%3\" "
                          "erhalten und werden beim nächsten Start zum Wiederherstellen "
                          "angeboten (oder mit \"tresorix-cli recover --apply\").")
        .arg(displayName, reason, QDir::toNativeSeparators(copyPath));
}
