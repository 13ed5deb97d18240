// The login name of the user this process runs for, as lock files of open
// stored files record it.
#pragma once

#include <QString>

namespace platform {

// The login name of the current user. Raises EAppError with the system's
// reason when it cannot be found.
QString currentUserName();

} // namespace platform
