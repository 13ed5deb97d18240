/*
 * Writes and reads ZIP archives through random-access files. TZipWriter keeps its entry list in
 * FEntries and the end of the entry data in FDataEnd. Each add writes a local header and its data
 * at FDataEnd, over the old directory, then writes the directory and end record after them and
 * truncates; a replaced entry is first cut out by shifting the later data down. TZipReader's
 * constructor finds the end record, parses the directory and checks that the local headers fill
 * the file up to it. extract rereads the local header, copies or inflates the data and checks size
 * and CRC-32.
 */
#include "persist/zipArchive.h"

#include "persist/atomicFile.h"
#include "platform/rawFile.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr quint32 kLocalSignature = 0x04034B50;
constexpr quint32 kCentralSignature = 0x02014B50;
constexpr quint32 kEndSignature = 0x06054B50;
constexpr int kLocalHeaderSize = 30;
constexpr int kCentralHeaderSize = 46;
constexpr int kEndRecordSize = 22;
constexpr int kMaxCommentSize = 0xFFFF;
constexpr int kMaxEntries = 0xFFFF;
constexpr quint16 kVersion = 20;
constexpr quint32 kDescriptorSignature = 0x08074B50;
constexpr quint16 kEncryptedFlag = 0x0001;
constexpr quint16 kDataDescriptorFlag = 0x0008;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;
// One mebibyte: the unit in which content is read, compressed, copied and inflated, and so the
// step between progress reports.
constexpr qint64 kBlockSize = 1 << 20;

// MS-DOS attribute bits.
constexpr quint32 kReadOnly = 0x01;
constexpr quint32 kHidden = 0x02;
constexpr quint32 kArchive = 0x20;

// ZIP fields are little-endian: put16(0x1234) appends 0x34 and then 0x12.
void put16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

quint16 get16(const char* p) {
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint32 get32(const char* p) {
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
           quint32(quint8(p[3])) << 24;
}

// Always kLocalHeaderSize plus the name's bytes long, whatever the CRC and sizes hold, so addEntry
// can place the data before knowing them and later overwrite the header in place without moving
// anything.
QByteArray localHeader(const TZipEntry& e) {
    QByteArray h;
    h.reserve(kLocalHeaderSize + e.rawName.size());
    put32(h, kLocalSignature);
    put16(h, kVersion);
    put16(h, e.flags);
    put16(h, e.method);
    put16(h, e.dosTime);
    put16(h, e.dosDate);
    put32(h, e.crc32);
    put32(h, e.compressedSize);
    put32(h, e.uncompressedSize);
    put16(h, quint16(e.rawName.size()));
    put16(h, 0); // extra field length
    h.append(e.rawName);
    return h;
}

// The 46-byte central record repeats the local header's fields and adds the external attributes
// and the local header's offset, through which the reader finds the entry.
void appendCentralHeader(QByteArray& out, const TZipEntry& e) {
    put32(out, kCentralSignature);
    put16(out, kVersion); // made by: MS-DOS attribute conventions, version 2.0
    put16(out, kVersion);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, e.dosTime);
    put16(out, e.dosDate);
    put32(out, e.crc32);
    put32(out, e.compressedSize);
    put32(out, e.uncompressedSize);
    put16(out, quint16(e.rawName.size()));
    put16(out, 0); // extra field length
    put16(out, 0); // file comment length
    put16(out, 0); // disk number start
    put16(out, 0); // internal attributes
    put32(out, e.externalAttributes);
    put32(out, e.localHeaderOffset);
    out.append(e.rawName);
}

quint32 fileAttributes(const QFileInfo& info) {
    quint32 bits = kArchive;
    if (!info.isWritable())
        bits |= kReadOnly;
    if (info.isHidden())
        bits |= kHidden;
    return bits;
}

QString sizeLimitText(const QString& name) {
    return QStringLiteral("\"%1\" kann nicht in das Archiv aufgenommen werden: Einträge und "
                          "Archive müssen kleiner als 2 GiB sein.")
        .arg(name);
}

// zlib's stream objects, ended on every path out.
struct TDeflater {
    z_stream s{};
    bool ready = false;
    TDeflater() {
        // A negative window size makes zlib produce raw deflate data with no zlib header or
        // Adler-32 trailer, the form a ZIP entry holds; ready stays false on failure so the
        // destructor never ends a stream that was not started.
        ready = deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~TDeflater() {
        if (ready)
            deflateEnd(&s);
    }
};

struct TInflater {
    z_stream s{};
    bool ready = false;
    // Same raw-deflate window as TDeflater, so the reader expects no zlib header before the data.
    TInflater() { ready = inflateInit2(&s, -MAX_WBITS) == Z_OK; }
    ~TInflater() {
        if (ready)
            inflateEnd(&s);
    }
};

quint32 crcOf(quint32 crc, const char* data, qint64 size) {
    return quint32(crc32_z(crc, reinterpret_cast<const Bytef*>(data), z_size_t(size)));
}

} // namespace

EZipEntryError::EZipEntryError(const QString& entryName, const QString& reason)
    : EAppError(QStringLiteral("Archiveintrag \"%1\": %2").arg(entryName, reason)),
      FEntryName(entryName), FReason(reason) {}

// Packs hour, minute and halved seconds into 5, 6 and 5 bits: 13:45:31 gives 13 << 11 | 45 << 5 |
// 15 = 28079, the odd second lost. Out-of-range years get 00:00:00 or 23:59:58.
quint16 dosTime(const QDateTime& instant) {
    const QDateTime local = instant.toLocalTime();
    const int year = local.date().year();
    if (year < 1980)
        return 0;
    if (year > 2107)
        return quint16(23 << 11 | 59 << 5 | 29);
    const QTime t = local.time();
    return quint16(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
}

// Packs the year offset from 1980, month and day into 7, 4 and 5 bits; the clamped values are the
// first and last encodable days, matching the clamped times of dosTime.
quint16 dosDate(const QDateTime& instant) {
    const QDate d = instant.toLocalTime().date();
    if (d.year() < 1980)
        return quint16(1 << 5 | 1);
    if (d.year() > 2107)
        return quint16(127 << 9 | 12 << 5 | 31);
    return quint16((d.year() - 1980) << 9 | d.month() << 5 | d.day());
}

// ---- TZipWriter -----------------------------------------------------------

TZipWriter::TZipWriter(const QString& path)
    : FOutput(std::make_unique<TAtomicOutput>(path, platform::TRawFile::Permissions::Normal)) {
    writeDirectory();
}

TZipWriter::~TZipWriter() = default;

void TZipWriter::commit() {
    FOutput->commit();
}

void TZipWriter::write(qint64 offset, const char* data, qint64 size) {
    FOutput->writeAt(offset, data, size);
}

void TZipWriter::write(qint64 offset, const QByteArray& bytes) {
    write(offset, bytes.constData(), bytes.size());
}

// The directory always sits at FDataEnd, which is also the offset the end record stores, so entry
// data and directory need no other bookkeeping.
void TZipWriter::writeDirectory() {
    QByteArray directory;
    for (const TZipEntry& e : FEntries)
        appendCentralHeader(directory, e);
    const qint64 directorySize = directory.size();
    put32(directory, kEndSignature);
    put16(directory, 0); // number of this disk
    put16(directory, 0); // disk where the directory starts
    put16(directory, quint16(FEntries.size()));
    put16(directory, quint16(FEntries.size()));
    put32(directory, quint32(directorySize));
    put32(directory, quint32(FDataEnd));
    put16(directory, 0); // comment length
    write(FDataEnd, directory);
    // Cuts off whatever lay past the new end record: the tail of a longer directory, or the bytes
    // of a failed add or of a removed entry.
    FOutput->truncate(FDataEnd + directory.size());
}

void TZipWriter::addFile(const QString& sourcePath, const QString& name,
                         const TProgress& progress) {
    QString reason;
    const auto source = platform::TRawFile::open(sourcePath, platform::TRawFile::Mode::ReadExisting,
                                                 platform::TRawFile::Permissions::Normal, &reason);
    if (!source)
        throw EAppError(apperror::cannotOpen(sourcePath, reason));
    const QFileInfo info(sourcePath);
    // The lambda captures position by reference and advances it by each read, so consecutive calls
    // walk the file from its start.
    qint64 position = 0;
    addEntry(
        name, source->size(), info.lastModified(), fileAttributes(info),
        [&](char* data, qint64 count) {
            const qint64 n = source->readAt(position, data, count);
            position += n;
            return n;
        },
        progress);
}

void TZipWriter::addBytes(const QByteArray& content, const QString& name,
                          const QDateTime& modified) {
    qint64 position = 0;
    addEntry(name, content.size(), modified, kArchive,
             [&](char* data, qint64 count) {
                 const qint64 n = std::min(count, content.size() - position);
                 std::memcpy(data, content.constData() + position, size_t(n));
                 position += n;
                 return n;
             },
             {});
}

void TZipWriter::addEntry(const QString& name, qint64 size, const QDateTime& modified,
                          quint32 attributes, const TSource& source, const TProgress& progress) {
    TZipEntry e;
    e.name = name;
    e.rawName = name.toUtf8();
    // Name and size checks come before anything is written, so these failures leave the archive
    // untouched.
    if (e.rawName.size() > 0xFFFF)
        throw EAppError(QStringLiteral("Der Name \"%1\" ist für ein Archiv zu lang.").arg(name));
    if (size > kMaxZipSize)
        throw EAppError(sizeLimitText(name));
    // The old entry is removed before the count check, so replacing an entry in a full archive
    // works; the removal is not undone if a later step fails.
    for (qsizetype i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            removeEntry(i);
            break;
        }
    if (FEntries.size() >= kMaxEntries)
        throw EAppError(
            QStringLiteral("Ein Archiv kann höchstens %1 Einträge aufnehmen.").arg(kMaxEntries));

    // An empty entry skips deflate, so it keeps CRC 0 and compressed size 0 and its header is
    // written only once.
    e.method = size == 0 ? kStored : kDeflated;
    e.dosTime = dosTime(modified);
    e.dosDate = dosDate(modified);
    e.uncompressedSize = quint32(size);
    e.externalAttributes = attributes;
    // Fits in 32 bits because FDataEnd never exceeds kMaxZipSize: the checks on dataStart and in
    // deflateInto raise before it could.
    e.localHeaderOffset = quint32(FDataEnd);
    const qint64 dataStart = FDataEnd + kLocalHeaderSize + e.rawName.size();
    if (dataStart > kMaxZipSize)
        throw EAppError(sizeLimitText(name));
    try {
        // Written twice: first to reserve its place, then with the CRC and the
        // compressed size, which are known only after the data.
        write(FDataEnd, localHeader(e));
        if (size > 0) {
            quint32 crc = 0;
            const qint64 compressed = deflateInto(name, dataStart, size, source, crc, progress);
            e.crc32 = crc;
            e.compressedSize = quint32(compressed);
            write(FDataEnd, localHeader(e));
        }
        // FDataEnd and FEntries change only after every write has succeeded, so the catch below
        // rebuilds the directory from the state before this entry.
        FDataEnd = dataStart + e.compressedSize;
        FEntries.append(e);
        writeDirectory();
    } catch (...) {
        // The directory as it was, over whatever this entry had written.
        try {
            // The header and data written so far lie at the old FDataEnd; writing the old
            // directory there and truncating after it removes them again.
            writeDirectory();
        } catch (const EAppError&) {
            // The first error is the one to report.
        }
        throw;
    }
}

qint64 TZipWriter::deflateInto(const QString& name, qint64 offset, qint64 size,
                               const TSource& source, quint32& crc, const TProgress& progress) {
    TDeflater z;
    if (!z.ready)
        throw EAppError(QStringLiteral("Der Kompressor kann nicht gestartet werden."));
    // out is sized by deflateBound for one block, so a whole block's output normally fits in one
    // deflate call; the inner loop drains any more.
    std::vector<char> in(static_cast<size_t>(kBlockSize));
    std::vector<char> out(static_cast<size_t>(deflateBound(&z.s, uLong(kBlockSize))));
    crc = quint32(crc32_z(0, nullptr, 0));
    qint64 done = 0;
    qint64 written = 0;
    for (;;) {
        // size is above 0 here, as addEntry calls this only then, so each round reads at least one
        // byte; when size is a multiple of the block, the last round reads a full block and
        // finishes the stream.
        const qint64 want = std::min(kBlockSize, size - done);
        qint64 got = 0;
        while (got < want) {
            const qint64 n = source(in.data() + got, want - got);
            // A source that ends before size bytes, such as a file that shrank after its size was
            // taken, raises here instead of yielding a short entry.
            if (n <= 0)
                throw EReadError();
            got += n;
        }
        crc = crcOf(crc, in.data(), got);
        done += got;
        // Z_FINISH is passed only with the last input and nothing is flushed in between, so
        // deflate may hold output back across blocks.
        const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
        z.s.next_in = reinterpret_cast<Bytef*>(in.data());
        z.s.avail_in = uInt(got);
        int status;
        do {
            z.s.next_out = reinterpret_cast<Bytef*>(out.data());
            z.s.avail_out = uInt(out.size());
            status = deflate(&z.s, flush);
            if (status == Z_STREAM_ERROR)
                throw EAppError(QStringLiteral("Der Kompressor ist gescheitert."));
            const qint64 have = qint64(out.size()) - z.s.avail_out;
            // Checked before writing, so no byte is written beyond kMaxZipSize.
            if (offset + written + have > kMaxZipSize)
                throw EAppError(sizeLimitText(name));
            write(offset + written, out.data(), have);
            written += have;
        } while (z.s.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        progress.report(done, size);
        if (flush == Z_FINISH)
            return written;
    }
}

// Entries lie back to back in FEntries order, so entry index spans from its offset to the next
// one's, or to FDataEnd. With entries at 0, 100 and 250 and FDataEnd 400, removing the middle one
// gives gap 150, copies 250..400 down to 100..250 and lowers the last offset to 100 and FDataEnd
// to 250.
void TZipWriter::removeEntry(qsizetype index) {
    const qint64 to = FEntries[index].localHeaderOffset;
    const qint64 from =
        index + 1 < FEntries.size() ? qint64(FEntries[index + 1].localHeaderOffset) : FDataEnd;
    const qint64 gap = from - to;
    std::vector<char> buffer(static_cast<size_t>(kBlockSize));
    // Copying from the lowest byte upwards is correct despite the overlap: each block is read
    // before it is written, and its target ends below any byte not yet read.
    for (qint64 pos = from; pos < FDataEnd;) {
        const qint64 n = FOutput->readAt(pos, buffer.data(), std::min(kBlockSize, FDataEnd - pos));
        if (n <= 0)
            throw EReadError();
        write(pos - gap, buffer.data(), n);
        pos += n;
    }
    for (qsizetype i = index + 1; i < FEntries.size(); ++i)
        FEntries[i].localHeaderOffset -= quint32(gap);
    FEntries.removeAt(index);
    FDataEnd -= gap;
    writeDirectory();
}

// ---- TZipReader -----------------------------------------------------------

namespace {

QString brokenDirectoryText(const QString& path) {
    return QStringLiteral("Das Archiv %1 ist beschädigt: sein Inhaltsverzeichnis kann nicht "
                          "gelesen werden.")
        .arg(path);
}

QString missingDirectoryText(const QString& path) {
    return QStringLiteral("Das Archiv %1 ist beschädigt: sein Inhaltsverzeichnis fehlt (die Datei "
                          "ist wohl abgeschnitten).")
        .arg(path);
}

QString disagreeingDirectoryText(const QString& path) {
    return QStringLiteral("Das Archiv %1 ist beschädigt: Inhaltsverzeichnis und Einträge passen "
                          "nicht zusammen.")
        .arg(path);
}

const QString kZip64Text = QStringLiteral("ZIP64-Archive werden nicht unterstützt.");

} // namespace

TZipReader::TZipReader(const QString& path) : FPath(path) {
    QString reason;
    FFile = platform::TRawFile::open(path, platform::TRawFile::Mode::ReadExisting,
                                     platform::TRawFile::Permissions::Normal, &reason);
    if (!FFile)
        throw EAppError(apperror::cannotOpen(path, reason));
    FSize = FFile->size();
    qint64 directoryOffset = 0, directorySize = 0, endRecordOffset = 0;
    int count = 0;
    // The local headers are checked only once the whole directory is in FEntries. A file with
    // neither an end record nor a leading local header falls through with no entries.
    if (readEndRecord(directoryOffset, directorySize, count, endRecordOffset)) {
        readCentralDirectory(directoryOffset, directorySize, count, endRecordOffset);
        checkLocalHeaders(directoryOffset);
    } else if (startsWithLocalHeader()) {
        // Entries without the directory at the end: a file cut short, or
        // one whose end was lost. What it holds cannot be told for sure.
        throw EAppError(missingDirectoryText(FPath));
    }
}

TZipReader::~TZipReader() = default;

bool TZipReader::readEndRecord(qint64& directoryOffset, qint64& directorySize, int& count,
                               qint64& endRecordOffset) {
    // Only an end record plus the longest comment can follow the directory, so only that tail is
    // read; a file shorter than 22 bytes has no end record.
    const qint64 tailSize = std::min<qint64>(FSize, kEndRecordSize + kMaxCommentSize);
    if (tailSize < kEndRecordSize)
        return false;
    const qint64 tailStart = FSize - tailSize;
    QByteArray tail(tailSize, '\0');
    if (FFile->readAt(tailStart, tail.data(), tailSize) != tailSize)
        return false;
    // Starts at the last position where a whole record fits and moves backwards, so the signature
    // nearest the end wins; in a 100-byte file i runs from 78 down to 0.
    for (qint64 i = tailSize - kEndRecordSize; i >= 0; --i) {
        const char* p = tail.constData() + i;
        if (get32(p) != kEndSignature)
            continue;
        // The comment must fit into the bytes after the record.
        if (i + kEndRecordSize + get16(p + 20) > tailSize)
            continue;
        const quint16 entriesHere = get16(p + 8);
        const quint16 entriesTotal = get16(p + 10);
        directorySize = get32(p + 12);
        directoryOffset = get32(p + 16);
        if (entriesTotal == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
            throw EAppError(kZip64Text);
        if (get16(p + 4) != 0 || get16(p + 6) != 0 || entriesHere != entriesTotal)
            throw EAppError(QStringLiteral("Mehrteilige Archive werden nicht unterstützt."));
        count = entriesTotal;
        endRecordOffset = tailStart + i;
        return true;
    }
    return false;
}

void TZipReader::readCentralDirectory(qint64 offset, qint64 size, int count, qint64 end) {
    // The directory must end exactly where the end record begins: running past it is a broken
    // directory, stopping short leaves unlisted bytes between them.
    if (offset + size > end)
        throw EAppError(brokenDirectoryText(FPath));
    if (offset + size < end)
        throw EAppError(disagreeingDirectoryText(FPath));
    const qint64 directoryEnd = offset + size;
    char header[kCentralHeaderSize];
    qint64 pos = offset;
    // Records have variable length, name, extra field and comment following the fixed 46 bytes, so
    // each one's end gives the next one's start; extra fields and comments are skipped.
    for (int i = 0; i < count; ++i) {
        if (pos + kCentralHeaderSize > directoryEnd ||
            FFile->readAt(pos, header, kCentralHeaderSize) != kCentralHeaderSize ||
            get32(header) != kCentralSignature)
            throw EAppError(brokenDirectoryText(FPath));
        TZipEntry e;
        e.flags = get16(header + 8);
        e.method = get16(header + 10);
        e.dosTime = get16(header + 12);
        e.dosDate = get16(header + 14);
        e.crc32 = get32(header + 16);
        e.compressedSize = get32(header + 20);
        e.uncompressedSize = get32(header + 24);
        const quint16 nameLength = get16(header + 28);
        const quint16 extraLength = get16(header + 30);
        const quint16 commentLength = get16(header + 32);
        e.externalAttributes = get32(header + 38);
        e.localHeaderOffset = get32(header + 42);
        const qint64 next = pos + kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (next > directoryEnd)
            throw EAppError(brokenDirectoryText(FPath));
        e.rawName = QByteArray(nameLength, '\0');
        if (FFile->readAt(pos + kCentralHeaderSize, e.rawName.data(), nameLength) != nameLength)
            throw EAppError(brokenDirectoryText(FPath));
        // Decoded as UTF-8 whether or not flag bit 11 is set; rawName keeps the exact bytes for
        // comparison with the local header.
        e.name = QString::fromUtf8(e.rawName);
        FEntries.append(e);
        pos = next;
    }
    if (pos != directoryEnd)
        throw EAppError(disagreeingDirectoryText(FPath));
}

bool TZipReader::startsWithLocalHeader() const {
    char signature[4];
    return FFile->readAt(0, signature, 4) == 4 && get32(signature) == kLocalSignature;
}

void TZipReader::checkLocalHeaders(qint64 directoryOffset) const {
    // Directory order need not match file order, so the check walks pointers into FEntries sorted
    // by local header offset.
    QList<const TZipEntry*> byOffset;
    for (const TZipEntry& e : FEntries)
        byOffset.append(&e);
    std::sort(byOffset.begin(), byOffset.end(), [](const TZipEntry* a, const TZipEntry* b) {
        return a->localHeaderOffset < b->localHeaderOffset;
    });
    // The entries must follow one another from the start of the file up to
    // the directory, each local header agreeing with its directory record:
    // no bytes left over (an entry the directory does not list), none shared.
    qint64 expected = 0;
    char header[kLocalHeaderSize];
    for (const TZipEntry* e : byOffset) {
        const qint64 at = e->localHeaderOffset;
        // Two records sharing an offset fail here, since the second finds expected already past
        // it.
        if (at != expected || at + kLocalHeaderSize > directoryOffset ||
            FFile->readAt(at, header, kLocalHeaderSize) != kLocalHeaderSize ||
            get32(header) != kLocalSignature)
            throw EAppError(disagreeingDirectoryText(FPath));
        const quint16 nameLength = get16(header + 26);
        QByteArray name(nameLength, '\0');
        if (FFile->readAt(at + kLocalHeaderSize, name.data(), nameLength) != nameLength ||
            name != e->rawName || get16(header + 8) != e->method ||
            (get16(header + 6) & kEncryptedFlag) != (e->flags & kEncryptedFlag))
            throw EAppError(disagreeingDirectoryText(FPath));
        const bool descriptor = e->flags & kDataDescriptorFlag;
        if (!descriptor &&
            (get32(header + 14) != e->crc32 || get32(header + 18) != e->compressedSize ||
             get32(header + 22) != e->uncompressedSize))
            throw EAppError(disagreeingDirectoryText(FPath));
        // Uses the local header's own name and extra lengths but the directory's compressed size:
        // offset 0, a 5-byte name, no extra field and 100 compressed bytes end at 135.
        qint64 end = at + kLocalHeaderSize + nameLength + get16(header + 28) + e->compressedSize;
        if (descriptor) {
            // CRC and sizes after the data, with or without a signature.
            char signature[4];
            // The descriptor signature is looked for only when four bytes fit before the
            // directory; the descriptor adds 12 bytes without it, 16 with it, so the example above
            // ends at 147 or 151.
            end += end + 4 <= directoryOffset && FFile->readAt(end, signature, 4) == 4 &&
                           get32(signature) == kDescriptorSignature
                       ? 16
                       : 12;
        }
        if (end > directoryOffset)
            throw EAppError(disagreeingDirectoryText(FPath));
        expected = end;
    }
    if (expected != directoryOffset)
        throw EAppError(disagreeingDirectoryText(FPath));
}

// A linear scan; if an archive holds names differing only in case, the earlier one is found.
qsizetype TZipReader::find(const QString& name) const {
    for (qsizetype i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TZipReader::extract(qsizetype index, const TSink& sink, const TProgress& progress) const {
    const TZipEntry& e = FEntries.at(index);
    const auto fail = [&](const QString& reason) { throw EZipEntryError(e.name, reason); };
    if (e.flags & kEncryptedFlag)
        fail(QStringLiteral("ZIP-Verschlüsselung wird nicht unterstützt"));
    if (e.method != kStored && e.method != kDeflated)
        fail(QStringLiteral("Kompressionsmethode %1 wird nicht unterstützt").arg(e.method));
    // These values mean the real sizes are in a ZIP64 extra field, which is never parsed here.
    if (e.compressedSize == 0xFFFFFFFF || e.uncompressedSize == 0xFFFFFFFF)
        fail(QStringLiteral("ZIP64-Einträge werden nicht unterstützt"));

    char header[kLocalHeaderSize];
    const qint64 at = e.localHeaderOffset;
    if (at + kLocalHeaderSize > FSize ||
        FFile->readAt(at, header, kLocalHeaderSize) != kLocalHeaderSize ||
        get32(header) != kLocalSignature)
        fail(QStringLiteral("der lokale Dateikopf fehlt"));
    // The data start comes from the local header's own name and extra lengths, which may differ
    // from the directory record's.
    const qint64 dataStart = at + kLocalHeaderSize + get16(header + 26) + get16(header + 28);
    const qint64 packed = e.compressedSize;
    const qint64 declared = e.uncompressedSize;
    if (dataStart + packed > FSize)
        fail(QStringLiteral("das Archiv ist abgeschnitten"));

    // The input buffer is no larger than the packed data and at least one byte: 300 packed bytes
    // give 300, 0 give 1, over a mebibyte gives a mebibyte.
    const qint64 inBlock = std::min<qint64>(kBlockSize, std::max<qint64>(packed, 1));
    std::vector<char> in(static_cast<size_t>(inBlock));
    quint32 crc = quint32(crc32_z(0, nullptr, 0));
    qint64 produced = 0;
    // The running total is checked before sink is called, so sink never receives bytes past the
    // declared size; the CRC covers the uncompressed output.
    const auto deliver = [&](const char* data, qint64 n) {
        if (produced + n > declared)
            fail(
                QStringLiteral("der Inhalt ist größer als die angegebenen %1 Bytes").arg(declared));
        crc = crcOf(crc, data, n);
        produced += n;
        sink(data, qsizetype(n));
        progress.report(produced, declared);
    };

    if (e.method == kStored) {
        if (packed != declared)
            fail(QStringLiteral("gespeicherte und angegebene Größe unterscheiden sich"));
        for (qint64 done = 0; done < packed;) {
            const qint64 n = FFile->readAt(dataStart + done, in.data(),
                                           std::min<qint64>(inBlock, packed - done));
            if (n <= 0)
                fail(QStringLiteral("das Archiv ist abgeschnitten"));
            deliver(in.data(), n);
            done += n;
        }
    } else {
        TInflater z;
        if (!z.ready)
            throw EAppError(QStringLiteral("Der Dekompressor kann nicht gestartet werden."));
        std::vector<char> out(static_cast<size_t>(kBlockSize));
        qint64 consumed = 0;
        for (;;) {
            // New input is read only once the last block is used up, and never past packed bytes,
            // so the inflater cannot see the next entry's data.
            if (z.s.avail_in == 0 && consumed < packed) {
                const qint64 n = FFile->readAt(dataStart + consumed, in.data(),
                                               std::min<qint64>(inBlock, packed - consumed));
                if (n <= 0)
                    fail(QStringLiteral("das Archiv ist abgeschnitten"));
                consumed += n;
                z.s.next_in = reinterpret_cast<Bytef*>(in.data());
                z.s.avail_in = uInt(n);
            }
            z.s.next_out = reinterpret_cast<Bytef*>(out.data());
            z.s.avail_out = uInt(out.size());
            const int status = inflate(&z.s, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible in this call; whether the stream has
            // really stalled is decided by the check below.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                fail(QStringLiteral("die komprimierten Daten sind beschädigt"));
            const qint64 have = qint64(out.size()) - z.s.avail_out;
            deliver(out.data(), have);
            if (status == Z_STREAM_END)
                break;
            // All input taken and nothing more comes out: the stream ends early.
            // (Output that did not fit last time still comes without input.)
            if (have == 0 && z.s.avail_in == 0 && consumed == packed)
                fail(QStringLiteral("die komprimierten Daten sind unvollständig"));
        }
    }
    // A deflate stream may end before producing the declared size; that shortfall is caught here,
    // before the CRC is compared.
    if (produced != declared)
        fail(QStringLiteral("der Inhalt ist kleiner als die angegebenen %1 Bytes").arg(declared));
    if (crc != e.crc32)
        fail(QStringLiteral("die Prüfsumme (CRC-32) stimmt nicht"));
}

void TZipReader::extractToFile(qsizetype index, const QString& path,
                               const TProgress& progress) const {
    QString reason;
    auto out = platform::TRawFile::open(path, platform::TRawFile::Mode::CreateTruncate,
                                        platform::TRawFile::Permissions::OwnerOnly, &reason);
    if (!out)
        throw EAppError(apperror::cannotCreate(path, reason));
    try {
        qint64 written = 0;
        extract(
            index,
            [&](const char* data, qsizetype n) {
                try {
                    out->writeAt(written, data, n);
                } catch (const EAppError& e) {
                    // Write errors are raised again naming the output file rather than the
                    // archive.
                    throw EAppError(apperror::cannotCreate(path, e.text()));
                }
                written += n;
            },
            progress);
    } catch (...) {
        // The handle is released before the partly written file is removed.
        out.reset();
        QFile::remove(path);
        throw;
    }
}

QByteArray TZipReader::read(qsizetype index, qint64 maxSize) const {
    const TZipEntry& e = FEntries.at(index);
    // Checked against the declared size before any memory is reserved, and extract never delivers
    // more than declared, so content stays within maxSize.
    if (e.uncompressedSize > maxSize)
        throw EZipEntryError(e.name, QStringLiteral("der Eintrag ist zu groß"));
    QByteArray content;
    content.reserve(qsizetype(e.uncompressedSize));
    extract(index, [&](const char* data, qsizetype n) { content.append(data, n); });
    return content;
}
