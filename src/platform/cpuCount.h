// How many threads the machine runs at once, asked once per process (the
// C++ library reads it from the system on every call).
#pragma once

#include <algorithm>
#include <thread>

namespace platform {

inline int hardwareThreads() {
    static const int n = std::clamp(int(std::thread::hardware_concurrency()), 1, 64);
    return n;
}

} // namespace platform
