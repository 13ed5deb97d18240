/*
 * Counts nested holds so that busyChanged fires only when the count leaves zero or returns to it.
 */
#include "ui/busyState.h"

TBusyState::THold::THold(TBusyState& state) : FState(state) {
    if (FState.FHolds++ == 0)
        emit FState.busyChanged(true);
}

TBusyState::THold::~THold() {
    if (--FState.FHolds == 0)
        emit FState.busyChanged(false);
}
