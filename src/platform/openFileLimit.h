// How many files the process may hold open at once, for work that holds
// many at a time (a batch of stored files).
#pragma once

namespace platform {

// The limit on open files, raised once per process to the most the system
// allows this process (the soft limit up to the hard one).
int openFileLimit();

} // namespace platform
