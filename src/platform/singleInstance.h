// The single-instance guard: a per-user named lock held for the life of the
// process (POSIX: an flock on a file in the runtime folder; Windows: a named
// mutex). It is never released by hand; the system drops it at exit.
#pragma once

#include <QString>

namespace platform {

// Takes the guard called name. Returns false when another running process of
// the same user already holds it; true otherwise, also when the guard could
// not be created at all.
bool acquireSingleInstance(const QString& name);

} // namespace platform
