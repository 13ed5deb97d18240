// The desktop program: the single-instance guard, German Qt dialogs, the
// main window and the event loop.
#include "platform/paths.h"
#include "platform/singleInstance.h"
#include "platform/timeZone.h"
#include "ui/mainWindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char* argv[]) {
    platform::pinLocalTimeZone();
    // A second copy ends at once unless "other" exists in the working directory.
    if (!platform::acquireSingleInstance(QStringLiteral("Tresorix")) &&
        !isExistingFile(QStringLiteral("other")))
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tresorix"));
    QApplication::setApplicationVersion(QStringLiteral(TRESORIX_VERSION));
    // Numbers, sizes and dates follow the user's locale; without one (the
    // plain "C" locale) the program's own language is used.
    const QLocale system = QLocale::system();
    QLocale::setDefault(system.language() == QLocale::C ? QLocale(QLocale::German, QLocale::Germany)
                                                        : system);

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    TfrmMain window(QCoreApplication::applicationDirPath(), QCoreApplication::arguments());
    window.show();
    return QApplication::exec();
}
