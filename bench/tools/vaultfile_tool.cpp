// Drives the vault file operations from the command line for the benchmark
// scripts: vaultfile_tool encrypt|decrypt INPUT OUTPUT PASSWORD [openssl]
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "vault/chunkEngine.h"
#include "vault/vaultFile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // args[0] is the program, so fewer than five entries means a missing operand; usage goes to
    // stderr with exit code 2.
    if (args.size() < 5) {
        std::fprintf(stderr,
                     "usage: vaultfile_tool encrypt|decrypt INPUT OUTPUT PASSWORD [openssl]\n");
        return 2;
    }
    // The engine is switched only by an exact sixth argument and before any file work.
    if (args.size() > 5 && args[5] == QLatin1String("openssl"))
        vaultfile::setEngineForTesting(vaultfile::Engine::OpenSsl);
    const QByteArray key = deriveKey(args[4]);
    try {
        // Any verb other than "encrypt" decrypts.
        if (args[1] == QLatin1String("encrypt"))
            vaultfile::encryptFile(args[2], args[3], key, {});
        else
            vaultfile::decryptFile(args[2], args[3], key, {});
    } catch (const EAppError& e) {
        // A program error is reported by its text and exit code 1.
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
