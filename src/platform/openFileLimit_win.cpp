#include "platform/openFileLimit.h"

namespace platform {

int openFileLimit() {
    // Handles are limited only by memory.
    return 1 << 16;
}

} // namespace platform
