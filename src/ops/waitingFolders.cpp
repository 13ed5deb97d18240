/*
 * Keeps one note file per mount in a private folder, listing the vault folders where vault files
 * wait beside their storage names, and cleans up after mounts that were killed. note() creates the
 * file on first use, writing the header and vault root, then appends one root-relative folder line
 * per distinct folder. FSize tracks the append offset. The destructor closes and removes the note.
 * removeLeftoversOfKilledMounts reads each "ordner-" note it can open, skips other vaults' notes,
 * cleans folders whose paths are made only of ten-digit storage names, then discards the note.
 */
#include "ops/waitingFolders.h"

#include "base/error.h"
#include "persist/atomicFile.h"
#include "platform/paths.h"
#include "vault/vaultLayout.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QByteArray kHeader = "tresorix-ordner 1";
const QString kNotePrefix = QStringLiteral("ordner-");

} // namespace

TWaitingFolders::TWaitingFolders(platform::TPrivateFolder& folder, const QString& vaultRoot)
    : FFolder(folder), FRoot(vaultRoot) {}

TWaitingFolders::~TWaitingFolders() {
    if (!FFile)
        return;
    FFile.reset();
    FFolder.removeFile(FName);
}

void TWaitingFolders::note(const QString& folderPath) {
    // Folders outside the root, and folders already noted, are skipped.
    if (FNoted.contains(folderPath) || !folderPath.startsWith(FRoot))
        return;
    try {
        if (!FFile) {
            QString reason;
            // A random 64-bit hex name padded to 16 digits, so 0xabc gives
            // "ordner-0000000000000abc".
            FName = kNotePrefix + QString::number(QRandomGenerator::global()->generate64(), 16)
                                      .rightJustified(16, u'0');
            // A taken name is not reused: this folder goes unnoted, and the next call draws a new
            // name since FFile is still null.
            if (QFileInfo::exists(FFolder.path() + FName))
                return;
            FFile = FFolder.createFile(FName, &reason);
            if (!FFile)
                return;
            const QByteArray head = kHeader + "\ntresor=" + FRoot.toUtf8() + '\n';
            FFile->writeAt(0, head.constData(), head.size());
            FSize = head.size();
        }
        // With root "/v/" and folder "/v/0000000001/", this writes "ordner=0000000001/".
        const QByteArray line = "ordner=" + folderPath.mid(FRoot.size()).toUtf8() + '\n';
        FFile->writeAt(FSize, line.constData(), line.size());
        FSize += line.size();
        FNoted.insert(folderPath);
    } catch (const EAppError&) {
        // Unnoted: see note().
    }
}

void removeLeftoversOfKilledMounts(platform::TPrivateFolder& folder, const QString& vaultRoot) {
    QStringList names;
    listFolderFiles(folder.path(), names);
    for (const QString& name : std::as_const(names)) {
        if (!name.startsWith(kNotePrefix))
            continue;
        // Held by its mount while that runs.
        auto file =
            platform::TRawFile::open(folder.path() + name, platform::TRawFile::Mode::ReadExisting,
                                     platform::TRawFile::Permissions::OwnerOnly, nullptr);
        if (!file)
            continue;
        QByteArray text(qsizetype(file->size()), Qt::Uninitialized);
        // If the read fails, the note stays for a later run.
        try {
            text.resize(qsizetype(file->readAt(0, text.data(), text.size())));
        } catch (const EAppError&) {
            continue;
        }
        const QList<QByteArray> lines = text.split('\n');
        // A note without the header cleans nothing, but it is still discarded below.
        const bool sound = lines.size() >= 2 && lines[0] == kHeader;
        if (sound && QString::fromUtf8(lines[1]) != QStringLiteral("tresor=") + vaultRoot)
            continue; // another vault's, for its next mount
        for (const QByteArray& line : lines.mid(2)) {
            if (!sound || !line.startsWith("ordner="))
                continue;
            // Names from the note become paths: storage names only.
            const QString folderText = QString::fromUtf8(line.mid(7));
            // An empty path stands for the root itself.
            bool valid = folderText.isEmpty() || folderText.endsWith(QLatin1Char('/'));
            for (const QString& part : folderText.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                valid = valid && isTenDigitStorageName(part);
            if (valid)
                removeLeftoverTempFiles(vaultRoot + folderText);
        }
        file->discard();
    }
}
