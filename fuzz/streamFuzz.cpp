// The binary stream readers on any bytes: only results or "Stream-Lesefehler".
#include "base/error.h"
#include "persist/streamUnit.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMemoryStream stream(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        // Each pass reads the five kinds in fixed order until the bytes are used up.
        while (stream.remaining() > 0) {
            QByteArray bytes;
            readAnsiString(stream, bytes);
            QString text;
            readWideString(stream, text);
            bool b = false;
            readBool(stream, b);
            TMemoryStream nested;
            readStream(stream, nested);
            qint64 i = 0;
            readInt64(stream, i);
        }
    } catch (const EAppError&) {
    }
    return 0;
}
