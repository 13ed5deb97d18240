#include "platform/timeZone.h"

namespace platform {

// Windows keeps its zone information in memory: nothing to pin.
void pinLocalTimeZone() {}

} // namespace platform
