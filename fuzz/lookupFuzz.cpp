// The lookup table reader on any file content: every search answers, and a
// change writes back the lines that were read (as far as the 8-bit code page
// the program writes in can hold them).
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "persist/textFile.h"
#include "vault/lookupTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QTemporaryDir dir;
    static const QByteArray key = deriveKey(QStringLiteral("geheim"));
    const QString path = dir.filePath(QStringLiteral("lookup"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TLookupTable table;
    table.load(path);
    for (qsizetype i = 0; i < table.count(); ++i) {
        const QString name = table.displayNameAt(i, key);
        (void)table.storageNameOf(name, key);
        (void)table.storageNameForSealed(table.sealedNameAt(i));
    }
    // A change through the table transaction rewrites the table: every line
    // read comes back, followed by the new one.
    QStringList expected = textToLines(linesToText(table.lines()));
    QString storage = QStringLiteral("1000000000");
    while (table.storageNameExists(storage))
        storage = QString::number(storage.toLongLong() + 1);
    const QString added = storage + QStringLiteral("=neu");
    expected << added;
    try {
        table.update(dir.path() + QLatin1Char('/'),
                     [&](TLookupTable& t) { t.append(storage, QStringLiteral("neu")); });
    } catch (const EAppError&) {
        return 0; // a table that cannot be written whole (refused, not lost)
    }
    if (loadTextLines(path) != expected)
        std::abort();
    return 0;
}
