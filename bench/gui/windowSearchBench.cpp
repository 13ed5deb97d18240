// The window's search in a vault of 10,000 stored files in 100 folders,
// headless: every table read and every name unsealed, the hits shown. Goal:
// at most 200 ms. Prints the first and the best of five searches in
// milliseconds, for a pattern with few hits and for one that every file
// matches (all 10,000 shown), and the processor time of the best one (the
// wall time grows on a machine busy with other work).
#include "platform/timeZone.h"
#include "searchVault.h"
#include "ui/loginPage.h"
#include "ui/mainWindow.h"
#include "ui/vaultSearch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kFolders = kSearchFolders;
constexpr int kFilesPerFolder = kSearchFilesPerFolder;

double processorMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void fillVault(const QString& root) {
    TVault vault;
    vault.setRoot(root);
    vault.setPassword(QStringLiteral("geheim"));
    fillSearchVault(vault);
}

} // namespace

int main(int argc, char* argv[]) {
    platform::pinLocalTimeZone();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString root = program + QStringLiteral("/[hortbox]/");
    QDir().mkpath(root);
    fillVault(root);

    TSilentUserInterface dialogs;
    TMainWindow window(program, {program + QStringLiteral("/tresorix")}, &dialogs);
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("geheim"));
    window.findChild<TLoginPage*>()->logIn();
    auto* search = window.findChild<TVaultSearch*>();
    auto* field = window.findChild<QLineEdit*>(QStringLiteral("searchField"));

    for (const QString& typed : {QStringLiteral("42-7"), QStringLiteral("*.TXT")}) {
        field->setText(typed);
        double first = 0, best = 1e9, bestProcessor = 1e9;
        for (int i = 0; i < 6; ++i) {
            QElapsedTimer t;
            const double processorBefore = processorMs();
            t.start();
            search->searchNow();
            QApplication::processEvents();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (i == 0)
                first = ms;
            else
                best = std::min(best, ms);
            if (i > 0)
                bestProcessor = std::min(bestProcessor, processorMs() - processorBefore);
        }
        std::printf("window search \"%s\" in %d names in %d folders: %zu hits, first %.0f ms, "
                    "again %.0f ms (%.0f ms of processor time)  (goal <= 200 ms)\n",
                    qPrintable(typed), kFolders * kFilesPerFolder, kFolders, search->hits().size(),
                    first, best, bestProcessor);
    }
    return 0;
}
