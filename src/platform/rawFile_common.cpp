#include "platform/rawFile.h"

#include "base/error.h"

#include <QFileInfo>

namespace platform {

std::unique_ptr<TRawFile> openPlainFile(const QString& path) {
    QString reason;
    auto file =
        TRawFile::open(path, TRawFile::Mode::ReadExisting, TRawFile::Permissions::Normal, &reason);
    if (file)
        return file;
    // Nothing there, or a folder: no file to open. Anything else is an error.
    const QFileInfo info(path);
    if (info.isDir() || !info.exists())
        return nullptr;
    throw EAppError(apperror::cannotOpen(path, reason));
}

} // namespace platform
