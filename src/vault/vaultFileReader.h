// Random access to the plain content of one vault file. A chunk's CBC
// blocks can be decrypted from any block on, since each needs only the
// ciphertext block before it; a read of a few bytes therefore reads and
// decrypts a few blocks, not the file. Reads that follow each other are
// served from a window decrypted ahead of them, and the window after it is
// decrypted on another thread meanwhile.
//
// The vault file is opened once and read while others may read it too;
// vault files are only ever replaced whole, so the reader keeps seeing the
// version it opened.
#pragma once

#include "vault/chunkFormat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <future>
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
    // Plain bytes of the file from start on, decrypted from one chunk.
    struct Window {
        qint64 start = 0;
        std::vector<char> plain;
        std::vector<std::uint8_t> cipher; // room for reading, kept between fills
    };
    // The chunk that holds plain offset at and the block boundary at or
    // before it within that chunk.
    void placeOf(qint64 at, std::size_t* k, qint64* from) const;
    // Decrypts into window the plain bytes of chunk k from plain offset
    // `from` (a block boundary within the chunk), at least `count` bytes
    // where there are. Touches nothing of the reader but the file's reads,
    // so it runs on another thread too.
    void decryptInto(std::size_t k, qint64 from, qint64 count, Window& window) const;
    // Starts decrypting the window that follows the current one on another
    // thread, for the next sequential read.
    void startAhead();
    // Waits for that window and lets it go unused.
    void dropAhead();

    std::unique_ptr<platform::TRawFile> FFile;
    QByteArray FKey;
    std::vector<vaultfile::TChunkPlace> FChunks;
    qint64 FSize = 0;
    Window FWindow;
    qint64 FNextSequential = -1;
    // The window after FWindow while it is decrypted; FAhead last, so that
    // it is waited for before anything it uses goes.
    Window FAheadWindow;
    qint64 FAheadStart = -1;
    std::future<void> FAhead;
};
