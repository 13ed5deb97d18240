/*
 * Creates, records and clears the private folders that each hold one working copy, and finds those
 * a finished run left behind. A TEditFolder draws a random name under the working folder and makes
 * the folder owner-only. It claims the folder by creating its in-use file only if absent, then
 * makes the kopie sub-folder. writeOrigin stores the text that originRecordText builds and
 * parseOriginRecord reads back. sweepEditFolders reads that record later, compares the copy's
 * current stamp with the stored in-step one, and removes every folder it does not hand back for
 * recovery.
 */
#include "ops/editFolder.h"

#include "base/error.h"
#include "persist/atomicFile.h"
#include "platform/paths.h"
#include "vault/lookupTable.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString kLockName = QStringLiteral("in-use");
const QString kRecordName = QStringLiteral("herkunft");
const QString kCopyFolderName = QStringLiteral("kopie");
// The whole first line of every record; parseOriginRecord refuses any text that starts otherwise.
const QByteArray kRecordHeader = "tresorix-herkunft 1";

// sweepEditFolders finds folders by these two prefixes and looks for a record only under "offen-".
QString prefixOf(TEditFolder::Kind kind) {
    return kind == TEditFolder::Kind::Open ? QStringLiteral("offen-") : QStringLiteral("ziehen-");
}

// Six characters from 36 give 36^6 = 2,176,782,336 names per prefix, drawn with the system
// generator.
QString randomSuffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::system()->bounded(36)]);
    return suffix;
}

std::unique_ptr<platform::TPrivateFolder> openChecked(const QString& path, bool create,
                                                      QString* reason) {
    platform::FolderRefusal refusal = platform::FolderRefusal::None;
    return platform::TPrivateFolder::open(path, create, &refusal, reason);
}

} // namespace

QByteArray originRecordText(const TWorkOrigin& origin) {
    // parseOriginRecord takes these keys in any order and skips lines without "="; folder storage
    // names are joined with "/", so the root folder gives "ordner=".
    QByteArray text = kRecordHeader + '\n';
    text += "tresor=" + origin.vaultRoot.toUtf8() + '\n';
    text += "ordner=" + origin.folderStorageNames.join(QLatin1Char('/')).toUtf8() + '\n';
    text += "datei=" + origin.storageName.toUtf8() + '\n';
    text += "kopie=" + origin.copyName.toUtf8() + '\n';
    const platform::TFileStamp& s = origin.inStep;
    // Five space-separated numbers, e.g. "stand=1 5 77 1024 900" for an existing copy of 1024
    // bytes; the parser demands exactly five.
    text += "stand=" + QByteArray::number(s.exists ? 1 : 0) + ' ' + QByteArray::number(s.device) +
            ' ' + QByteArray::number(s.fileId) + ' ' + QByteArray::number(qint64(s.size)) + ' ' +
            QByteArray::number(qint64(s.modifiedNs)) + '\n';
    return text;
}

std::optional<TWorkOrigin> parseOriginRecord(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.front() != kRecordHeader)
        return std::nullopt;
    TWorkOrigin origin;
    bool haveStamp = false;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        if (key == "tresor")
            origin.vaultRoot = value;
        else if (key == "ordner")
            origin.folderStorageNames =
                value.isEmpty() ? QStringList() : value.split(QLatin1Char('/'));
        else if (key == "datei")
            origin.storageName = value;
        else if (key == "kopie")
            origin.copyName = value;
        else if (key == "stand") {
            // Parts that are not numbers read as 0 rather than refusing the record.
            const QList<QByteArray> parts = line.mid(equals + 1).split(' ');
            if (parts.size() != 5)
                return std::nullopt;
            origin.inStep.exists = parts[0] == "1";
            origin.inStep.device = parts[1].toULongLong();
            origin.inStep.fileId = parts[2].toULongLong();
            origin.inStep.size = parts[3].toLongLong();
            origin.inStep.modifiedNs = parts[4].toLongLong();
            haveStamp = true;
        }
    }
    // Names from the record become paths: only storage names and one file name.
    if (!haveStamp || origin.vaultRoot.isEmpty() || !isTenDigitStorageName(origin.storageName) ||
        !platform::isSinglePlainName(origin.copyName))
        return std::nullopt;
    for (const QString& storage : origin.folderStorageNames)
        if (!isTenDigitStorageName(storage))
            return std::nullopt;
    return origin;
}

// Up to 20 names are drawn. One already on disk, or claimed by another run, is skipped; any other
// failure ends the loop and raises with its reason.
TEditFolder::TEditFolder(platform::TPrivateFolder& workFolder, Kind kind) {
    QString reason;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString path = workFolder.path() + prefixOf(kind) + randomSuffix() + QLatin1Char('/');
        if (QFileInfo::exists(withoutDelimiter(path)))
            continue;
        if (!openChecked(path, true, &reason))
            break;
        bool exists = false;
        // Made only if absent: of two runs that drew the same name, one gets it.
        FLock =
            platform::TRawFile::open(path + kLockName, platform::TRawFile::Mode::CreateNew,
                                     platform::TRawFile::Permissions::OwnerOnly, &reason, &exists);
        // exists means another run created the lock first, so the folder is theirs and a new name
        // is drawn.
        if (!FLock && exists)
            continue;
        if (!FLock)
            break;
        FPath = path;
        FCopyFolder = openChecked(copyFolderPath(), true, &reason);
        if (!FCopyFolder) {
            // A half-made folder is removed with its lock before raising.
            remove();
            break;
        }
        return;
    }
    throw EAppError(apperror::cannotCreate(
        QDir::toNativeSeparators(workFolder.path() + prefixOf(kind) + QStringLiteral("XXXXXX")),
        reason));
}

TEditFolder::~TEditFolder() = default;

void TEditFolder::writeOrigin(const TWorkOrigin& origin) {
    saveFileAtomically(FPath + kRecordName, originRecordText(origin),
                       platform::TRawFile::Permissions::OwnerOnly);
}

void TEditFolder::remove() {
    // A second call does nothing; an empty FPath means no folder was claimed.
    if (FRemoved || FPath.isEmpty())
        return;
    FRemoved = true;
    // The lock is dropped only after the tree is deleted, so the folder stays held until it is
    // gone.
    FCopyFolder.reset();
    QDir(FPath).removeRecursively();
    FLock.reset();
}

QList<TLeftoverCopy> sweepEditFolders(const QString& workFolder) {
    QList<TLeftoverCopy> kept;
    const QDir dir(workFolder);
    const QStringList names =
        dir.entryList({QStringLiteral("offen-*"), QStringLiteral("ziehen-*")},
                      QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString folder = withDelimiter(dir.filePath(name));
        QString reason;
        if (!openChecked(folder, false, &reason))
            continue; // not ours to look into
        // No lock file: removed once its last change is over 600 seconds old; a younger one may
        // still be being set up.
        if (!QFileInfo::exists(folder + kLockName)) {
            // A folder whose run ended before it took its lock; one being made
            // just now is young.
            if (QFileInfo(withoutDelimiter(folder))
                    .lastModified()
                    .secsTo(QDateTime::currentDateTime()) > 600)
                QDir(folder).removeRecursively();
            continue;
        }
        // Held by us from here on, so that no other run takes it meanwhile.
        const auto lock =
            platform::TRawFile::open(folder + kLockName, platform::TRawFile::Mode::ReadExisting,
                                     platform::TRawFile::Permissions::Normal, nullptr);
        if (!lock)
            continue; // a running open or drag
        std::optional<TWorkOrigin> origin;
        // A drag folder gets no origin and is always removed.
        if (name.startsWith(QLatin1String("offen-"))) {
            QByteArray record;
            if (platform::readRegularFile(folder + kRecordName, &record, &reason))
                origin = parseOriginRecord(record);
        }
        if (origin) {
            const QString copy = folder + kCopyFolderName + QLatin1Char('/') + origin->copyName;
            const platform::TFileStamp now = platform::fileStamp(copy);
            // Kept only when the copy exists and its stamp changed since it was in step; a missing
            // or unchanged copy, or a record that is missing or unreadable, leads to removal.
            if (now.exists && now != origin->inStep) {
                kept.append({folder, copy, *origin});
                continue;
            }
        }
        QDir(folder).removeRecursively();
    }
    return kept;
}
