// Byte streams and the length-prefixed binary primitives written on them
// (little-endian, signed 32-bit counts). Readers raise EReadError
// ("Stream-Lesefehler") when a fixed-size value is cut off.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>

// A sequence of bytes with a size and a current position.
class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns how many were read.
    virtual qint64 read(char* data, qint64 count) = 0;
    // Writes count bytes; raises EAppError when the bytes cannot be written.
    virtual void write(const char* data, qint64 count) = 0;
    virtual qint64 size() const = 0;
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 position) = 0;

    qint64 remaining() const { return size() - position(); }
    // Reads exactly count bytes or raises EReadError (position then unspecified).
    void readBuffer(char* data, qint64 count);
};

// A growable in-memory buffer.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray bytes) : FBytes(std::move(bytes)) {}

    qint64 read(char* data, qint64 count) override;
    void write(const char* data, qint64 count) override;
    qint64 size() const override { return FBytes.size(); }
    qint64 position() const override { return FPosition; }
    void setPosition(qint64 position) override;

    const QByteArray& bytes() const { return FBytes; }
    // Replaces the content; the position is kept within the new size.
    void setBytes(QByteArray bytes);
    void clear() { setBytes({}); }

private:
    QByteArray FBytes;
    qint64 FPosition = 0;
};

// A stream on an open file (QFile owned by the stream).
class TFileStream : public TStream {
public:
    // Opens path in the given mode; raises EAppError with the open/create text.
    TFileStream(const QString& path, QIODevice::OpenMode mode);

    qint64 read(char* data, qint64 count) override;
    void write(const char* data, qint64 count) override;
    qint64 size() const override { return FFile.size(); }
    qint64 position() const override { return FFile.pos(); }
    void setPosition(qint64 position) override { FFile.seek(position); }

private:
    QFile FFile;
};

// A new, empty in-memory stream.
std::unique_ptr<TMemoryStream> newMemoryStream();
// The whole content of the file, position 0. Raises EAppError with
// "Datei %s kann nicht geöffnet werden. %s" when the file cannot be read or
// is no regular file (a pipe is refused, never waited on).
std::unique_ptr<TMemoryStream> memoryStreamFromFile(const QString& path);

void writeAnsiString(TStream& stream, const QByteArray& bytes);
// Reads a value written by writeAnsiString into result. Raises EReadError
// when the 4-byte count is cut off; leaves result unchanged when fewer than 4
// bytes follow the count; an announced count larger than what remains gives
// an empty result and reads nothing.
void readAnsiString(TStream& stream, QByteArray& result);

void writeWideString(TStream& stream, const QString& text);
void readWideString(TStream& stream, QString& result);

void writeByte(TStream& stream, std::uint8_t value);
// Leaves result unchanged when no byte remains.
void readByte(TStream& stream, std::uint8_t& result);

void writeBool(TStream& stream, bool value);
// True only for exactly 1.
void readBool(TStream& stream, bool& result);

void writeInt64(TStream& stream, qint64 value);
void readInt64(TStream& stream, qint64& result);

void writeInt32(TStream& stream, qint32 value);
void readInt32(TStream& stream, qint32& result);

// Writes the nested stream's size and whole content (from position 0).
void writeStream(TStream& stream, TStream& nested);
// Reads a count and, when above 0, copies that many bytes into destination
// (raising EReadError when they are not there); destination ends at 0.
void readStream(TStream& stream, TStream& destination);
