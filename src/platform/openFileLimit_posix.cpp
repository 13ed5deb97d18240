/*
 * Works out once per process how many files may be open at once, raising the soft limit toward the
 * hard one on the first call.
 */
#include "platform/openFileLimit.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>

namespace platform {

int openFileLimit() {
    // The static lambda runs only on the first call, so the raise happens once.
    static const int limit = [] {
        rlimit rl{};
        if (::getrlimit(RLIMIT_NOFILE, &rl) != 0)
            return 256;
        if (rl.rlim_cur != RLIM_INFINITY &&
            (rl.rlim_max == RLIM_INFINITY || rl.rlim_cur < rl.rlim_max)) {
            rlimit raised = rl;
            // macOS refuses more than OPEN_MAX however high the hard limit is.
#ifdef OPEN_MAX
            raised.rlim_cur = std::min<rlim_t>(rl.rlim_max, OPEN_MAX);
#else
            raised.rlim_cur = rl.rlim_max;
#endif
            // Example: with a soft limit of 1024 and a hard limit of 524288, the result is 524288
            // if setrlimit succeeds and 1024 if it fails.
            if (raised.rlim_cur > rl.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                rl = raised;
        }
        // The result is clamped so that it fits an int.
        return rl.rlim_cur == RLIM_INFINITY ? INT_MAX : int(std::min<rlim_t>(rl.rlim_cur, INT_MAX));
    }();
    return limit;
}

} // namespace platform
