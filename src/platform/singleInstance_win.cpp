#include "platform/singleInstance.h"

#include <windows.h>

namespace platform {

bool acquireSingleInstance(const QString& name) {
    // Initial ownership requested; the handle is never closed.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(name.utf16()));
    return !(mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS);
}

// On Windows no mailbox is set up: a second copy ends without handing its
// paths over, as the mutex alone has always done there.
bool handPathsToRunningCopy(const QString&, const QStringList&) {
    return false;
}

struct TPathMailbox::Impl {};

TPathMailbox::TPathMailbox(const QString&, QObject* parent)
    : QObject(parent), FImpl(std::make_unique<Impl>()) {}

TPathMailbox::~TPathMailbox() = default;

bool TPathMailbox::listening() const {
    return false;
}

} // namespace platform
