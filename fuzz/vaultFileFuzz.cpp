// The vault file reader on any bytes: decryption either completes or raises
// the program's own error, and the plain size found from the chunk lengths
// equals what decryption writes.
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "crypto/vaultFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QTemporaryDir dir;
    static const QByteArray key = deriveKey(QStringLiteral("geheim"));
    const QString in = dir.filePath(QStringLiteral("1234567890"));
    const QString out = dir.filePath(QStringLiteral("plain"));
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const qint64 expected = vaultfile::plainSize(in, key);
    try {
        vaultfile::decryptFile(in, out, key, {});
        if (expected != QFileInfo(out).size())
            std::abort();
    } catch (const EAppError&) {
        if (expected != -1)
            std::abort();
    }
    return 0;
}
