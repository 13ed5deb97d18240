#include "platform/singleInstance.h"

#include <windows.h>

namespace platform {

struct TSingleInstanceGuard::Impl {
    HANDLE mutex = nullptr;
    bool owned = false;
    ~Impl() {
        if (mutex)
            CloseHandle(mutex);
    }
};

TSingleInstanceGuard::TSingleInstanceGuard(const QString& name)
    : FImpl(std::make_unique<Impl>()), FName(name) {
    // Initial ownership requested; the handle is kept while this object lives.
    FImpl->mutex = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (!FImpl->mutex)
        return; // no guard at all: start-up goes on
    FHeldElsewhere = GetLastError() == ERROR_ALREADY_EXISTS;
    FImpl->owned = !FHeldElsewhere;
}

TSingleInstanceGuard::~TSingleInstanceGuard() = default;

bool TSingleInstanceGuard::held() const {
    return FImpl->owned;
}

// On Windows no mailbox is set up: a second copy cannot hand its paths over
// and opens its own window with them.
bool handPathsToRunningCopy(const QString&, const QStringList&, int) {
    return false;
}

struct TPathMailbox::Impl {};

TPathMailbox::TPathMailbox(const TSingleInstanceGuard&, QObject* parent)
    : QObject(parent), FImpl(std::make_unique<Impl>()) {}

TPathMailbox::~TPathMailbox() = default;

void TPathMailbox::receive() {}

bool TPathMailbox::listening() const {
    return false;
}

} // namespace platform
