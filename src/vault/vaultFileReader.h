// Random access to the plain content of one vault file. A chunk's CBC
// blocks can be decrypted from any block on, since each needs only the
// ciphertext block before it; a read of a few bytes therefore reads and
// decrypts a few blocks, not the file. Reads that follow each other are
// served from a window decrypted ahead of them.
//
// The vault file is opened once and read while others may read it too;
// vault files are only ever replaced whole, so the reader keeps seeing the
// version it opened.
#pragma once

#include "vault/chunkFormat.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class TVaultFileReader {
public:
    // Opens vaultPath and finds its chunks from their lengths and last
    // blocks. Raises "Datei %s kann nicht geöffnet werden. %s" when it cannot
    // be opened and "Stream-Lesefehler" when it ends inside a chunk.
    TVaultFileReader(const QString& vaultPath, const QByteArray& key);
    ~TVaultFileReader();
    TVaultFileReader(const TVaultFileReader&) = delete;
    TVaultFileReader& operator=(const TVaultFileReader&) = delete;

    // The plain size: the chunks' plain bytes together.
    qint64 size() const { return FSize; }
    // Copies up to count plain bytes from offset into data; returns the
    // number copied, short only at the end. Raises "Stream-Lesefehler" when
    // the file cannot be read or a chunk's end is damaged.
    qint64 read(qint64 offset, char* data, qint64 count);

    // How far ahead of a sequential read the window reaches.
    static constexpr qint64 kReadAhead = 1024 * 1024;

private:
    // Decrypts the window of chunk k from plain offset `from` (a block
    // boundary within the chunk), at least `count` bytes where there are.
    void fillWindow(std::size_t k, qint64 from, qint64 count);

    std::unique_ptr<platform::TRawFile> FFile;
    QByteArray FKey;
    std::vector<vaultfile::TChunkPlace> FChunks;
    qint64 FSize = 0;
    // The decrypted window: plain bytes from FWindowStart on.
    std::vector<char> FWindow;
    std::vector<std::uint8_t> FCipher;
    qint64 FWindowStart = 0;
    qint64 FNextSequential = -1;
};
