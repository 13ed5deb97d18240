#include "crypto/vaultFile.h"

#include "base/error.h"
#include "crypto/cipherContext.h"
#include "crypto/laneCipher.h"
#include "crypto/securityUnit.h"
#include "persist/atomicFile.h"
#include "platform/byteSink.h"
#include "platform/rawFile.h"
#include "platform/workerPool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vaultfile {

using platform::TRawFile;

namespace {

std::atomic<Engine> gEngine{Engine::Auto};

// Files move through memory in segments of this size (a multiple of 16).
constexpr qint64 kSegment = 256 * 1024;
// Ciphertext length of a full chunk, and its size in the vault file.
constexpr qint64 kFullCipher = kChunkSize + crypto::kBlockSize;
constexpr qint64 kFullVaultChunk = 4 + kFullCipher;
// Room in front of each lane's segment for the chunk's length (keeps the
// segments 16-byte aligned).
constexpr std::size_t kLaneSlack = 16;
// Lanes per group when the multi-buffer library encrypts several chunks at once.
constexpr int kMultiBufferLanes = 8;
// The last bytes of a chunk are decrypted together so that the padding check
// (which may cover up to 255 bytes) sees all it needs.
constexpr qint64 kTailBytes = 512;

const std::uint8_t* u8(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

qint64 cipherLength(qint64 plain) {
    return (plain / crypto::kBlockSize + 1) * crypto::kBlockSize;
}

std::unique_ptr<TRawFile> openInput(const QString& path) {
    QString reason;
    auto file =
        TRawFile::open(path, TRawFile::Mode::ReadExisting, TRawFile::Permissions::Normal, &reason);
    if (!file)
        throw EAppError(apperror::cannotOpen(path, reason));
    return file;
}

std::unique_ptr<TRawFile> createOutput(const QString& path, TRawFile::Mode mode,
                                       TRawFile::Permissions permissions,
                                       const QString& shownPath) {
    QString reason;
    auto file = TRawFile::open(path, mode, permissions, &reason);
    if (!file)
        throw EAppError(apperror::cannotCreate(shownPath, reason));
    return file;
}

void writeLength(TRawFile& out, qint64 offset, qint64 length) {
    const qint32 le = qToLittleEndian(qint32(length));
    out.writeAt(offset, &le, 4);
}

void readExactly(TRawFile& in, qint64 offset, void* data, qint64 count) {
    if (in.readAt(offset, data, count) != count)
        throw EReadError();
}

qint32 readLength(TRawFile& in, qint64 offset) {
    qint32 le;
    readExactly(in, offset, &le, 4);
    return qFromLittleEndian(le);
}

// Decrypts the last part of a chunk in place: `whole` bytes of whole blocks
// chained from `chain`, then `rest` (0..15) bytes of a damaged partial block,
// which are XORed with the AES encryption of the last chaining value.
// Returns the length left after removing the padding.
qint64 decryptTail(const QByteArray& key, const std::uint8_t* chain, std::uint8_t* buf,
                   qint64 whole, qint64 rest) {
    std::uint8_t lastCipher[crypto::kBlockSize];
    std::memcpy(lastCipher, whole > 0 ? buf + whole - crypto::kBlockSize : chain,
                crypto::kBlockSize);
    crypto::TCbcCipher(crypto::TCbcCipher::Direction::Decrypt, u8(key), chain)
        .update(buf, buf, std::size_t(whole));
    if (rest > 0) {
        std::uint8_t stream[crypto::kBlockSize];
        crypto::aesEncryptBlock(u8(key), lastCipher, stream);
        for (qint64 i = 0; i < rest; ++i)
            buf[whole + i] ^= stream[i];
    }
    const qint64 n = whole + rest;
    return pkcs7UnpaddedLength(reinterpret_cast<const char*>(buf), n);
}

// How a chunk of `length` ciphertext bytes is taken apart: `lead` bytes of
// whole blocks streamed segment by segment, then a tail of `tailWhole` bytes
// of whole blocks and `rest` (0..15) bytes of a damaged partial block, which
// holds everything the padding check can cover.
struct TChunkParts {
    explicit TChunkParts(qint64 length)
        : rest(length % crypto::kBlockSize), tailWhole(std::min(length - rest, kTailBytes)),
          lead(length - rest - tailWhole) {}
    qint64 rest, tailWhole, lead;
};

// Decrypts one chunk of `length` ciphertext bytes at inPos and writes its
// plain bytes at outPos (Out: a TRawFile or a TByteSink taking placed
// writes); returns the number written. Memory: one segment.
template <class Out>
qint64 decryptChunk(TRawFile& in, qint64 inPos, qint64 length, Out& out, qint64 outPos,
                    const QByteArray& key, std::vector<std::uint8_t>& buffer) {
    const auto [rest, tailWhole, lead] = TChunkParts(length);
    std::uint8_t chain[crypto::kBlockSize];
    std::memcpy(chain, fixedIV().constData(), crypto::kBlockSize);
    qint64 written = 0;
    if (lead > 0) {
        crypto::TCbcCipher cipher(crypto::TCbcCipher::Direction::Decrypt, u8(key), chain);
        for (qint64 pos = 0; pos < lead; pos += kSegment) {
            const qint64 len = std::min(kSegment, lead - pos);
            readExactly(in, inPos + pos, buffer.data(), len);
            std::memcpy(chain, buffer.data() + len - crypto::kBlockSize, crypto::kBlockSize);
            cipher.update(buffer.data(), buffer.data(), std::size_t(len));
            out.writeAt(outPos + written, buffer.data(), len);
            written += len;
        }
    }
    readExactly(in, inPos + lead, buffer.data(), tailWhole + rest);
    const qint64 tail = decryptTail(key, chain, buffer.data(), tailWhole, rest);
    out.writeAt(outPos + written, buffer.data(), tail);
    return written + tail;
}

// Encrypts one group of chunks (several lanes at once) of a plain file.
struct TEncryptJob {
    TRawFile* in;
    TAtomicOutput* out;
    QByteArray key;
    qint64 total;
    qint64 chunks;
    int lanes;
    bool multiBuffer;

    void encryptGroup(qint64 g) const;
};

void TEncryptJob::encryptGroup(qint64 g) const {
    // The cipher and the buffers belong to this call: groups run on any thread.
    auto cipher = multiBuffer ? crypto::makeMultiBufferLaneCipher(key, lanes) : nullptr;
    if (!cipher)
        cipher = crypto::makeOpenSslLaneCipher(key, lanes);
    struct Lane {
        qint64 plainAt, plain, cipher, outAt;
    };
    std::vector<Lane> group;
    for (qint64 k = g * lanes; k < std::min(chunks, (g + 1) * lanes); ++k) {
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
        cipher->encrypt(segments);
        for (const crypto::TLaneSegment& seg : segments) {
            const Lane& lane = group[std::size_t(seg.lane)];
            if (pos == 0) {
                const qint32 le = qToLittleEndian(qint32(lane.cipher));
                std::memcpy(seg.data - 4, &le, 4);
                out->writeAt(lane.outAt, seg.data - 4, qint64(seg.length) + 4);
            } else {
                out->writeAt(lane.outAt + 4 + pos, seg.data, qint64(seg.length));
            }
        }
    }
}

// Where the chunks of a vault file lie and how much plain content each
// holds, found from the lengths and the last blocks alone.
using TChunk = TChunkPlace;

// The plain length of the chunk at inPos, decrypting only its last blocks.
qint64 chunkPlainLength(TRawFile& in, qint64 inPos, qint32 length, const QByteArray& key,
                        std::uint8_t* buffer) {
    const auto [rest, tailWhole, lead] = TChunkParts(length);
    std::uint8_t chain[crypto::kBlockSize];
    if (lead > 0)
        readExactly(in, inPos + lead - crypto::kBlockSize, chain, crypto::kBlockSize);
    else
        std::memcpy(chain, fixedIV().constData(), crypto::kBlockSize);
    readExactly(in, inPos + lead, buffer, tailWhole + rest);
    return lead + decryptTail(key, chain, buffer, tailWhole, rest);
}

// The chunk table of a vault file; damaged is set when the file ends inside
// a chunk's length or ciphertext (the table then holds the chunks before).
std::vector<TChunk> chunkTable(TRawFile& in, const QByteArray& key, bool* damaged) {
    std::vector<TChunk> chunks;
    std::uint8_t buffer[kTailBytes + 2 * crypto::kBlockSize];
    const qint64 size = in.size();
    qint64 pos = 0, outPos = 0;
    *damaged = false;
    while (pos < size) {
        if (size - pos < 4) {
            *damaged = true;
            break;
        }
        const qint32 length = readLength(in, pos);
        pos += 4;
        if (length > size - pos) {
            *damaged = true;
            break;
        }
        const qint64 plain = length > 0 ? chunkPlainLength(in, pos, length, key, buffer) : 0;
        chunks.push_back({pos, length, outPos, plain});
        outPos += plain;
        pos += std::max<qint32>(length, 0);
    }
    return chunks;
}

// Decrypts the chunks side by side, each written at its place in out (known
// from the chunk table beforehand). written: the plain bytes of the chunks
// finished in order, also when an error is raised.
template <class Out>
void decryptSideBySide(TRawFile& in, const std::vector<TChunk>& chunks, Out& out,
                       const QByteArray& key, const TProgress& progress, qint64& written) {
    const qint64 total = in.size(); // the size of its entry, from the open file
    const qint64 segment =
        std::max(std::min<qint64>(kSegment, total), kTailBytes + 2 * crypto::kBlockSize);
    platform::runInOrder(
        qint64(chunks.size()),
        [&](qint64 i) {
            const TChunk& c = chunks[std::size_t(i)];
            if (c.length <= 0)
                return;
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(segment));
            if (decryptChunk(in, c.inPos, c.length, out, c.outPos, key, buffer) != c.plain)
                throw EReadError(); // the file changed meanwhile
        },
        [&](qint64 i) {
            const TChunk& c = chunks[std::size_t(i)];
            written = c.outPos + c.plain;
            progress.report(std::min((i + 1) * kChunkSize, total), total);
        });
}

// Decrypts in into out from its start; a damaged end is known before
// anything is written. After a failure out keeps the chunks before the damage.
void decryptChunks(TRawFile& in, TRawFile& out, const QByteArray& key, const TProgress& progress) {
    bool damaged = false;
    const std::vector<TChunk> chunks = chunkTable(in, key, &damaged);
    qint64 written = 0;
    try {
        decryptSideBySide(in, chunks, out, key, progress, written);
    } catch (...) {
        // Keep only the chunks before the damage.
        try {
            out.truncate(written);
        } catch (...) {
        }
        throw;
    }
    // A file that held more before ends where its plain content does.
    out.truncate(written);
    if (damaged)
        throw EReadError();
}

// What a strict reader finds wrong with a chunk table whose framing is
// complete, in German; empty when nothing. Every chunk's length must be a
// whole number of blocks between one block and a full chunk, every chunk but
// the last must be full, and every chunk's last block must carry the 1 to 16
// bytes of padding that the writer puts there.
QString strictDamage(const std::vector<TChunk>& chunks) {
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const TChunk& c = chunks[k];
        const bool last = k + 1 == chunks.size();
        if (c.length < crypto::kBlockSize || c.length % crypto::kBlockSize != 0 ||
            c.length > kFullCipher || (!last && c.length != kFullCipher))
            return QStringLiteral("Abschnitt %1 hat die ungültige Länge %2.")
                .arg(k + 1)
                .arg(c.length);
        if (cipherLength(c.plain) != c.length)
            return QStringLiteral("Abschnitt %1 endet nicht mit gültigen Füllbytes.").arg(k + 1);
    }
    return {};
}

// Pieces of whole blocks that a chunk is decrypted in, for output in order:
// the chunk's lead in steps of kPiece, then its tail (TChunkParts).
constexpr qint64 kPiece = 256 * 1024;

struct TPiece {
    std::size_t chunk; // index into the chunk table
    qint64 at;         // first ciphertext byte, counted from the chunk's start
    qint64 length;     // ciphertext bytes
    bool last;         // the chunk's tail, with the padding
};

std::vector<TPiece> piecesOf(const std::vector<TChunk>& chunks) {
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
qint64 decryptPiece(TRawFile& in, const std::vector<TChunk>& chunks, const TPiece& piece,
                    const QByteArray& key, std::uint8_t* buffer) {
    const TChunk& c = chunks[piece.chunk];
    std::uint8_t* const data = buffer + crypto::kBlockSize;
    if (piece.at > 0) {
        readExactly(in, c.inPos + piece.at - crypto::kBlockSize, buffer,
                    piece.length + crypto::kBlockSize);
    } else {
        std::memcpy(buffer, fixedIV().constData(), crypto::kBlockSize);
        readExactly(in, c.inPos, data, piece.length);
    }
    if (!piece.last) {
        crypto::TCbcCipher(crypto::TCbcCipher::Direction::Decrypt, u8(key), buffer)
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

void encryptFile(const QString& plainPath, const QString& vaultPath, const QByteArray& key,
                 const TProgress& progress) {
    encryptFile(*openInput(plainPath), vaultPath, key, progress);
}

void encryptFile(TRawFile& in, const QString& vaultPath, const QByteArray& key,
                 const TProgress& progress) {
    const qint64 total = in.size(); // the size of its entry, from the open file
    TAtomicOutput out(vaultPath, TRawFile::Permissions::Normal);

    TEncryptJob job;
    job.in = &in;
    job.out = &out;
    job.key = key;
    job.total = total;
    job.chunks = std::max<qint64>(1, (total + kChunkSize - 1) / kChunkSize);
    // Several chunks go through the multi-buffer lanes together; a file of
    // one chunk is encrypted by OpenSSL directly.
    job.multiBuffer = multiBufferInUse() && job.chunks > 1;
    job.lanes = job.multiBuffer ? int(std::min<qint64>(kMultiBufferLanes, job.chunks)) : 1;
    const qint64 groups = (job.chunks + job.lanes - 1) / job.lanes;

    // Progress is reported in chunk order on this thread.
    platform::runInOrder(
        groups, [&job](qint64 g) { job.encryptGroup(g); },
        [&](qint64 g) {
            for (qint64 k = g * job.lanes; k < std::min(job.chunks, (g + 1) * job.lanes); ++k)
                progress.report(std::min((k + 1) * kChunkSize, total), total);
        });
    out.commit();
}

void decryptFile(const QString& vaultPath, const QString& plainPath, const QByteArray& key,
                 const TProgress& progress) {
    auto in = openInput(vaultPath);
    auto out = createOutput(plainPath, TRawFile::Mode::CreateTruncate,
                            TRawFile::Permissions::OwnerOnly, plainPath);
    decryptChunks(*in, *out, key, progress);
}

void decryptFile(const QString& vaultPath, TRawFile& out, const QByteArray& key,
                 const TProgress& progress) {
    decryptChunks(*openInput(vaultPath), out, key, progress);
}

void decryptToSink(const QString& vaultPath, platform::TByteSink& out, const QByteArray& key,
                   const TProgress& progress) {
    auto in = openInput(vaultPath);
    const qint64 total = in->size(); // the size of its entry, from the open file
    // The first pass finds every damage it can before a byte goes out.
    bool cutOff = false;
    const std::vector<TChunk> chunks = chunkTable(*in, key, &cutOff);
    if (cutOff)
        throw EReadError();
    if (const QString damage = strictDamage(chunks); !damage.isEmpty())
        throw EAppError(QStringLiteral("Datei %1 ist beschädigt: %2")
                            .arg(QDir::toNativeSeparators(vaultPath), damage));

    // A plain file behind the sink takes each chunk at its place, written by
    // the thread that decrypted it.
    if (out.placedWrites()) {
        qint64 written = 0;
        decryptSideBySide(*in, chunks, out, key, progress, written);
        out.skip(written);
        return;
    }
    // Otherwise pieces of the chunks are decrypted side by side into buffers
    // that are reused in turn, and handed to the sink in order.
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
            lengths[slot] = decryptPiece(*in, chunks, pieces[std::size_t(i)], key,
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

void rekeyFile(const QString& vaultPath, const QString& outputPath, const QByteArray& key,
               const QByteArray& newKey, const TProgress& progress) {
    auto in = openInput(vaultPath);
    const qint64 total = in->size();
    auto out = createOutput(outputPath, TRawFile::Mode::CreateTruncate,
                            TRawFile::Permissions::OwnerOnly, outputPath);
    bool damaged = false;
    const std::vector<TChunk> chunks = chunkTable(*in, key, &damaged);
    qint64 outPos = 0;
    QByteArray cipher;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const TChunk& c = chunks[k];
        cipher.resize(std::max<qint32>(c.length, 0));
        readExactly(*in, c.inPos, cipher.data(), cipher.size());
        const QByteArray plain = decryptBytes(cipher, key);
        if (newKey.isEmpty()) {
            out->writeAt(outPos, plain.constData(), plain.size());
            outPos += plain.size();
        } else {
            const QByteArray again = encryptBytes(plain, newKey);
            writeLength(*out, outPos, again.size());
            out->writeAt(outPos + 4, again.constData(), again.size());
            outPos += 4 + again.size();
        }
        progress.report(std::min(qint64(k + 1) * kChunkSize, total), total);
    }
    if (damaged)
        throw EReadError();
}

std::vector<TChunkPlace> chunkPlaces(TRawFile& in, const QByteArray& key, bool* damaged) {
    return chunkTable(in, key, damaged);
}

qint64 plainSize(const QString& vaultPath, const QByteArray& key) {
    try {
        auto in = openInput(vaultPath);
        bool damaged = false;
        const std::vector<TChunk> chunks = chunkTable(*in, key, &damaged);
        if (damaged)
            return -1;
        return chunks.empty() ? 0 : chunks.back().outPos + chunks.back().plain;
    } catch (...) {
        return -1;
    }
}

TCheck checkFile(const QString& vaultPath, const QByteArray& key) {
    std::unique_ptr<TRawFile> in;
    try {
        in = openInput(vaultPath);
    } catch (const EAppError&) {
        return TCheck::Unreadable;
    }
    const qint64 size = in->size();
    if (size == 0)
        return TCheck::BrokenFraming; // even an empty file has one padded chunk
    qint64 pos = 0;
    bool paddingSound = true;
    try {
        while (pos < size) {
            if (size - pos < 4)
                return TCheck::BrokenFraming;
            const qint32 length = readLength(*in, pos);
            pos += 4;
            // Every chunk is whole blocks, at least the padding block; all
            // but the last hold a full chunk of plain bytes.
            if (length < qint32(crypto::kBlockSize) || length % crypto::kBlockSize != 0 ||
                length > kFullCipher || length > size - pos ||
                (pos + length < size && length != kFullCipher))
                return TCheck::BrokenFraming;
            if (!key.isEmpty() && paddingSound) {
                std::uint8_t blocks[2 * crypto::kBlockSize];
                const bool single = length == qint32(crypto::kBlockSize);
                if (single)
                    std::memcpy(blocks, fixedIV().constData(), crypto::kBlockSize);
                readExactly(*in, pos + length - (single ? 1 : 2) * crypto::kBlockSize,
                            blocks + (single ? crypto::kBlockSize : 0),
                            single ? crypto::kBlockSize : 2 * crypto::kBlockSize);
                std::uint8_t* last = blocks + crypto::kBlockSize;
                crypto::TCbcCipher(crypto::TCbcCipher::Direction::Decrypt, u8(key), blocks)
                    .update(last, last, crypto::kBlockSize);
                const int pad = last[crypto::kBlockSize - 1];
                // A full chunk holds exactly 10 MiB: a whole block of padding.
                bool sound = pad >= 1 && pad <= int(crypto::kBlockSize) &&
                             (length != kFullCipher || pad == int(crypto::kBlockSize));
                for (int i = crypto::kBlockSize - pad; sound && i < int(crypto::kBlockSize); ++i)
                    sound = last[i] == pad;
                paddingSound = sound;
            }
            pos += length;
        }
    } catch (const EAppError&) {
        return TCheck::Unreadable;
    }
    return paddingSound ? TCheck::Sound : TCheck::BadPadding;
}

} // namespace vaultfile
