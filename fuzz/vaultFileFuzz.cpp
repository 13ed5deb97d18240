// The vault file readers on any bytes: decryption either completes or raises
// the program's own error, and the plain size found from the chunk lengths
// equals what decryption writes. The strict reader for standard output
// either gives exactly that content or refuses before writing anything
// (nothing here can fail after its first pass).
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "platform/byteSink.h"
#include "vault/vaultFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Keeps what it is given, in order or at chosen places.
class TMemorySink : public platform::TByteSink {
public:
    explicit TMemorySink(bool placed) : FPlaced(placed) {}
    void write(const void* data, std::int64_t count) override { put(bytes.size(), data, count); }
    bool placedWrites() const override { return FPlaced; }
    void writeAt(std::int64_t offset, const void* data, std::int64_t count) override {
        put(FStart + offset, data, count);
    }
    void skip(std::int64_t count) override { FStart += count; }
    QByteArray bytes;
    std::int64_t taken = 0;

private:
    void put(std::int64_t at, const void* data, std::int64_t count) {
        std::lock_guard lock(FMutex);
        taken += count;
        if (bytes.size() < at + count)
            bytes.resize(at + count);
        std::memcpy(bytes.data() + at, data, std::size_t(count));
    }
    bool FPlaced;
    std::int64_t FStart = 0;
    std::mutex FMutex;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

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
    bool complete = false;
    try {
        vaultfile::decryptFile(in, out, key, {});
        complete = true;
    } catch (const EAppError&) {
        if (expected != -1)
            std::abort();
    }
    const QByteArray plain = readAll(out);
    if (complete && expected != plain.size())
        std::abort();

    for (const bool placed : {false, true}) {
        TMemorySink sink(placed);
        try {
            vaultfile::decryptToSink(in, sink, key, {});
            if (!complete || sink.bytes != plain || sink.taken != plain.size())
                std::abort();
        } catch (const EAppError&) {
            if (sink.taken != 0)
                std::abort();
        }
    }
    return 0;
}
