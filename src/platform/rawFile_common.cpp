#include "platform/rawFile.h"

#include "base/error.h"
#include "platform/writeFaults.h"

#include <QFileInfo>

namespace platform {

std::atomic<TWriteFaults*> gWriteFaults{nullptr};

void setWriteFaultsForTesting(TWriteFaults* faults) {
    gWriteFaults = faults;
}

std::unique_ptr<TRawFile> openPlainFile(const QString& path) {
    QString reason;
    auto file = TRawFile::open(path, TRawFile::Mode::ReadAmongReaders,
                               TRawFile::Permissions::Normal, &reason);
    if (file)
        return file;
    // Nothing there, a folder, or a pipe or device: no file to open (a pipe
    // would wait for a writer). Anything else is an error.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return nullptr;
    throw EAppError(apperror::cannotOpen(path, reason));
}

} // namespace platform
