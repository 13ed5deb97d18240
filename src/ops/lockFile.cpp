#include "ops/lockFile.h"

#include "base/error.h"
#include "persist/textFile.h"
#include "platform/rawFile.h"
#include "platform/userName.h"
#include "vault/vaultLayout.h"

#include <QFile>

using vaultlayout::lockPathOf;

TLockAttempt acquireLockFile(const QString& vaultPath) {
    const QString path = lockPathOf(vaultPath);
    const QString userName = platform::currentUserName();
    QString reason;
    bool exists = false;
    auto file = platform::TRawFile::open(path, platform::TRawFile::Mode::CreateNew,
                                         platform::TRawFile::Permissions::Normal, &reason, &exists);
    if (!file && exists) {
        TLockAttempt held;
        try {
            const TStringList lines = loadTextLines(path);
            held.userName = lines.isEmpty() ? QString() : lines.front();
        } catch (const EAppError&) {
            // A lock that cannot be read still holds; its name stays unknown.
        }
        return held;
    }
    if (!file)
        throw EAppError(apperror::cannotCreate(path, reason));
    try {
        const QByteArray line = linesToText({userName});
        file->writeAt(0, line.constData(), line.size());
    } catch (...) {
        file.reset();
        QFile::remove(path);
        throw;
    }
    return {true, userName};
}

void releaseLockFile(const QString& vaultPath) {
    QFile::remove(lockPathOf(vaultPath));
}
