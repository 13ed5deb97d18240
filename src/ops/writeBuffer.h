// The plain content of a stored file while it is open for writing: kept in
// memory up to a bound, beyond it in a file of its own inside a private
// folder (removed when the buffer goes), and written back as the vault file
// in one atomic step.
#pragma once

#include "platform/privateFolder.h"
#include "platform/rawFile.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TAtomicOutput;
class TVaultFileReader;

class TWriteBuffer {
public:
    // Files beyond memoryBound bytes move into a file in spillFolder, named
    // kSpillPrefix and a random part.
    TWriteBuffer(platform::TPrivateFolder& spillFolder, qint64 memoryBound);
    // Removes the file in the spill folder, if there is one.
    ~TWriteBuffer();
    TWriteBuffer(const TWriteBuffer&) = delete;
    TWriteBuffer& operator=(const TWriteBuffer&) = delete;

    qint64 size() const { return FSize; }
    bool inMemory() const { return !FFile; }
    // Writes count bytes at offset; a gap before offset reads as zeros.
    // Raises EAppError when the spill file cannot be created or written.
    void write(qint64 offset, const char* data, qint64 count);
    // Copies up to count bytes from offset; returns the number copied.
    qint64 read(qint64 offset, char* data, qint64 count) const;
    // Cuts or extends (with zeros) the content to length.
    void truncate(qint64 length);
    // Replaces the content by the whole plain content of reader.
    void loadFrom(TVaultFileReader& reader);
    // Writes the content as the vault file vaultPath under key: beside it
    // first, flushed, then renamed into place. Raises EAppError; vaultPath
    // is then as it was.
    void saveAsVaultFile(const QString& vaultPath, const QByteArray& key) const;
    // Writes the content as a vault file under key into output, which the
    // caller flushes and puts in place (alone or together with others).
    void writeVaultFile(TAtomicOutput& output, const QByteArray& key) const;
    // The bytes of that vault file, for a buffer held in memory.
    QByteArray vaultBytes(const QByteArray& key) const;

    // The start of every spill file's name, so leftovers can be told apart.
    static const QString kSpillPrefix;

private:
    void spill();

    platform::TPrivateFolder& FFolder;
    qint64 FBound;
    qint64 FSize = 0;
    QByteArray FMemory;
    QString FFileName;
    std::unique_ptr<platform::TRawFile> FFile;
};

// Removes the spill files of buffers that no running program holds any more
// (left by a program that was killed) from folder. Never raises.
void removeLeftoverSpillFiles(const QString& folder);
