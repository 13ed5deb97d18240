/*
 * Pins TZ to ":/etc/localtime" only when TZ is unset and the file exists; tzset then applies it.
 */
#include "platform/timeZone.h"

#include <QFileInfo>
#include <QtGlobal>

#include <ctime>

namespace platform {

void pinLocalTimeZone() {
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}

} // namespace platform
