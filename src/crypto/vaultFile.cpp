#include "crypto/vaultFile.h"

#include "base/error.h"
#include "crypto/cipherContext.h"
#include "crypto/laneCipher.h"
#include "crypto/securityUnit.h"
#include "persist/atomicFile.h"
#include "platform/rawFile.h"
#include "platform/workerPool.h"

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
// plain bytes at outPos; returns the number written. Memory: one segment.
qint64 decryptChunk(TRawFile& in, qint64 inPos, qint64 length, TRawFile& out, qint64 outPos,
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
struct TChunk {
    qint64 inPos;  // first ciphertext byte
    qint32 length; // the stored length (0 and below: nothing to read)
    qint64 outPos; // first plain byte in the output
    qint64 plain;  // plain bytes after unpadding
};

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
    const qint64 total = in->size(); // the size of its entry, from the open file
    auto out = createOutput(plainPath, TRawFile::Mode::CreateTruncate,
                            TRawFile::Permissions::OwnerOnly, plainPath);
    // Each chunk's place in the output is known beforehand, so chunks are
    // decrypted side by side; a damaged end is known before anything is written.
    bool damaged = false;
    const std::vector<TChunk> chunks = chunkTable(*in, key, &damaged);
    const qint64 segment =
        std::max(std::min<qint64>(kSegment, in->size()), kTailBytes + 2 * crypto::kBlockSize);
    qint64 written = 0;
    try {
        platform::runInOrder(
            qint64(chunks.size()),
            [&](qint64 i) {
                const TChunk& c = chunks[std::size_t(i)];
                if (c.length <= 0)
                    return;
                std::vector<std::uint8_t> buffer(static_cast<std::size_t>(segment));
                if (decryptChunk(*in, c.inPos, c.length, *out, c.outPos, key, buffer) != c.plain)
                    throw EReadError(); // the file changed meanwhile
            },
            [&](qint64 i) {
                const TChunk& c = chunks[std::size_t(i)];
                written = c.outPos + c.plain;
                progress.report(std::min((i + 1) * kChunkSize, total), total);
            });
    } catch (...) {
        // Keep only the chunks before the damage.
        try {
            out->truncate(written);
        } catch (...) {
        }
        throw;
    }
    if (damaged) {
        out->truncate(written);
        throw EReadError();
    }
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

} // namespace vaultfile
