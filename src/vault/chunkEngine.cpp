#include "vault/chunkEngine.h"

#include "base/error.h"
#include "crypto/cipherContext.h"
#include "crypto/laneCipher.h"
#include "crypto/securityUnit.h"
#include "platform/byteSink.h"
#include "platform/rawFile.h"
#include "platform/workerPool.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vaultfile {

using platform::TRawFile;

namespace {

std::atomic<Engine> gEngine{Engine::Auto};

// Files move through memory in segments of this size (a multiple of 16).
constexpr qint64 kSegment = 256 * 1024;
// Room in front of each lane's segment for the chunk's length (keeps the
// segments 16-byte aligned).
constexpr std::size_t kLaneSlack = 16;
// Lanes per group when the multi-buffer library encrypts several chunks at once.
constexpr int kMultiBufferLanes = 8;
// Pieces of whole blocks that a chunk is decrypted in for output in order:
// the chunk's lead in steps of kPiece, then its tail (TChunkParts).
constexpr qint64 kPiece = 256 * 1024;

// Encrypts one group of chunks (several lanes at once) of a plain file.
struct TEncryptJob {
    TRawFile* in;
    const TPlacedWrite* write;
    QByteArray key;
    qint64 total;
    qint64 first;  // the chunk of group 0's first lane
    qint64 chunks; // from first on
    int lanes;
    bool multiBuffer;

    void encryptGroup(qint64 g) const;
    // With a cipher of at least the group's lanes, each restarted.
    void encryptGroupWith(qint64 g, crypto::TLaneCipher& cipher) const;
};

void TEncryptJob::encryptGroup(qint64 g) const {
    // The cipher belongs to this call: groups run on any thread.
    auto cipher = multiBuffer ? crypto::makeMultiBufferLaneCipher(key, lanes) : nullptr;
    if (!cipher)
        cipher = crypto::makeOpenSslLaneCipher(key, lanes);
    encryptGroupWith(g, *cipher);
}

void TEncryptJob::encryptGroupWith(qint64 g, crypto::TLaneCipher& cipher) const {
    struct Lane {
        qint64 plainAt, plain, cipher, outAt;
    };
    std::vector<Lane> group;
    for (qint64 k = first + g * lanes; k < first + std::min(chunks, (g + 1) * lanes); ++k) {
        const qint64 n = std::min(kChunkSize, total - k * kChunkSize);
        group.push_back({k * kChunkSize, n, cipherLength(n), k * kFullVaultChunk});
    }
    // Not zeroed: every byte is read or padded before it is used. Each lane's
    // segment has room in front for the chunk's length, which is written
    // together with the first segment.
    const qint64 segment = std::min(kSegment, group.front().cipher);
    const std::size_t stride = std::size_t(segment) + kLaneSlack;
    std::unique_ptr<std::uint8_t[]> buffers(new std::uint8_t[group.size() * stride]);
    std::vector<crypto::TLaneSegment> segments;
    for (qint64 pos = 0; pos < group.front().cipher; pos += segment) {
        segments.clear();
        for (int i = 0; i < int(group.size()); ++i) {
            const Lane& lane = group[std::size_t(i)];
            if (pos >= lane.cipher)
                continue;
            std::uint8_t* buf = buffers.get() + std::size_t(i) * stride + kLaneSlack;
            const qint64 len = std::min(segment, lane.cipher - pos);
            const qint64 avail = std::clamp<qint64>(lane.plain - pos, 0, len);
            readExactly(*in, lane.plainAt + pos, buf, avail); // a file that shrank
            // The chunk's last segment carries the PKCS#7 padding.
            std::memset(buf + avail, int(lane.cipher - lane.plain), std::size_t(len - avail));
            segments.push_back({i, buf, std::size_t(len)});
        }
        cipher.encrypt(segments);
        for (const crypto::TLaneSegment& seg : segments) {
            const Lane& lane = group[std::size_t(seg.lane)];
            if (pos == 0) {
                const qint32 le = qToLittleEndian(qint32(lane.cipher));
                std::memcpy(seg.data - 4, &le, 4);
                (*write)(lane.outAt, seg.data - 4, qint64(seg.length) + 4);
            } else {
                (*write)(lane.outAt + 4 + pos, seg.data, qint64(seg.length));
            }
        }
    }
}

// Decrypts one chunk and writes its plain bytes at its place; returns the
// number written. Memory: one segment.
qint64 decryptChunk(TRawFile& in, const TChunkPlace& c, const TPlacedWrite& write,
                    const QByteArray& key, std::vector<std::uint8_t>& buffer) {
    const auto [rest, tailWhole, lead] = TChunkParts(c.length);
    std::uint8_t chain[crypto::kBlockSize];
    std::memcpy(chain, fixedIV().constData(), crypto::kBlockSize);
    qint64 written = 0;
    if (lead > 0) {
        crypto::TCbcCipher cipher(crypto::TCbcCipher::Direction::Decrypt, keyBytes(key), chain);
        for (qint64 pos = 0; pos < lead; pos += kSegment) {
            const qint64 len = std::min(kSegment, lead - pos);
            readExactly(in, c.inPos + pos, buffer.data(), len);
            std::memcpy(chain, buffer.data() + len - crypto::kBlockSize, crypto::kBlockSize);
            cipher.update(buffer.data(), buffer.data(), std::size_t(len));
            write(c.outPos + written, buffer.data(), len);
            written += len;
        }
    }
    readExactly(in, c.inPos + lead, buffer.data(), tailWhole + rest);
    const qint64 tail = decryptTail(key, chain, buffer.data(), tailWhole, rest);
    write(c.outPos + written, buffer.data(), tail);
    return written + tail;
}

struct TPiece {
    std::size_t chunk; // index into the chunk table
    qint64 at;         // first ciphertext byte, counted from the chunk's start
    qint64 length;     // ciphertext bytes
    bool last;         // the chunk's tail, with the padding
};

std::vector<TPiece> piecesOf(const std::vector<TChunkPlace>& chunks) {
    std::vector<TPiece> pieces;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const auto [rest, tailWhole, lead] = TChunkParts(chunks[k].length);
        for (qint64 at = 0; at < lead; at += kPiece)
            pieces.push_back({k, at, std::min(kPiece, lead - at), false});
        pieces.push_back({k, lead, tailWhole + rest, true});
    }
    return pieces;
}

// Decrypts one piece into buffer + one block and returns the number of plain
// bytes there; the block in front holds the chaining value: the ciphertext
// block before the piece, or the fixed IV at a chunk's start. Raises
// "Stream-Lesefehler" when the tail no longer agrees with the chunk table
// (the file changed meanwhile).
qint64 decryptPiece(TRawFile& in, const std::vector<TChunkPlace>& chunks, const TPiece& piece,
                    const QByteArray& key, std::uint8_t* buffer) {
    const TChunkPlace& c = chunks[piece.chunk];
    std::uint8_t* const data = buffer + crypto::kBlockSize;
    if (piece.at > 0) {
        readExactly(in, c.inPos + piece.at - crypto::kBlockSize, buffer,
                    piece.length + crypto::kBlockSize);
    } else {
        std::memcpy(buffer, fixedIV().constData(), crypto::kBlockSize);
        readExactly(in, c.inPos, data, piece.length);
    }
    if (!piece.last) {
        crypto::TCbcCipher(crypto::TCbcCipher::Direction::Decrypt, keyBytes(key), buffer)
            .update(data, data, std::size_t(piece.length));
        return piece.length;
    }
    const qint64 rest = piece.length % crypto::kBlockSize;
    const qint64 plain = decryptTail(key, buffer, data, piece.length - rest, rest);
    if (piece.at + plain != c.plain)
        throw EReadError();
    return plain;
}

} // namespace

void setEngineForTesting(Engine engine) {
    gEngine = engine;
}

bool multiBufferInUse() {
    static const bool available =
        crypto::makeMultiBufferLaneCipher(QByteArray(crypto::kKeySize, '\0'), 1) != nullptr;
    return gEngine == Engine::Auto && available;
}

qint64 chunkCountOf(qint64 total) {
    return std::max<qint64>(1, (total + kChunkSize - 1) / kChunkSize);
}

qint64 vaultSizeOf(qint64 total) {
    const qint64 last = chunkCountOf(total) - 1;
    return last * kFullVaultChunk + 4 + cipherLength(total - last * kChunkSize);
}

void encryptChunks(TRawFile& in, const TPlacedWrite& write, const QByteArray& key,
                   const TProgress& progress) {
    const qint64 total = in.size(); // the size of its entry, from the open file
    encryptChunkRange(in, total, 0, chunkCountOf(total), write, key, progress);
}

void encryptChunkRange(TRawFile& in, qint64 total, qint64 first, qint64 end,
                       const TPlacedWrite& write, const QByteArray& key,
                       const TProgress& progress) {
    if (end <= first)
        return;
    TEncryptJob job;
    job.in = &in;
    job.write = &write;
    job.key = key;
    job.total = total;
    job.first = first;
    job.chunks = end - first;
    // Several chunks go through the multi-buffer lanes together; a file of
    // one chunk is encrypted by OpenSSL directly.
    job.multiBuffer = multiBufferInUse() && job.chunks > 1;
    job.lanes = job.multiBuffer ? int(std::min<qint64>(kMultiBufferLanes, job.chunks)) : 1;
    const qint64 groups = (job.chunks + job.lanes - 1) / job.lanes;

    // Progress is reported in chunk order on this thread.
    platform::runInOrder(
        groups, [&job](qint64 g) { job.encryptGroup(g); },
        [&](qint64 g) {
            for (qint64 k = first + g * job.lanes;
                 k < first + std::min(job.chunks, (g + 1) * job.lanes); ++k)
                progress.report(std::min((k + 1) * kChunkSize, total), total);
        });
}

std::unique_ptr<crypto::TLaneCipher> makeOneChunkCipher(const QByteArray& key) {
    return crypto::makeOpenSslLaneCipher(key, 1);
}

void encryptOneChunk(TRawFile& in, const TPlacedWrite& write, crypto::TLaneCipher& cipher) {
    TEncryptJob job;
    job.in = &in;
    job.write = &write;
    job.total = in.size(); // the size of its entry, from the open file
    job.first = 0;
    job.chunks = 1;
    job.lanes = 1;
    job.multiBuffer = false;
    if (job.total > kChunkSize)
        throw std::logic_error("encryptOneChunk: more than one chunk");
    cipher.restart(0);
    job.encryptGroupWith(0, cipher);
}

void decryptChunksPlaced(TRawFile& in, const std::vector<TChunkPlace>& chunks,
                         const TPlacedWrite& write, const QByteArray& key,
                         const TProgress& progress, qint64& written) {
    const qint64 total = in.size(); // the size of its entry, from the open file
    const qint64 segment =
        std::max(std::min<qint64>(kSegment, total), kTailBytes + 2 * crypto::kBlockSize);
    platform::runInOrder(
        qint64(chunks.size()),
        [&](qint64 i) {
            const TChunkPlace& c = chunks[std::size_t(i)];
            if (c.length <= 0)
                return;
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(segment));
            if (decryptChunk(in, c, write, key, buffer) != c.plain)
                throw EReadError(); // the file changed meanwhile
        },
        [&](qint64 i) {
            const TChunkPlace& c = chunks[std::size_t(i)];
            written = c.outPos + c.plain;
            progress.report(std::min((i + 1) * kChunkSize, total), total);
        });
}

void decryptChunksInOrder(TRawFile& in, const std::vector<TChunkPlace>& chunks,
                          platform::TByteSink& out, const QByteArray& key,
                          const TProgress& progress) {
    const qint64 total = in.size();
    const std::vector<TPiece> pieces = piecesOf(chunks);
    const qint64 ring = 4 * std::max(1, platform::hardwareThreads());
    // A slot holds the longest piece and the chaining block in front of it.
    qint64 longest = 0;
    for (const TPiece& piece : pieces)
        longest = std::max(longest, piece.length);
    const std::size_t slotSize = std::size_t(longest + crypto::kBlockSize);
    std::unique_ptr<std::uint8_t[]> buffers(new std::uint8_t[std::size_t(ring) * slotSize]);
    std::vector<qint64> lengths(static_cast<std::size_t>(ring));
    platform::runInOrder(
        qint64(pieces.size()),
        [&](qint64 i) {
            const std::size_t slot = std::size_t(i % ring);
            lengths[slot] = decryptPiece(in, chunks, pieces[std::size_t(i)], key,
                                         buffers.get() + slot * slotSize);
        },
        [&](qint64 i) {
            const std::size_t slot = std::size_t(i % ring);
            out.write(buffers.get() + slot * slotSize + crypto::kBlockSize, lengths[slot]);
            const TPiece& piece = pieces[std::size_t(i)];
            if (piece.last)
                progress.report(std::min(qint64(piece.chunk + 1) * kChunkSize, total), total);
        },
        ring);
}

} // namespace vaultfile
