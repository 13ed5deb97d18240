// The write layer that tests install to make writes fail on purpose
// (setWriteFaultsForTesting, rawFile.h); every write and sync of a TRawFile
// asks it first. Only the platform's file code includes this.
#pragma once

#include "platform/rawFile.h"

#include <atomic>

namespace platform {

extern std::atomic<TWriteFaults*> gWriteFaults;

// True when an installed write layer makes this operation fail.
inline bool faultInjected(TWriteFaults::Operation operation) {
    TWriteFaults* faults = gWriteFaults.load();
    return faults && faults->shouldFail(operation);
}

} // namespace platform
