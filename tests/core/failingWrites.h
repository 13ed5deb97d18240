// A write layer that fails on purpose, installed for the life of the object:
// the first `allowedWrites` writes of any TRawFile go through, every later
// one fails as on a full disk (after writing half of its bytes). With
// failSyncs every flush to the device fails instead.
#pragma once

#include "platform/rawFile.h"

#include <atomic>

class TFailingWrites : public platform::TWriteFaults {
public:
    explicit TFailingWrites(int allowedWrites, bool failSyncs = false)
        : FAllowed(allowedWrites), FFailSyncs(failSyncs) {
        platform::setWriteFaultsForTesting(this);
    }
    ~TFailingWrites() override { platform::setWriteFaultsForTesting(nullptr); }
    TFailingWrites(const TFailingWrites&) = delete;
    TFailingWrites& operator=(const TFailingWrites&) = delete;

    bool shouldFail(Operation operation) override {
        if (operation == Operation::Sync)
            return FFailSyncs;
        return FWrites++ >= FAllowed;
    }
    int writes() const { return FWrites; }

private:
    const int FAllowed;
    const bool FFailSyncs;
    std::atomic<int> FWrites{0};
};
