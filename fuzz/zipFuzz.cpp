// The zip reader on any bytes: the directory is read or the program's own
// error raised; every entry either extracts to exactly the size its header
// declares or raises the program's own error; and what extracted, written
// again by the writer, reads back the same (of names equal but for letter
// case the later one).
#include "base/error.h"
#include "persist/zipArchive.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QTemporaryDir dir;
    static const QDateTime when(QDate(2024, 2, 29), QTime(12, 0));
    const QString in = dir.filePath(QStringLiteral("in.trx"));
    const QString again = dir.filePath(QStringLiteral("again.trx"));
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QList<QPair<QString, QByteArray>> extracted;
    try {
        const TZipReader reader(in);
        for (qsizetype i = 0; i < reader.entries().size(); ++i) {
            QByteArray content;
            try {
                reader.extract(i, [&](const char* p, qsizetype n) { content.append(p, n); });
            } catch (const EAppError&) {
                if (content.size() > qint64(reader.entries()[i].uncompressedSize))
                    std::abort();
                continue;
            }
            if (content.size() != qint64(reader.entries()[i].uncompressedSize))
                std::abort();
            extracted.append({reader.entries()[i].name, content});
        }
    } catch (const EAppError&) {
        return 0;
    }

    QList<QPair<QString, QByteArray>> expected;
    {
        TZipWriter writer(again);
        for (const auto& [name, content] : extracted) {
            writer.addBytes(content, name, when);
            for (qsizetype j = 0; j < expected.size(); ++j)
                if (expected[j].first.compare(name, Qt::CaseInsensitive) == 0) {
                    expected.removeAt(j);
                    break;
                }
            expected.append({name, content});
        }
        writer.commit();
    }
    const TZipReader reader(again);
    if (reader.entries().size() != expected.size())
        std::abort();
    for (qsizetype i = 0; i < expected.size(); ++i)
        if (reader.entries()[i].name != expected[i].first ||
            reader.read(i, kMaxZipSize) != expected[i].second)
            std::abort();
    return 0;
}
