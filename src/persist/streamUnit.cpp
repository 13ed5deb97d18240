/*
 * Implements the memory and file streams and the binary primitives written on them. Every
 * multi-byte value is turned little-endian before it is written, so data reads back the same on
 * any host. Strings and nested streams are a signed 32-bit count followed by their bytes. Readers
 * go through readInt32 and readBuffer, so a cut-off count or fixed-size value raises EReadError,
 * while readCount decides how a string's announced length is honoured.
 */
#include "persist/streamUnit.h"

#include "base/error.h"
#include "platform/rawFile.h"
#include "platform/systemReason.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

void TStream::readBuffer(char* data, qint64 count) {
    if (count <= 0)
        return;
    if (read(data, count) != count)
        throw EReadError();
}

qint64 TMemoryStream::read(char* data, qint64 count) {
    // Copies what lies between the position and the end, never more than count: size 10, position
    // 7 and count 5 give 3, and a position at or past the end or a negative count gives 0.
    const qint64 n = std::clamp<qint64>(FBytes.size() - FPosition, 0, std::max<qint64>(count, 0));
    if (n > 0)
        std::memcpy(data, FBytes.constData() + FPosition, std::size_t(n));
    FPosition += n;
    return n;
}

void TMemoryStream::write(const char* data, qint64 count) {
    if (count <= 0)
        return;
    // A write past the end grows the buffer to position plus count before copying.
    if (FPosition + count > FBytes.size())
        FBytes.resize(FPosition + count);
    std::memcpy(FBytes.data() + FPosition, data, std::size_t(count));
    FPosition += count;
}

void TMemoryStream::setPosition(qint64 position) {
    FPosition = std::max<qint64>(position, 0);
}

void TMemoryStream::setBytes(QByteArray bytes) {
    FBytes = std::move(bytes);
    // Keeps the position within the new content: position 8 with five new bytes becomes 5.
    FPosition = std::min<qint64>(FPosition, FBytes.size());
}

TFileStream::TFileStream(const QString& path, QIODevice::OpenMode mode) : FFile(path) {
    if (!FFile.open(mode)) {
        const QString reason = platform::lastSystemReason();
        // ReadWrite includes the WriteOnly bit, so it too reports the create message.
        const bool writing = mode & QIODevice::WriteOnly;
        throw EAppError(writing ? apperror::cannotCreate(path, reason)
                                : apperror::cannotOpen(path, reason));
    }
}

qint64 TFileStream::read(char* data, qint64 count) {
    qint64 done = 0;
    // QFile may return fewer bytes than asked, so the loop repeats until count is reached; it
    // stops at end of file (0) or an error (-1) and returns what was read so far.
    while (done < count) {
        const qint64 n = FFile.read(data + done, count - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

void TFileStream::write(const char* data, qint64 count) {
    if (count > 0 && FFile.write(data, count) != count)
        throw EAppError(platform::lastSystemReason());
}

std::unique_ptr<TMemoryStream> newMemoryStream() {
    return std::make_unique<TMemoryStream>();
}

std::unique_ptr<TMemoryStream> memoryStreamFromFile(const QString& path) {
    QByteArray content;
    QString reason;
    if (!platform::readRegularFile(path, &content, &reason))
        throw EAppError(apperror::cannotOpen(path, reason));
    return std::make_unique<TMemoryStream>(std::move(content));
}

void writeInt32(TStream& stream, qint32 value) {
    const qint32 le = qToLittleEndian(value);
    stream.write(reinterpret_cast<const char*>(&le), sizeof le);
}

void readInt32(TStream& stream, qint32& result) {
    qint32 le;
    stream.readBuffer(reinterpret_cast<char*>(&le), sizeof le);
    result = qFromLittleEndian(le);
}

void writeAnsiString(TStream& stream, const QByteArray& bytes) {
    writeInt32(stream, qint32(bytes.size()));
    stream.write(bytes.constData(), bytes.size());
}

namespace {
// Shared steps of readAnsiString/readWideString: returns the count to read,
// or -1 when the result must stay as it was.
qint64 readCount(TStream& stream) {
    qint32 n;
    readInt32(stream, n);
    const qint64 r = stream.remaining();
    if (r < 4)
        return -1;
    // A count of 0 or less, or one larger than what remains, reads nothing and gives an empty
    // result: with 6 bytes left, a count of 10 yields an empty result.
    if (n <= 0 || n > r)
        return 0;
    return n;
}
} // namespace

void readAnsiString(TStream& stream, QByteArray& result) {
    const qint64 n = readCount(stream);
    if (n < 0)
        return;
    result.resize(n);
    stream.readBuffer(result.data(), n);
}

void writeWideString(TStream& stream, const QString& text) {
    // The count is in bytes, two per UTF-16 unit: "ab" is written as 4 followed by four bytes.
    writeInt32(stream, qint32(text.size() * 2));
    for (QChar c : text) {
        const quint16 le = qToLittleEndian(c.unicode());
        stream.write(reinterpret_cast<const char*>(&le), 2);
    }
}

void readWideString(TStream& stream, QString& result) {
    const qint64 n = readCount(stream);
    if (n < 0)
        return;
    QByteArray raw(n, Qt::Uninitialized);
    stream.readBuffer(raw.data(), n);
    // An odd byte count reads its last byte but leaves it out of the text: 5 bytes give two
    // characters.
    result.resize(n / 2);
    for (qint64 i = 0; i < n / 2; ++i)
        result[i] = QChar(qFromLittleEndian<quint16>(raw.constData() + 2 * i));
}

void writeByte(TStream& stream, std::uint8_t value) {
    stream.write(reinterpret_cast<const char*>(&value), 1);
}

void readByte(TStream& stream, std::uint8_t& result) {
    char c;
    if (stream.read(&c, 1) == 1)
        result = std::uint8_t(c);
}

void writeBool(TStream& stream, bool value) {
    writeInt32(stream, value ? 1 : 0);
}

void readBool(TStream& stream, bool& result) {
    qint32 v;
    readInt32(stream, v);
    result = v == 1;
}

void writeInt64(TStream& stream, qint64 value) {
    const qint64 le = qToLittleEndian(value);
    stream.write(reinterpret_cast<const char*>(&le), sizeof le);
}

void readInt64(TStream& stream, qint64& result) {
    qint64 le;
    stream.readBuffer(reinterpret_cast<char*>(&le), sizeof le);
    result = qFromLittleEndian(le);
}

void writeStream(TStream& stream, TStream& nested) {
    nested.setPosition(0);
    const qint64 n = nested.size();
    writeInt32(stream, qint32(n));
    // Copies in pieces of at most 1 MiB, so a large nested stream needs no buffer of its own size;
    // 3 MiB takes three steps, and an empty stream takes none.
    QByteArray buffer(std::min<qint64>(n, 1 << 20), Qt::Uninitialized);
    for (qint64 done = 0; done < n;) {
        const qint64 step = std::min<qint64>(n - done, buffer.size());
        nested.readBuffer(buffer.data(), step);
        stream.write(buffer.constData(), step);
        done += step;
    }
}

void readStream(TStream& stream, TStream& destination) {
    qint32 n;
    readInt32(stream, n);
    if (n <= 0)
        return;
    // Checked before the buffer is allocated, so an announced size beyond the data allocates
    // nothing.
    if (n > stream.remaining())
        throw EReadError();
    QByteArray buffer(n, Qt::Uninitialized);
    stream.readBuffer(buffer.data(), n);
    destination.write(buffer.constData(), n);
    // Rewinds so the caller reads the copied bytes from their start.
    destination.setPosition(0);
}
