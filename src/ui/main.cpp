// The desktop program: German Qt dialogs, the main window, the event loop.
#include "ui/Unit2.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tresorix"));
    QApplication::setApplicationVersion(QStringLiteral(TRESORIX_VERSION));

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    TfrmMain window;
    window.show();
    return QApplication::exec();
}
