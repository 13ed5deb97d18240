/*
 * Looks for Qt's German qtbase translations, first in the folder installed beside the program and
 * then in Qt's own translations folder. It installs the first copy that loads.
 */
#include "ui/qtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installGermanQtTexts(QTranslator& translator) {
    // The first folder that loads decides, and the result is then installTranslator's. If neither
    // folder loads, nothing is installed and the function returns false.
    for (const QString& folder : {QCoreApplication::applicationDirPath() +
                                      QStringLiteral("/../share/tresorix/translations"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)})
        if (translator.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                            folder))
            return QCoreApplication::installTranslator(&translator);
    return false;
}
