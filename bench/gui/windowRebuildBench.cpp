// The window's rebuild of a folder of 10,000 stored files, headless. Goal:
// under one second. Prints the best and the first (table read and unsealed)
// rebuild in milliseconds.
#include "crypto/securityUnit.h"
#include "platform/timeZone.h"
#include "ui/fileListPage.h"
#include "ui/fileListView.h"
#include "ui/loginPage.h"
#include "ui/mainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    platform::pinLocalTimeZone();
    // Without a platform chosen by the caller, Qt draws offscreen, so the benchmark needs no
    // display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString program = dir.filePath(QStringLiteral("program"));
    // The vault root lies inside the program directory that the window is later given.
    const QString root = program + QStringLiteral("/[hortbox]/");
    QDir().mkpath(root);
    {
        TVault vault;
        vault.setRoot(root);
        vault.setPassword(QStringLiteral("geheim"));
        const QByteArray content = encryptBytes(QByteArray(100, 'x'), vault.sessionKey());
        TLookupTable table;
        table.update(vault.currentFolderPath(), [&](TLookupTable& t) {
            // Storage names run from 1000000000 to 1000009999, each file holding the same 100
            // encrypted bytes.
            for (int i = 0; i < 10000; ++i) {
                const QString storage = QString::number(1000000000 + i);
                t.append(storage, vault.sealName(QStringLiteral("Datei %1.txt").arg(i)));
                QFile f(root + storage);
                f.open(QIODevice::WriteOnly);
                f.write(content);
            }
        });
        vault.loadLookup();
    }
    TSilentUserInterface dialogs;
    TMainWindow window(program, {program + QStringLiteral("/tresorix")}, &dialogs);
    window.show();
    // The password is put into the login field found by its object name, so logIn reads it from
    // there.
    window.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("geheim"));
    auto* page = window.findChild<TFileListPage*>();
    QElapsedTimer t;
    t.start();
    window.findChild<TLoginPage*>()->logIn(); // the first rebuild: the table is read and unsealed
    const double first = double(t.nsecsElapsed()) / 1e6;
    // Starting at 1e9 ms makes the first of the five rebuilds set best.
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        page->showFolder();
        // Processing events keeps queued work of the rebuild inside the timed span.
        QApplication::processEvents();
        // Nanoseconds divided by 1e6 give milliseconds: 412,000,000 ns becomes 412 ms.
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("window rebuild of %lld entries: first (login) %.0f ms, again %.0f ms  (goal < "
                "1000 ms)\n",
                static_cast<long long>(window.findChild<TFileListView*>()->entries().size()), first,
                best);
    return 0;
}
