#include "vault/vaultFileReader.h"

#include "base/error.h"
#include "crypto/cipherContext.h"
#include "crypto/securityUnit.h"
#include "platform/rawFile.h"

#include <algorithm>
#include <cstring>
#include <system_error>

using platform::TRawFile;

TVaultFileReader::TVaultFileReader(const QString& vaultPath, const QByteArray& key) : FKey(key) {
    QString reason;
    FFile = TRawFile::open(vaultPath, TRawFile::Mode::ReadShared, TRawFile::Permissions::Normal,
                           &reason);
    if (!FFile)
        throw EAppError(apperror::cannotOpen(vaultPath, reason));
    bool damaged = false;
    FChunks = vaultfile::chunkPlaces(*FFile, key, &damaged);
    if (damaged)
        throw EReadError();
    FSize = FChunks.empty() ? 0 : FChunks.back().outPos + FChunks.back().plain;
}

TVaultFileReader::~TVaultFileReader() {
    dropAhead();
}

void TVaultFileReader::placeOf(qint64 at, std::size_t* k, qint64* from) const {
    // The last chunk starting at or before at.
    const auto it = std::upper_bound(
        FChunks.begin(), FChunks.end(), at,
        [](qint64 value, const vaultfile::TChunkPlace& c) { return value < c.outPos; });
    *k = std::size_t(it - FChunks.begin()) - 1;
    const qint64 within = at - FChunks[*k].outPos;
    *from = within - within % crypto::kBlockSize;
}

qint64 TVaultFileReader::read(qint64 offset, char* data, qint64 count) {
    qint64 done = 0;
    const bool sequential = offset == FNextSequential;
    while (done < count && offset + done < FSize) {
        const qint64 at = offset + done;
        const qint64 windowEnd = FWindow.start + qint64(FWindow.plain.size());
        if (at >= FWindow.start && at < windowEnd) {
            const qint64 n = std::min(count - done, windowEnd - at);
            std::memcpy(data + done, FWindow.plain.data() + (at - FWindow.start), std::size_t(n));
            done += n;
            continue;
        }
        std::size_t k = 0;
        qint64 from = 0;
        placeOf(at, &k, &from);
        const qint64 within = at - FChunks[k].outPos;
        if (sequential && FAhead.valid() && FAheadStart == FChunks[k].outPos + from) {
            FAheadStart = -1;
            try {
                FAhead.get();
            } catch (...) {
                FWindow.plain.clear();
                throw;
            }
            std::swap(FWindow, FAheadWindow);
        } else {
            dropAhead();
            const qint64 want = (count - done) + (within - from);
            decryptInto(k, from, sequential ? std::max(want, kReadAhead) : want, FWindow);
        }
        if (sequential)
            startAhead();
    }
    FNextSequential = offset + done;
    return done;
}

void TVaultFileReader::startAhead() {
    const qint64 next = FWindow.start + qint64(FWindow.plain.size());
    if (FAhead.valid() || FWindow.plain.empty() || next >= FSize)
        return;
    std::size_t k = 0;
    qint64 from = 0;
    placeOf(next, &k, &from);
    try {
        FAhead = std::async(std::launch::async,
                            [this, k, from] { decryptInto(k, from, kReadAhead, FAheadWindow); });
        FAheadStart = FChunks[k].outPos + from;
    } catch (const std::system_error&) {
        // No thread to be had: the next read decrypts its window itself.
    }
}

void TVaultFileReader::dropAhead() {
    FAheadStart = -1;
    if (!FAhead.valid())
        return;
    try {
        FAhead.get();
    } catch (...) {
        // A window nobody reads: its failure is nobody's.
    }
}

void TVaultFileReader::decryptInto(std::size_t k, qint64 from, qint64 count, Window& window) const {
    const vaultfile::TChunkPlace& c = FChunks[k];
    const qint64 wholeCipher = c.length - c.length % crypto::kBlockSize;
    // Plain bytes of the chunk that lie in whole blocks: all of them in a
    // sound chunk; a damaged partial last block is not served.
    const qint64 plainEnd = std::min(c.plain, wholeCipher);
    if (from >= plainEnd)
        throw EReadError();
    const qint64 end = std::min(plainEnd, from + count);
    const qint64 cipherEnd = std::min(wholeCipher, (end + crypto::kBlockSize - 1) /
                                                       crypto::kBlockSize * crypto::kBlockSize);
    const qint64 cipherBytes = cipherEnd - from;

    // One block in front for the chaining value: the ciphertext block before
    // from, or the fixed IV at the chunk's start.
    window.cipher.resize(std::size_t(cipherBytes + crypto::kBlockSize));
    std::uint8_t* const blocks = window.cipher.data() + crypto::kBlockSize;
    if (from > 0) {
        const qint64 n = cipherBytes + crypto::kBlockSize;
        if (FFile->readAt(c.inPos + from - crypto::kBlockSize, window.cipher.data(), n) != n)
            throw EReadError();
    } else {
        std::memcpy(window.cipher.data(), fixedIV().constData(), crypto::kBlockSize);
        if (FFile->readAt(c.inPos, blocks, cipherBytes) != cipherBytes)
            throw EReadError();
    }
    // Decrypted straight into the window: no copy of the plain bytes on the
    // way to the caller but the one into its buffer.
    window.plain.resize(std::size_t(cipherBytes));
    try {
        crypto::TCbcCipher(crypto::TCbcCipher::Direction::Decrypt,
                           reinterpret_cast<const std::uint8_t*>(FKey.constData()),
                           window.cipher.data())
            .update(blocks, reinterpret_cast<std::uint8_t*>(window.plain.data()),
                    std::size_t(cipherBytes));
    } catch (...) {
        window.plain.clear(); // no half-decrypted window is ever served
        throw;
    }
    window.plain.resize(std::size_t(end - from));
    window.start = c.outPos + from;
}
