#include "persist/atomicFile.h"

#include "base/error.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

using platform::TRawFile;

namespace {

const QLatin1String kTempMark = kAtomicTempMark;
constexpr int kTempDigits = 8;

QString tempNameFor(const QString& target) {
    return target + kTempMark +
           QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), kTempDigits, 16,
                                    QLatin1Char('0'));
}

} // namespace

TAtomicOutput::TAtomicOutput(const QString& target, TRawFile::Permissions permissions, Target known)
    : FTarget(target), FKnown(known),
      FTargetExisted(known == Target::AsFound && entryExists(target)) {
    QString reason;
    // A new name: no name beside it is needed where the file can be made
    // without one (it is named at commit, never over anything there).
    if (known == Target::New) {
        const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
        FFile = TRawFile::open(slash < 0 ? QStringLiteral(".") : target.left(slash + 1),
                               TRawFile::Mode::CreateUnnamed, permissions, &reason);
    }
    // A name taken by chance gets another one; so does a file that a remover
    // of leftovers (removeLeftoverTempFiles) locked or removed between its
    // creation and its lock. Errors that stay (no folder, no rights) fail
    // every attempt alike.
    for (int attempt = 0; attempt < 16 && !FFile; ++attempt) {
        const QString temp = tempNameFor(target);
        FFile = TRawFile::open(temp, TRawFile::Mode::CreateNew, permissions, &reason);
        if (FFile && !FFile->stillNamed())
            FFile.reset();
    }
    if (!FFile)
        throw EAppError(apperror::cannotCreate(target, reason));
    if (FTargetExisted && permissions == TRawFile::Permissions::Normal)
        FFile->adoptPermissionsOf(target);
}

TAtomicOutput::~TAtomicOutput() {
    if (FFile)
        FFile->discard();
}

void TAtomicOutput::writeAt(qint64 offset, const void* data, qint64 count) {
    try {
        FFile->writeAt(offset, data, count);
    } catch (const EAppError& e) {
        throw EAppError(apperror::cannotCreate(FTarget, e.text()));
    }
}

qint64 TAtomicOutput::readAt(qint64 offset, void* data, qint64 count) {
    return FFile->readAt(offset, data, count);
}

void TAtomicOutput::truncate(qint64 length) {
    try {
        FFile->truncate(length);
    } catch (const EAppError& e) {
        throw EAppError(apperror::cannotCreate(FTarget, e.text()));
    }
}

void TAtomicOutput::commit() {
    // On the device before it carries the target's name: a crash after the
    // rename must not find a renamed but empty or partial file.
    flush();
    commitFlushed();
    if (FTargetExisted)
        platform::syncFolder(QFileInfo(FTarget).absolutePath());
}

void TAtomicOutput::startWriteOut() {
    FFile->startWriteOut();
}

void TAtomicOutput::startWriteOutAsWritten() {
    FFile->startWriteOutAsWritten();
}

void TAtomicOutput::flush() {
    try {
        FFile->sync();
    } catch (const EAppError& e) {
        throw EAppError(apperror::cannotCreate(FTarget, e.text()));
    }
}

void TAtomicOutput::flushAll(const std::vector<TAtomicOutput*>& outputs) {
    if (outputs.empty())
        return;
    std::vector<TRawFile*> files;
    for (TAtomicOutput* output : outputs)
        files.push_back(output->FFile.get());
    try {
        platform::syncFiles(files);
    } catch (const EAppError& e) {
        throw EAppError(apperror::cannotCreate(outputs.front()->FTarget, e.text()));
    }
}

void TAtomicOutput::retarget(const QString& target) {
    if (target == FTarget)
        return;
    FTarget = target;
    FTargetExisted = false;
}

void TAtomicOutput::commitFlushed() {
    QString reason;
    if (!FFile->renameTo(FTarget, FTargetExisted, &reason))
        throw EAppError(apperror::cannotCreate(FTarget, reason));
    FFile.reset(); // in place: nothing to remove any more
}

void saveFileAtomically(const QString& path, const QByteArray& bytes,
                        TRawFile::Permissions permissions) {
    TAtomicOutput out(path, permissions);
    out.writeAt(0, bytes.constData(), bytes.size());
    out.commit();
}

bool isAtomicTempName(const QString& fileName) {
    static const QRegularExpression pattern(QStringLiteral("^.+%1[0-9a-f]{%2}$")
                                                .arg(QRegularExpression::escape(kTempMark))
                                                .arg(kTempDigits));
    return pattern.match(fileName).hasMatch();
}

void removeLeftoverTempFiles(const QString& folder) {
    // The names are picked here rather than by a name filter of the
    // listing, which would build a pattern for every folder swept; the
    // listing passes over names without the mark before reading them.
    if (folder.isEmpty())
        return;
    QStringList names;
    listFolderFilesContaining(folder, kTempMark, names);
    const QString base = withDelimiter(folder);
    for (const QString& name : names)
        if (isAtomicTempName(name))
            platform::removeFileIfUnused(base + name);
}
