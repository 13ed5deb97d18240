// The plain content of a stored file while it is open for writing: kept in
// memory up to a bound, beyond it in a file of its own inside a private
// folder (removed when the buffer goes), and written back as the vault file
// in one atomic step.
//
// Large content is sealed as it comes (sealInto): while it was only ever
// appended to, each batch of whole chunks that an append completes is
// encrypted into the output of the coming vault file on another thread
// while the appends go on, and that
// output starts going out to the device, so that a large file copied in is
// mostly written and flushed when it is stored. Sealed chunks leave the
// private file, so that large content does not go out to the device twice;
// reads find them in the sealed bytes. A later change to a sealed chunk
// takes it (and those after it) back; the store writes what is not sealed.
#pragma once

#include "platform/privateFolder.h"
#include "platform/rawFile.h"

#include <QByteArray>
#include <QString>

#include <future>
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
    // True while every write since the content was empty went at its end.
    bool appendedOnly() const { return FAppendedOnly; }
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
    void saveAsVaultFile(const QString& vaultPath, const QByteArray& key);
    // Writes the content as a vault file under key into output, which the
    // caller flushes and puts in place (alone or together with others).
    void writeVaultFile(TAtomicOutput& output, const QByteArray& key);
    // The bytes of that vault file, for a buffer held in memory.
    QByteArray vaultBytes(const QByteArray& key) const;

    // From now on whole chunks are sealed under key into output (not yet in
    // place), as appends complete them.
    void sealInto(std::unique_ptr<TAtomicOutput> output, const QByteArray& key);
    // The output being sealed into; nullptr when none.
    const TAtomicOutput* sealedOutput() const { return FSealed.get(); }
    // Drops the output being sealed into (its file is removed).
    void dropSealedOutput();
    // Ends sealing for good: the output being sealed into goes (its file is
    // removed), the chunks dropped so far are still read from it, and no
    // output is to be sealed into again. For content that is never stored
    // (its file was removed) and after a sealing that failed.
    void stopSealing();
    // False once sealing was stopped: the content then stays in the buffer
    // until it is stored.
    bool maySeal() const { return !FSealingStopped; }
    // The output being sealed into, with the rest of the content written:
    // the vault file whole, for the caller to put in place. Sealing ends.
    // Raises EAppError; the output is then dropped.
    std::unique_ptr<TAtomicOutput> finishSealedOutput();
    // saveAsVaultFile, by way of the sealed output when it is one of vaultPath.
    void storeAsVaultFile(const QString& vaultPath, const QByteArray& key);

    // The start of every spill file's name, so leftovers can be told apart.
    static const QString kSpillPrefix;

private:
    void spill();
    // The chunks from the one that holds offset on are no longer sealed;
    // those of them that were dropped and lie within the first keptSize
    // bytes get their plain bytes back.
    void unsealFrom(qint64 offset, qint64 keptSize);
    // count plain bytes at offset within one dropped chunk, decrypted.
    void readDropped(qint64 offset, char* data, qint64 count) const;
    // Starts sealing the whole chunks after the sealed ones, up to chunk
    // end, on another thread.
    void startSealing(qint64 end);
    // Waits for the batch being sealed and counts it sealed (or, when it
    // failed, stops sealing); before anything but an append.
    void settle();
    void finishSealing(qint64 end);

    platform::TPrivateFolder& FFolder;
    qint64 FBound;
    qint64 FSize = 0;
    QByteArray FMemory;
    QString FFileName;
    std::unique_ptr<platform::TRawFile> FFile;
    std::unique_ptr<TAtomicOutput> FSealed;
    QByteArray FSealKey;
    qint64 FSealedChunks = 0; // chunks 0 .. FSealedChunks - 1 are in FSealed
    // The batch being sealed on another thread: chunks up to FSealingTo.
    std::future<void> FSealing;
    qint64 FSealingTo = 0;
    // Where the dropped chunks are read: the file of the output they were
    // sealed into, also once it is in place or gone.
    std::unique_ptr<platform::TRawFile> FSealedSource;
    // Chunks 0 .. FDroppedChunks - 1 are no longer in the private file.
    qint64 FDroppedChunks = 0;
    bool FSealingStopped = false;
    // Every write since the content was empty went at its end (a copy):
    // only such content is sealed, never content written at random.
    bool FAppendedOnly = true;
};

// Removes the spill files of buffers that no running program holds any more
// (left by a program that was killed) from folder. Never raises.
void removeLeftoverSpillFiles(const QString& folder);

// The bytes of the vault file of plain under key: each chunk behind its
// length (an empty plain gives one empty chunk).
QByteArray vaultBytesOf(QByteArrayView plain, const QByteArray& key);
