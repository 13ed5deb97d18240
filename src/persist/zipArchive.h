// ZIP archives (PKWARE APPNOTE) as encrypted archives use them: a writer of
// one fixed layout and a reader of that layout and of what other tools write
// within the same subset (methods 0 and 8, no ZIP64, no ZIP encryption).
//
// Written layout: for each entry a local header (version 20, flag 0, no
// extra field) directly followed by its data, then the central directory
// (version made by 20, MS-DOS attributes) and the end record; no data
// descriptor, no comments. Content is raw deflate (level 9, 15-bit window,
// memory level 8, default strategy); an empty entry is stored (method 0,
// CRC 0, sizes 0). Names are written in UTF-8 without flag bit 11. Sizes
// and offsets are kept below 2 GiB, as readers that take them for signed
// 32-bit values need.
#pragma once

#include "base/error.h"
#include "base/progress.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class TRawFile;
}
class TAtomicOutput;

// The largest entry size and archive offset written or accepted (2 GiB - 1).
inline constexpr qint64 kMaxZipSize = 0x7FFFFFFF;

// One entry as the central directory gives it.
struct TZipEntry {
    QString name;       // the name's bytes decoded as UTF-8
    QByteArray rawName; // the name's bytes as stored
    quint16 flags = 0;
    quint16 method = 0;
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    quint32 crc32 = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint32 externalAttributes = 0;
    quint32 localHeaderOffset = 0;
};

// An entry that cannot be extracted; the archive's other entries may still
// be. The text names the entry and says why.
class EZipEntryError : public EAppError {
public:
    EZipEntryError(const QString& entryName, const QString& reason);
    const QString& entryName() const { return FEntryName; }
    const QString& reason() const { return FReason; }

private:
    QString FEntryName;
    QString FReason;
};

// MS-DOS time and date (local time, two-second steps, 1980 to 2107; earlier
// and later instants are clamped) of an instant.
quint16 dosTime(const QDateTime& instant);
quint16 dosDate(const QDateTime& instant);

// Writes an archive entry by entry into a file beside its path, and puts it
// in place at the path only by commit(), as persist/atomicFile.h puts every
// file in place: until then a file at the path stays exactly as it was.
// After the constructor and after every add, whether it succeeded or raised,
// the file being written is a complete archive of the entries added so far:
// each entry is written over the old central directory, followed by the
// whole new directory and end record.
class TZipWriter {
public:
    // Starts the archive for path as an empty archive (a 22-byte end record).
    // Raises "Datei "%s" kann nicht erstellt werden. %s" when it cannot.
    explicit TZipWriter(const QString& path);
    // Without commit() the file beside path is removed; path is untouched.
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // Adds the file at sourcePath as the entry name, dated with the file's
    // last-write time, with its attribute bits (archive, read-only, hidden) as
    // external attributes. An entry whose name equals name ignoring letter
    // case is removed first. Progress goes to progress once per megabyte.
    // Raises EAppError when the source cannot be opened or read, when the
    // entry or the archive would reach 2 GiB, when the archive would hold
    // more than 65,535 entries or cannot be written; the entry is then not
    // in the archive (an entry of the same name removed before stays removed).
    void addFile(const QString& sourcePath, const QString& name, const TProgress& progress = {});
    // The same for content in memory, dated modified, attributes 0x20.
    void addBytes(const QByteArray& content, const QString& name, const QDateTime& modified);

    const QList<TZipEntry>& entries() const { return FEntries; }

    // Flushes the archive and renames it to path, replacing any file there.
    // Called once, after the last add. Raises "Datei "%s" kann nicht erstellt
    // werden. %s"; path is then unchanged.
    void commit();

private:
    // Reads up to count bytes of the entry's content into data; 0 at its end.
    using TSource = std::function<qint64(char* data, qint64 count)>;
    void addEntry(const QString& name, qint64 size, const QDateTime& modified, quint32 attributes,
                  const TSource& source, const TProgress& progress);
    // Writes the raw deflate stream of size bytes of source at offset; returns
    // its length and sets crc to the CRC-32 of the bytes read.
    qint64 deflateInto(const QString& name, qint64 offset, qint64 size, const TSource& source,
                       quint32& crc, const TProgress& progress);
    void removeEntry(qsizetype index);
    void writeDirectory();
    // Writes at offset or raises "Datei "%s" kann nicht erstellt werden. %s"
    // (the archive's path).
    void write(qint64 offset, const char* data, qint64 size);
    void write(qint64 offset, const QByteArray& bytes);

    std::unique_ptr<TAtomicOutput> FOutput;
    QList<TZipEntry> FEntries;
    qint64 FDataEnd = 0; // where the central directory starts
};

// Reads an archive. The end record is searched backwards from the end of the
// file through a comment of up to 65,535 bytes; the central directory is read
// from the offset it gives, and the whole structure is checked before any
// entry is handed out: from the start of the file to the directory, the
// entries follow one another without a gap, each local header agreeing with
// its directory record (name, method, encryption flag and, unless a data
// descriptor follows the data, CRC-32 and sizes), and the directory ends
// where the end record begins. A file that neither has an end record nor
// begins with a local header is no archive and has no entries.
class TZipReader {
public:
    // Opens path and reads and checks its directory. Raises "Datei %s kann
    // nicht geöffnet werden. %s" when the file cannot be opened, and
    // EAppError "Das Archiv %s ist beschädigt: ..." when it begins with a
    // local header but has no end record (cut short), when the directory is
    // broken or disagrees with the entries, and when it uses ZIP64 or spans
    // several disks.
    explicit TZipReader(const QString& path);
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    // The entries in archive order.
    const QList<TZipEntry>& entries() const { return FEntries; }
    // The index of the first entry whose name equals name ignoring letter
    // case; -1 when there is none.
    qsizetype find(const QString& name) const;

    // Receives an entry's content in pieces, in order.
    using TSink = std::function<void(const char* data, qsizetype size)>;
    // Hands the content of entry index to sink, read from after its local
    // header (read again at its recorded offset). Method 0 is copied, method
    // 8 inflated; sink never receives more bytes than the uncompressed size
    // the directory declares, and memory stays bounded by a few megabytes.
    // Raises EZipEntryError when the entry is encrypted, uses another method,
    // has no local header, ends beyond the end of the file, its data are
    // damaged, or the content's size or CRC-32 differs from the directory:
    // sink may have received part of the content then. Errors raised by sink
    // reach the caller.
    void extract(qsizetype index, const TSink& sink, const TProgress& progress = {}) const;
    // Extracts entry index into a file at path (readable by the owner only),
    // replacing any file there. On any error the file is removed and the error
    // raised; one that cannot be written raises "Datei "%s" kann nicht
    // erstellt werden. %s".
    void extractToFile(qsizetype index, const QString& path, const TProgress& progress = {}) const;
    // The content of entry index in memory; EZipEntryError when the entry
    // declares more than maxSize bytes, and as extract does.
    QByteArray read(qsizetype index, qint64 maxSize) const;

private:
    bool readEndRecord(qint64& directoryOffset, qint64& directorySize, int& count,
                       qint64& endRecordOffset);
    void readCentralDirectory(qint64 offset, qint64 size, int count, qint64 end);
    bool startsWithLocalHeader() const;
    void checkLocalHeaders(qint64 directoryOffset) const;

    QString FPath;
    std::unique_ptr<platform::TRawFile> FFile;
    qint64 FSize = 0;
    QList<TZipEntry> FEntries;
};
