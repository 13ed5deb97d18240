// Imports files and folder trees into a vault for the benchmark scripts, as
// a drop on the window does: import_tool VAULT_ROOT PASSWORD SOURCE...
#include "app/session.h"
#include "base/error.h"
#include "base/userInterface.h"
#include "ops/importSources.h"
#include "platform/timeZone.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    platform::pinLocalTimeZone(); // as the programs do
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: import_tool VAULT_ROOT PASSWORD SOURCE...\n");
        return 2;
    }
    TSilentUserInterface ui;
    TSession session(&ui);
    session.openVaultRoot(args[1]);
    if (session.login(args[2]) != TSession::LoginResult::LoggedIn)
        return 1;
    QStringList sources;
    for (qsizetype i = 3; i < args.size(); ++i)
        sources << QDir(args[i]).absolutePath();
    int found = 0;
    try {
        found = importDroppedItems(session.vault(), ui, sources, false).found;
    } catch (const EAppError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    std::printf("%d\n", found);
    return 0;
}
