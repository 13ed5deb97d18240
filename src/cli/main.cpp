// tresorix-cli: the vault from a terminal. Parses the common options, picks
// the command and hands over to it.
#include "cli/commands.h"
#include "platform/timeZone.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    platform::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tresorix-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRESORIX_VERSION));
    return cli::run(QCoreApplication::arguments());
}
