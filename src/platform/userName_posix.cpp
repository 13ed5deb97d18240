#include "platform/userName.h"

#include "base/error.h"
#include "platform/systemReason.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

QString currentUserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (found && found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    // Containers often run with a user id that has no entry: the login
    // name from the environment is what the user knows then.
    for (const char* variable : {"LOGNAME", "USER"})
        if (const QString name = qEnvironmentVariable(variable); !name.isEmpty())
            return name;
    throw EAppError(QStringLiteral("Der Benutzername kann nicht ermittelt werden. %1")
                        .arg(systemReason(error ? error : ENOENT)));
}

} // namespace platform
