// Local time without a file system check per conversion: with TZ unset the C
// library looks at /etc/localtime again for every conversion to local time,
// which makes listing many file dates slow. Pinning TZ to that same file
// gives the same local time without the repeated checks.
#pragma once

namespace platform {

// Call once at the start of main, before any thread is started.
void pinLocalTimeZone();

} // namespace platform
