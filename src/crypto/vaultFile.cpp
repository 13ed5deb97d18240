#include "crypto/vaultFile.h"

#include "app/AppError.h"
#include "app/UserInterface.h"
#include "crypto/cipherContext.h"
#include "crypto/laneCipher.h"
#include "crypto/securityUnit.h"
#include "platform/cpuCount.h"
#include "platform/rawFile.h"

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

// The output of an encryption. A file that replaces an existing one is
// written beside it and renamed over it by commit(): until then the old file
// is untouched. A file of a new name is written in place. Without commit the
// partial file is removed either way.
class TAtomicOutput {
public:
    TAtomicOutput(const QString& target, TRawFile::Permissions permissions)
        : FTarget(target), FWritten(target) {
        // A new name is created in place; an existing one gets a file beside it.
        QString reason;
        bool exists = false;
        FFile = TRawFile::open(target, TRawFile::Mode::CreateNew, permissions, &reason, &exists);
        if (!FFile && exists) {
            FReplacing = true;
            FWritten =
                target + QStringLiteral(".tmp~%1").arg(QRandomGenerator::global()->generate(), 8,
                                                       16, QLatin1Char('0'));
            FFile = createOutput(FWritten, TRawFile::Mode::CreateNew, permissions, target);
        } else if (!FFile) {
            throw EAppError(apperror::cannotCreate(target, reason));
        }
    }
    ~TAtomicOutput() {
        if (FFile) {
            FFile.reset();
            QFile::remove(FWritten);
        }
    }
    TRawFile& file() { return *FFile; }
    // A replacement is flushed before the rename, so that a crash cannot
    // leave a renamed but empty file where the old one was.
    void commit() {
        if (!FReplacing) {
            FFile.reset();
            return;
        }
        FFile->sync();
        FFile.reset();
        QString reason;
        if (!platform::replaceFile(FWritten, FTarget, &reason)) {
            QFile::remove(FWritten);
            throw EAppError(apperror::cannotCreate(FTarget, reason));
        }
    }

private:
    QString FTarget;
    bool FReplacing = false;
    QString FWritten;
    std::unique_ptr<TRawFile> FFile;
};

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

// Decrypts one chunk of `length` ciphertext bytes at inPos and writes its
// plain bytes at outPos; returns the number written. Memory: one segment.
qint64 decryptChunk(TRawFile& in, qint64 inPos, qint64 length, TRawFile& out, qint64 outPos,
                    const QByteArray& key, std::vector<std::uint8_t>& buffer) {
    const qint64 rest = length % crypto::kBlockSize;
    const qint64 whole = length - rest;
    const qint64 tailWhole = std::min(whole, kTailBytes);
    const qint64 lead = whole - tailWhole;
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

// Shared state of the workers that encrypt groups of chunks.
struct TEncryptJob {
    TRawFile* in;
    TRawFile* out;
    QByteArray key;
    qint64 total;
    qint64 chunks;
    int lanes;
    bool multiBuffer;
    qint64 groups;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> groupDone;
    std::exception_ptr error;
    std::atomic<qint64> nextGroup{0};
    std::atomic<bool> abort{false};

    void work();
    void encryptGroup(crypto::TLaneCipher& cipher, std::uint8_t* buffers, qint64 segment, qint64 g);
};

void TEncryptJob::work() {
    try {
        auto cipher = multiBuffer ? crypto::makeMultiBufferLaneCipher(key, lanes)
                                  : crypto::makeOpenSslLaneCipher(key, lanes);
        if (!cipher)
            cipher = crypto::makeOpenSslLaneCipher(key, lanes);
        // Not zeroed: every byte is read or padded before it is used.
        const qint64 segment = std::min(kSegment, cipherLength(std::min(total, kChunkSize)));
        // Each lane's segment has 16 bytes in front: the chunk's length goes
        // there, so that it is written together with the first segment.
        std::unique_ptr<std::uint8_t[]> buffers(
            new std::uint8_t[std::size_t(lanes * (segment + kLaneSlack))]);
        for (;;) {
            const qint64 g = nextGroup++;
            if (g >= groups || abort)
                return;
            encryptGroup(*cipher, buffers.get(), segment, g);
            std::lock_guard lock(mutex);
            groupDone[std::size_t(g)] = 1;
            changed.notify_all();
        }
    } catch (...) {
        std::lock_guard lock(mutex);
        if (!error)
            error = std::current_exception();
        abort = true;
        changed.notify_all();
    }
}

void TEncryptJob::encryptGroup(crypto::TLaneCipher& cipher, std::uint8_t* buffers, qint64 segment,
                               qint64 g) {
    struct Lane {
        qint64 plainAt, plain, cipher, outAt;
    };
    std::vector<Lane> group;
    for (qint64 k = g * lanes; k < std::min(chunks, (g + 1) * lanes); ++k) {
        const qint64 n = std::min(kChunkSize, total - k * kChunkSize);
        group.push_back({k * kChunkSize, n, cipherLength(n), k * kFullVaultChunk});
    }
    for (int i = 0; i < int(group.size()); ++i)
        cipher.restart(i);
    std::vector<crypto::TLaneSegment> segments;
    for (qint64 pos = 0; pos < group.front().cipher; pos += segment) {
        if (abort)
            return;
        segments.clear();
        for (int i = 0; i < int(group.size()); ++i) {
            const Lane& lane = group[std::size_t(i)];
            if (pos >= lane.cipher)
                continue;
            std::uint8_t* buf =
                buffers + std::size_t(i) * std::size_t(segment + kLaneSlack) + kLaneSlack;
            const qint64 len = std::min(segment, lane.cipher - pos);
            const qint64 avail = std::clamp<qint64>(lane.plain - pos, 0, len);
            readExactly(*in, lane.plainAt + pos, buf, avail); // a file that shrank
            // The chunk's last segment carries the PKCS#7 padding.
            std::memset(buf + avail, int(lane.cipher - lane.plain), std::size_t(len - avail));
            segments.push_back({i, buf, std::size_t(len)});
        }
        cipher.encrypt(segments);
        for (const crypto::TLaneSegment& s : segments) {
            const Lane& lane = group[std::size_t(s.lane)];
            if (pos == 0) { // the chunk's length, then its first segment, in one write
                const qint32 le = qToLittleEndian(qint32(lane.cipher));
                std::memcpy(s.data - 4, &le, 4);
                out->writeAt(lane.outAt, s.data - 4, qint64(s.length) + 4);
            } else {
                out->writeAt(lane.outAt + 4 + pos, s.data, qint64(s.length));
            }
        }
    }
}

} // namespace

int roundedPercent(qint64 done, qint64 total) {
    const qint64 scaled = done * 100;
    qint64 q = scaled / total;
    const qint64 r = scaled % total;
    if (2 * r > total || (2 * r == total && (q & 1)))
        ++q;
    return int(q);
}

void TProgress::report(qint64 done, qint64 total) const {
    if (!ui)
        return;
    if (total != 0) {
        const int p = roundedPercent(done, total);
        ui->progressCopy(p, caption + QString::number(p) + QLatin1Char('%'));
    }
    ui->processEvents();
}

qint64 fileSize(const QString& path) {
    // A folder's own entry counts as 0 bytes, on every platform.
    const QFileInfo info(path);
    return info.exists() && !info.isDir() ? info.size() : 0;
}

void setEngineForTesting(Engine engine) {
    gEngine = engine;
}

bool multiBufferInUse() {
    return gEngine == Engine::Auto &&
           crypto::makeMultiBufferLaneCipher(deriveKey({}), 1) != nullptr;
}

void encryptFile(const QString& plainPath, const QString& vaultPath, const QByteArray& key,
                 const TProgress& progress) {
    auto in = openInput(plainPath);
    const qint64 total = in->size(); // the size of its entry, from the open file
    TAtomicOutput out(vaultPath, TRawFile::Permissions::Normal);

    TEncryptJob job;
    job.in = in.get();
    job.out = &out.file();
    job.key = key;
    job.total = total;
    job.chunks = std::max<qint64>(1, (total + kChunkSize - 1) / kChunkSize);
    // Several chunks go through the multi-buffer lanes together; a file of
    // one chunk is encrypted by OpenSSL directly.
    job.multiBuffer = multiBufferInUse() && job.chunks > 1;
    job.lanes = job.multiBuffer ? int(std::min<qint64>(kMultiBufferLanes, job.chunks)) : 1;
    job.groups = (job.chunks + job.lanes - 1) / job.lanes;
    job.groupDone.assign(std::size_t(job.groups), 0);

    const qint64 threads = std::min(platform::hardwareThreads(), 8);
    if (threads == 1 || job.groups == 1) {
        // One group (every small file): no worker threads to start.
        job.work();
        if (job.error)
            std::rethrow_exception(job.error);
        for (qint64 k = 0; k < job.chunks; ++k)
            progress.report(std::min((k + 1) * kChunkSize, total), total);
        out.commit();
        return;
    }
    {
        std::vector<std::jthread> workers;
        struct StopOnExit {
            TEncryptJob& job;
            ~StopOnExit() { job.abort = true; }
        };
        for (qint64 t = 0; t < std::min(threads, job.groups); ++t)
            workers.emplace_back([&job] { job.work(); });
        StopOnExit stop{job}; // runs before the workers are joined

        // Progress is reported in chunk order on this thread.
        for (qint64 g = 0; g < job.groups; ++g) {
            {
                std::unique_lock lock(job.mutex);
                job.changed.wait(lock, [&] { return job.groupDone[std::size_t(g)] || job.error; });
                if (job.error)
                    break;
            }
            for (qint64 k = g * job.lanes; k < std::min(job.chunks, (g + 1) * job.lanes); ++k)
                progress.report(std::min((k + 1) * kChunkSize, total), total);
        }
    }
    if (job.error)
        std::rethrow_exception(job.error);
    out.commit();
}

void decryptFile(const QString& vaultPath, const QString& plainPath, const QByteArray& key,
                 const TProgress& progress) {
    const qint64 total = fileSize(vaultPath);
    auto in = openInput(vaultPath);
    auto out = createOutput(plainPath, TRawFile::Mode::CreateTruncate,
                            TRawFile::Permissions::OwnerOnly, plainPath);
    const qint64 size = in->size();
    // Large enough for the biggest segment this file can need; not zeroed.
    std::vector<std::uint8_t> buffer;
    buffer.reserve(std::size_t(std::max(std::min(kSegment, size), kTailBytes + 16)));
    buffer.resize(buffer.capacity());
    qint64 inPos = 0, outPos = 0, k = 0;
    while (inPos < size) {
        const qint64 chunkStart = outPos;
        try {
            const qint32 length = readLength(*in, inPos);
            inPos += 4;
            if (length > 0) {
                if (length > size - inPos)
                    throw EReadError();
                outPos += decryptChunk(*in, inPos, length, *out, outPos, key, buffer);
                inPos += length;
            }
        } catch (...) {
            // Keep only the chunks before the damage.
            try {
                out->truncate(chunkStart);
            } catch (...) {
            }
            throw;
        }
        ++k;
        progress.report(std::min(k * kChunkSize, total), total);
    }
}

void rekeyFile(const QString& vaultPath, const QString& outputPath, const QByteArray& key,
               const QByteArray& newKey, const TProgress& progress) {
    const qint64 total = fileSize(vaultPath);
    auto in = openInput(vaultPath);
    auto out = createOutput(outputPath, TRawFile::Mode::CreateTruncate,
                            TRawFile::Permissions::OwnerOnly, outputPath);
    const qint64 size = in->size();
    qint64 inPos = 0, outPos = 0, k = 0;
    QByteArray cipher;
    while (inPos < size) {
        const qint32 length = readLength(*in, inPos);
        inPos += 4;
        cipher.resize(std::max<qint32>(length, 0));
        if (length > 0) {
            if (length > size - inPos)
                throw EReadError();
            readExactly(*in, inPos, cipher.data(), length);
            inPos += length;
        }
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
        ++k;
        progress.report(std::min(k * kChunkSize, total), total);
    }
}

qint64 plainSize(const QString& vaultPath, const QByteArray& key) {
    try {
        auto in = openInput(vaultPath);
        const qint64 size = in->size();
        std::vector<std::uint8_t> buffer(std::size_t(kTailBytes + 16));
        qint64 pos = 0, plain = 0;
        while (pos < size) {
            const qint32 length = readLength(*in, pos);
            pos += 4;
            if (length <= 0)
                continue;
            if (length > size - pos)
                return -1;
            const qint64 rest = length % crypto::kBlockSize;
            const qint64 whole = length - rest;
            const qint64 tailWhole = std::min(whole, kTailBytes);
            const qint64 lead = whole - tailWhole;
            std::uint8_t chain[crypto::kBlockSize];
            if (lead > 0)
                readExactly(*in, pos + lead - crypto::kBlockSize, chain, crypto::kBlockSize);
            else
                std::memcpy(chain, fixedIV().constData(), crypto::kBlockSize);
            readExactly(*in, pos + lead, buffer.data(), tailWhole + rest);
            plain += lead + decryptTail(key, chain, buffer.data(), tailWhole, rest);
            pos += length;
        }
        return plain;
    } catch (...) {
        return -1;
    }
}

} // namespace vaultfile
