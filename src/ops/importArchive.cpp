/*
 * Brings an encrypted archive's entries into the vault. importArchive asks for the password in a
 * loop and hands each attempt to importArchiveEntries. That function opens and checks the archive,
 * tests the password against the marker entry's first line, and extracts every other entry into a
 * scratch folder below the vault's import folder, decrypting it there unless the marker says the
 * entries are plain. Each entry's name is checked before it becomes a file name, and refusals are
 * collected as printable text in the result. The plain files go to a callback as one list, which
 * importArchive feeds to a TTreeImport whose run reports skipped entries at the end.
 */
#include "ops/importArchive.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "crypto/archiveMarker.h"
#include "ops/importTree.h"
#include "ops/scratchFolder.h"
#include "persist/utf8.h"
#include "persist/zipArchive.h"
#include "platform/paths.h"
#include "vault/entryName.h"
#include "vault/vault.h"
#include "vault/vaultLayout.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

namespace {

// The marker is looked up by this name, and entries with exactly this name are left out of the
// import loop.
const QString kMarkerName = QStringLiteral("enc");
const QString kImportCaption = QStringLiteral("Import...");
// A marker line is 66 bytes; anything far larger is no marker.
constexpr qint64 kMaxMarkerSize = 4096;

// Deletes the files directly inside folder; sub-folders stay, failures are
// passed over.
void removeFilesIn(const QString& folder) {
    // QFile::remove's result is not checked, so a file that stays does not stop the import.
    QStringList names;
    listFolderFiles(folder, names);
    for (const QString& name : names)
        QFile::remove(withDelimiter(folder) + name);
}

// C0 controls below 0x20, DEL and the C1 range 0x80–0x9F count. For example, a tab (0x09) and 0x85
// count, but a space (0x20) does not.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Why an entry's name cannot become a file of the import folder; "" when it can.
QString unsafeNameReason(const TZipEntry& entry) {
    const QString& name = entry.name;
    // The raw bytes are tested before the decoded name, so a name whose bytes are not UTF-8 is
    // refused for that reason even if it also breaks a later rule.
    if (!isWellFormedUtf8(entry.rawName))
        return QStringLiteral("der Name ist kein gültiges UTF-8");
    if (name.isEmpty())
        return QStringLiteral("der Name ist leer");
    for (const QChar c : name)
        if (isControl(c.unicode()))
            return QStringLiteral("der Name enthält Steuerzeichen");
    // Both separators are refused on every platform, so no entry name can lead out of plainFolder.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("der Name enthält einen Pfad");
    // A colon is refused as well, which keeps drive forms such as "C:x" out.
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("der Name enthält einen Laufwerksbuchstaben oder Doppelpunkt");
    if (isDotsAndBlanksOnly(name)) // ".", "..", "..."
        return QStringLiteral("der Name ist nicht erlaubt: ") + kForbiddenNameMessage;
    return {};
}

// The name as a message can show it: control characters escaped.
QString printableName(const QString& name) {
    // The backslash is escaped along with the controls, so an escape in the output cannot be
    // confused with a literal backslash. A tab becomes "\t", U+0001 becomes "\x01", and a
    // backslash becomes "\\".
    QString out;
    for (const QChar c : name) {
        switch (c.unicode()) {
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        default:
            if (isControl(c.unicode()))
                out += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// The first line of the marker entry; "" when there is none or it cannot be read.
QString markerLine(const TZipReader& archive) {
    const qsizetype marker = archive.find(kMarkerName);
    // A missing marker gives the empty line, the same result as an unreadable one.
    if (marker < 0)
        return {};
    try {
        const QByteArray text = archive.read(marker, kMaxMarkerSize);
        qsizetype end = 0;
        // The line ends at the first CR or LF, so LF and CRLF endings give the same line; with
        // neither, all the text read is the line.
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        // fromLatin1 maps each byte to one character, so no byte is dropped or replaced before the
        // marker test.
        return QString::fromLatin1(text.left(end));
    } catch (const EAppError&) {
        return {};
    }
}

// The archive, its whole structure checked before anything of it is used.
TZipReader openArchive(const QString& path) {
    try {
        return TZipReader(path);
    } catch (const EAppError& e) {
        // Opening happens before any entry is touched, so the added note that nothing was imported
        // holds. The import folder has already been emptied of files at this point.
        throw EAppError(e.text() + QStringLiteral(" Aus dem Archiv wurde nichts importiert."));
    }
}

} // namespace

TArchiveImportResult
importArchiveEntries(TVault& vault, const QString& archivePath, const QString& password,
                     const std::function<void(const QStringList& plainFiles)>& importPlainFiles) {
    const QString importFolder =
        buildFolderPath(vault.root(), {vaultlayout::kImportFolderName}, true);
    // Files from an earlier import are removed first, and the guard below empties the folder again
    // on every way out, return or exception.
    removeFilesIn(importFolder);
    TScratchFolder::removeAbandoned(importFolder);
    // The guard is declared before archive and scratch, so it runs after both are destroyed and
    // the folder is emptied last.
    const auto emptiedAfter = qScopeGuard([&] { removeFilesIn(importFolder); });

    TArchiveImportResult result;
    const TZipReader archive = openArchive(archivePath);
    const QString marker = markerLine(archive);
    result.passwordAccepted = archiveMarkerAccepts(marker, password);
    // A refused password returns before any scratch folder exists or any entry is read.
    if (!result.passwordAccepted)
        return result;
    const bool plainEntries = archiveMarkerMeansPlainEntries(marker);

    // Each call gets its own scratch folder. Plain files go to its "plain/" subfolder under their
    // entry names, and packed files go to its top under the entry index, so the two never share a
    // path.
    const TScratchFolder scratch(importFolder);
    const QString plainFolder = scratch.path() + QStringLiteral("plain/");
    if (!QDir().mkpath(plainFolder))
        throw EAppError(apperror::cannotCreate(QDir::toNativeSeparators(plainFolder),
                                               QStringLiteral("Der Ordner kann nicht angelegt "
                                                              "werden.")));
    const TProgress progress{vault.ui(), kImportCaption};

    QStringList plainFiles;
    // Names accepted so far, compared ignoring case, so "A.txt" after "a.txt" is refused as a
    // repeat.
    QStringList namesTaken;
    for (qsizetype i = 0; i < archive.entries().size(); ++i) {
        const TZipEntry& entry = archive.entries()[i];
        // Only an exactly named marker is skipped; an entry "ENC" is handled like any other.
        if (entry.name == kMarkerName)
            continue;
        const auto refuse = [&](const QString& reason) {
            result.refused << printableName(entry.name) + QStringLiteral(": ") + reason;
        };
        if (const QString reason = unsafeNameReason(entry); !reason.isEmpty()) {
            refuse(reason);
            continue;
        }
        if (namesTaken.contains(entry.name, Qt::CaseInsensitive)) {
            refuse(QStringLiteral("der Name kommt im Archiv mehrfach vor"));
            continue;
        }
        // The name counts as taken before extraction, so a later entry with the same name is
        // refused even if this one fails.
        namesTaken << entry.name;
        const QString plain = plainFolder + entry.name;
        // The index is unique in the archive; for example, the fourth entry is packed as "3".
        const QString packed = scratch.path() + QString::number(i);
        try {
            if (plainEntries) {
                archive.extractToFile(i, plain, progress);
            } else {
                archive.extractToFile(i, packed, progress);
                vault.decryptVaultFileWithPassword(packed, plain, kImportCaption, password);
                QFile::remove(packed);
            }
            plainFiles << plain;
        } catch (const EZipEntryError& e) {
            refuse(e.reason());
        } catch (const EAppError& e) {
            // Whatever either step left is removed. plain is not in plainFiles, since it is added
            // only after both steps succeed.
            QFile::remove(packed);
            QFile::remove(plain);
            refuse(e.text());
        }
    }
    // All plain files go to the callback at once, while scratch is still alive.
    importPlainFiles(plainFiles);
    return result;
}

void importArchive(TVault& vault, TUserInterface& ui, const QString& path,
                   bool offerToDeleteOriginals) {
    for (;;) { // a password the marker refuses is asked again, until Cancel
        const auto password =
            ui.inputPassword(QStringLiteral("ExportFile"), QStringLiteral("Passwort für Archiv"));
        if (!password)
            return;
        // A fresh TTreeImport is made for each attempt; after a refused password its callback was
        // never called.
        TTreeImport import(vault, ui, offerToDeleteOriginals);
        const TArchiveImportResult result =
            importArchiveEntries(vault, path, *password, [&](const QStringList& plainFiles) {
                import.importFiles(plainFiles, {ExistingName::Ask});
            });
        if (!result.passwordAccepted) {
            ui.showMessage(QStringLiteral("Passwort ungültig"));
            continue;
        }
        // Refused archive entries and the run's skipped files are shown as two separate messages.
        if (!result.refused.isEmpty())
            ui.showMessage(
                QStringLiteral("Folgende Einträge des Archivs wurden nicht importiert:\n") +
                result.refused.join(QLatin1Char('\n')));
        import.run().reportSkipped();
        // An accepted password ends the loop, whatever became of the entries.
        return;
    }
}
