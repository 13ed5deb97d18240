// The desktop program: the single-instance guard, German Qt dialogs, the
// main window and the event loop.
#include "platform/paths.h"
#include "platform/singleInstance.h"
#include "platform/timeZone.h"
#include "ui/mainWindow.h"
#include "ui/qtTexts.h"
#include "ui/widgetLook.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLoggingCategory>
#include <QTranslator>

namespace {

// The steps of the start, for whoever watches it
// (QT_LOGGING_RULES="tresorix.start.info=true").
Q_LOGGING_CATEGORY(lcStart, "tresorix.start", QtWarningMsg)

// The icon of the installed program from the icon theme; beside a build,
// the sizes the build rendered.
QIcon applicationIcon() {
    QIcon icon = QIcon::fromTheme(QStringLiteral("tresorix"));
    if (!icon.isNull())
        return icon;
    QDirIterator it(QCoreApplication::applicationDirPath() + QStringLiteral("/../data/icons"),
                    {QStringLiteral("tresorix.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        icon.addFile(it.next());
    return icon;
}

} // namespace

int main(int argc, char* argv[]) {
    platform::pinLocalTimeZone();
    // A second copy ends at once unless "other" exists in the working
    // directory; the files it was given go to the running copy. When that
    // copy does not confirm them, this start opens its own window with them.
    const platform::TSingleInstanceGuard guard(QStringLiteral("Tresorix"));
    if (guard.heldElsewhere() && !isExistingFile(QStringLiteral("other"))) {
        QStringList paths;
        for (int i = 1; i < argc; ++i)
            if (const QString path = QFile::decodeName(argv[i]); isExistingFile(path))
                paths << QFileInfo(path).absoluteFilePath();
        if (paths.isEmpty() || platform::handPathsToRunningCopy(guard.name(), paths))
            return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tresorix"));
    QApplication::setApplicationVersion(QStringLiteral(TRESORIX_VERSION));
    // Numbers, sizes and dates follow the user's locale; without one (the
    // plain "C" locale) the program's own language is used.
    const QLocale system = QLocale::system();
    QLocale::setDefault(system.language() == QLocale::C ? QLocale(QLocale::German, QLocale::Germany)
                                                        : system);

    // Qt's own texts in German.
    QTranslator qtTranslator;
    installGermanQtTexts(qtTranslator);
    QApplication::setWindowIcon(applicationIcon());
    // The window follows the desktop's style, font and palette. For a look at
    // it in dark colours where the desktop has none (scripts/screenshots):
    // TRESORIX_PALETTE=dark.
    if (qEnvironmentVariable("TRESORIX_PALETTE") == QLatin1String("dark")) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(darkPalette());
    }

    TMainWindow window(QCoreApplication::applicationDirPath(), QCoreApplication::arguments());
    // Only the holder of the guard listens. The paths are queued for the
    // window and confirmed at once; their import runs after that.
    platform::TPathMailbox mailbox(guard);
    QObject::connect(&mailbox, &platform::TPathMailbox::pathsArrived, &window,
                     &TMainWindow::receiveFiles, Qt::QueuedConnection);
    window.show();
    qCInfo(lcStart, "window shown, mailbox %s",
           mailbox.listening() ? "listening" : "not listening");
    return QApplication::exec();
}
