#include "persist/atomicFile.h"

#include "base/error.h"

#include <QFile>
#include <QRandomGenerator>

using platform::TRawFile;

TAtomicOutput::TAtomicOutput(const QString& target, TRawFile::Permissions permissions)
    : FTarget(target), FWritten(target) {
    // A new name is created in place; an existing one gets a file beside it.
    QString reason;
    bool exists = false;
    FFile = TRawFile::open(target, TRawFile::Mode::CreateNew, permissions, &reason, &exists);
    if (!FFile && exists) {
        FReplacing = true;
        FWritten = target + QStringLiteral(".tmp~%1").arg(QRandomGenerator::global()->generate(), 8,
                                                          16, QLatin1Char('0'));
        FFile = TRawFile::open(FWritten, TRawFile::Mode::CreateNew, permissions, &reason);
    }
    if (!FFile)
        throw EAppError(apperror::cannotCreate(target, reason));
}

TAtomicOutput::~TAtomicOutput() {
    if (FFile) {
        FFile.reset();
        QFile::remove(FWritten);
    }
}

void TAtomicOutput::commit() {
    if (!FReplacing) {
        FFile.reset();
        return;
    }
    FFile->sync();
    FFile.reset();
    QString reason;
    if (!platform::replaceFile(FWritten, FTarget, &reason)) {
        QFile::remove(FWritten);
        throw EAppError(apperror::cannotCreate(FTarget, reason));
    }
}
