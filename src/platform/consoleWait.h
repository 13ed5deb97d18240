// Waiting at the console for the user to end something: a line or the end
// of standard input, SIGINT (Ctrl+C) or SIGTERM.
#pragma once

namespace platform {

// From now on SIGINT and SIGTERM end nothing by themselves: they are only
// noted, for stopSignalCaught().
void catchStopSignals();
// The signal noted since catchStopSignals (SIGINT or SIGTERM), 0 when none.
int stopSignalCaught();

// Waits at most ms milliseconds for standard input; true once a whole line
// or the end of input has come (what was read is dropped).
bool inputLineOrEnd(int ms);

} // namespace platform
