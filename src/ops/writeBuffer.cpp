#include "ops/writeBuffer.h"

#include "base/error.h"
#include "crypto/cipherContext.h"
#include "crypto/securityUnit.h"
#include "persist/atomicFile.h"
#include "vault/chunkEngine.h"
#include "vault/vaultFile.h"
#include "vault/vaultFileReader.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

using platform::TRawFile;

const QString TWriteBuffer::kSpillPrefix = QStringLiteral("mount-buffer-");

namespace {
constexpr qint64 kCopyBlock = 1024 * 1024;
// Chunks sealed together: one group on the lanes of the lane cipher.
constexpr qint64 kSealBatch = 8;
} // namespace

TWriteBuffer::TWriteBuffer(platform::TPrivateFolder& spillFolder, qint64 memoryBound)
    : FFolder(spillFolder), FBound(memoryBound) {}

TWriteBuffer::~TWriteBuffer() {
    try {
        settle();
    } catch (...) {
        // Nothing of it is kept: its failure is nobody's.
    }
    FSealed.reset(); // its file beside the target goes
    FSealedSource.reset();
    if (FFile) {
        FFile.reset(); // closed first: a held file cannot go everywhere
        FFolder.removeFile(FFileName);
    }
}

void TWriteBuffer::spill() {
    FFileName = kSpillPrefix + QString::number(QRandomGenerator::global()->generate64(), 16);
    QString reason;
    FFile = FFolder.createFile(FFileName, &reason);
    if (!FFile)
        throw EAppError(apperror::cannotCreate(FFolder.path() + FFileName, reason));
    FFile->writeAt(0, FMemory.constData(), FMemory.size());
    FMemory = QByteArray();
}

void TWriteBuffer::write(qint64 offset, const char* data, qint64 count) {
    if (count <= 0)
        return;
    const qint64 end = offset + count;
    if (offset != FSize)
        settle(); // only appends go on beside a batch being sealed
    unsealFrom(offset, FSize);
    if (offset != FSize)
        FAppendedOnly = false;
    if (!FFile && end > FBound)
        spill();
    if (FFile) {
        FFile->writeAt(offset, data, count); // a gap reads as zeros
    } else {
        if (end > FMemory.size())
            FMemory.resize(end, '\0');
        std::copy(data, data + count, FMemory.data() + offset);
    }
    FSize = std::max(FSize, end);
    if (FSealed) {
        // An append that completes a batch of chunks: sealed meanwhile,
        // once the batch before it is.
        const qint64 whole = FSize / vaultfile::kChunkSize;
        const qint64 claimed = FSealing.valid() ? FSealingTo : FSealedChunks;
        if (FAppendedOnly && FFile && whole - claimed >= kSealBatch) {
            settle();
            if (FSealed)
                startSealing(whole);
        }
    }
}

qint64 TWriteBuffer::read(qint64 offset, char* data, qint64 count) const {
    const qint64 n = std::clamp<qint64>(FSize - offset, 0, count);
    if (n == 0)
        return 0;
    if (!FFile) {
        std::copy(FMemory.constData() + offset, FMemory.constData() + offset + n, data);
        return n;
    }
    // The dropped chunks first, from their sealed bytes.
    const qint64 droppedEnd = FDroppedChunks * vaultfile::kChunkSize;
    qint64 done = 0;
    while (offset + done < droppedEnd && done < n) {
        const qint64 at = offset + done;
        const qint64 piece = std::min(n - done, vaultfile::kChunkSize - at % vaultfile::kChunkSize);
        readDropped(at, data + done, piece);
        done += piece;
    }
    if (done == n)
        return n;
    const qint64 got = FFile->readAt(offset + done, data + done, n - done);
    std::fill(data + done + got, data + n, '\0'); // a hole at the end
    return n;
}

void TWriteBuffer::truncate(qint64 length) {
    settle();
    unsealFrom(length, std::min(length, FSize));
    if (length == 0)
        FAppendedOnly = true;
    if (!FFile && length > FBound)
        spill();
    if (FFile)
        FFile->truncate(length);
    else
        FMemory.resize(length, '\0');
    FSize = length;
}

void TWriteBuffer::loadFrom(TVaultFileReader& reader) {
    truncate(0);
    std::vector<char> block(static_cast<std::size_t>(kCopyBlock));
    for (qint64 offset = 0; offset < reader.size();) {
        const qint64 n = reader.read(offset, block.data(), kCopyBlock);
        if (n <= 0)
            throw EReadError();
        write(offset, block.data(), n);
        offset += n;
    }
}

void TWriteBuffer::saveAsVaultFile(const QString& vaultPath, const QByteArray& key) {
    settle();
    unsealFrom(0, FSize);
    if (FFile) {
        vaultfile::encryptFile(*FFile, vaultPath, key, TProgress{});
        return;
    }
    saveFileAtomically(vaultPath, vaultBytes(key), TRawFile::Permissions::Normal);
}

void TWriteBuffer::writeVaultFile(TAtomicOutput& output, const QByteArray& key) {
    settle();
    unsealFrom(0, FSize);
    if (FFile) {
        vaultfile::encryptInto(*FFile, output, key, TProgress{});
        return;
    }
    const QByteArray bytes = vaultBytes(key);
    output.writeAt(0, bytes.constData(), bytes.size());
}

QByteArray TWriteBuffer::vaultBytes(const QByteArray& key) const {
    return vaultBytesOf(QByteArrayView(FMemory).first(FSize), key);
}

QByteArray vaultBytesOf(QByteArrayView plain, const QByteArray& key) {
    QByteArray vault;
    qint64 offset = 0;
    do {
        const qint64 n = std::min(vaultfile::kChunkSize, plain.size() - offset);
        const QByteArray cipher = encryptBytes(plain.sliced(offset, n).toByteArray(), key);
        const qint32 length = qToLittleEndian(qint32(cipher.size()));
        vault.append(reinterpret_cast<const char*>(&length), 4);
        vault.append(cipher);
        offset += n;
    } while (offset < plain.size());
    return vault;
}

void TWriteBuffer::sealInto(std::unique_ptr<TAtomicOutput> output, const QByteArray& key) {
    settle();
    if (key != FSealKey)
        unsealFrom(0, FSize);
    std::unique_ptr<TRawFile> source = output->reopenForReading();
    if (!source)
        unsealFrom(0, FSize);
    // Chunks dropped in an earlier round go into the new output as they
    // were sealed: whole chunks under one key are the same bytes.
    const qint64 sealedBytes = FDroppedChunks * vaultfile::kFullVaultChunk;
    std::vector<char> block(static_cast<std::size_t>(std::min(kCopyBlock, sealedBytes)));
    for (qint64 at = 0; at < sealedBytes; at += kCopyBlock) {
        const qint64 n = std::min(kCopyBlock, sealedBytes - at);
        if (FSealedSource->readAt(at, block.data(), n) != n)
            throw EReadError();
        output->writeAt(at, block.data(), n);
    }
    FSealed = std::move(output);
    FSealedSource = std::move(source);
    FSealKey = key;
    FSealedChunks = FDroppedChunks;
    FSealed->startWriteOutAsWritten();
}

void TWriteBuffer::dropSealedOutput() {
    settle();
    unsealFrom(0, FSize);
    FSealed.reset();
    FSealedSource.reset();
    FSealedChunks = 0;
}

void TWriteBuffer::stopSealing() {
    settle();
    FSealingStopped = true;
    FSealed.reset();
    FSealedChunks = 0;
}

void TWriteBuffer::unsealFrom(qint64 offset, qint64 keptSize) {
    const qint64 first = offset / vaultfile::kChunkSize;
    FSealedChunks = std::min(FSealedChunks, first);
    // The dropped chunks from first on get their plain bytes back, as far
    // as the content keeps them.
    const qint64 end =
        std::min(FDroppedChunks, (keptSize + vaultfile::kChunkSize - 1) / vaultfile::kChunkSize);
    std::vector<char> block;
    for (qint64 k = first; k < end; ++k) {
        block.resize(static_cast<std::size_t>(vaultfile::kChunkSize));
        readDropped(k * vaultfile::kChunkSize, block.data(), vaultfile::kChunkSize);
        FFile->writeAt(k * vaultfile::kChunkSize, block.data(), vaultfile::kChunkSize);
    }
    FDroppedChunks = std::min(FDroppedChunks, first);
}

void TWriteBuffer::readDropped(qint64 offset, char* data, qint64 count) const {
    const qint64 k = offset / vaultfile::kChunkSize;
    const qint64 within = offset % vaultfile::kChunkSize;
    const qint64 from = within - within % crypto::kBlockSize;
    const qint64 cipherEnd =
        (within + count + crypto::kBlockSize - 1) / crypto::kBlockSize * crypto::kBlockSize;
    // One block in front: the chaining value (the fixed IV at the chunk's start).
    std::vector<std::uint8_t> cipher(
        static_cast<std::size_t>(cipherEnd - from + crypto::kBlockSize));
    const qint64 at = k * vaultfile::kFullVaultChunk + 4 + from;
    if (from > 0) {
        const qint64 n = qint64(cipher.size());
        if (FSealedSource->readAt(at - crypto::kBlockSize, cipher.data(), n) != n)
            throw EReadError();
    } else {
        std::memcpy(cipher.data(), fixedIV().constData(), crypto::kBlockSize);
        const qint64 n = qint64(cipher.size()) - crypto::kBlockSize;
        if (FSealedSource->readAt(at, cipher.data() + crypto::kBlockSize, n) != n)
            throw EReadError();
    }
    std::uint8_t* const blocks = cipher.data() + crypto::kBlockSize;
    crypto::TCbcCipher(crypto::TCbcCipher::Direction::Decrypt, vaultfile::keyBytes(FSealKey),
                       cipher.data())
        .update(blocks, blocks, std::size_t(cipherEnd - from));
    std::memcpy(data, blocks + (within - from), std::size_t(count));
}

void TWriteBuffer::startSealing(qint64 end) {
    FSealingTo = end;
    // Only the batch's own bytes of the private file are read, and only the
    // output is written: appends go on meanwhile.
    const auto seal = [this, size = FSize, first = FSealedChunks, end] {
        vaultfile::encryptChunkRange(
            *FFile, size, first, end,
            [this](qint64 at, const void* data, qint64 count) {
                FSealed->writeAt(at, data, count);
            },
            FSealKey, TProgress{});
    };
    try {
        FSealing = std::async(std::launch::async, seal);
    } catch (const std::system_error&) {
        FSealing = std::async(std::launch::deferred, seal); // no thread: sealed when settled
    }
}

void TWriteBuffer::settle() {
    if (!FSealing.valid())
        return;
    const qint64 end = FSealingTo;
    try {
        FSealing.get();
    } catch (const EAppError&) {
        // Sealing only saves time: the store writes the vault file whole
        // and reports what fails then; it is not tried again at every write.
        FSealingStopped = true;
        FSealed.reset();
        FSealedChunks = 0;
        return;
    }
    finishSealing(end);
}

void TWriteBuffer::finishSealing(qint64 end) {
    FSealedChunks = end;
    // Their plain bytes leave the private file before they go out to the
    // device: reads and changes find them in the sealed bytes.
    if (FSealedSource && FFile->dropRange(FDroppedChunks * vaultfile::kChunkSize,
                                          (FSealedChunks - FDroppedChunks) * vaultfile::kChunkSize))
        FDroppedChunks = FSealedChunks;
}

std::unique_ptr<TAtomicOutput> TWriteBuffer::finishSealedOutput() {
    settle();
    std::unique_ptr<TAtomicOutput> output = std::move(FSealed);
    const qint64 from = FSealedChunks;
    FSealedChunks = 0;
    if (FFile) {
        vaultfile::encryptChunkRange(
            *FFile, FSize, from, vaultfile::chunkCountOf(FSize),
            [&output](qint64 at, const void* data, qint64 count) {
                output->writeAt(at, data, count);
            },
            FSealKey, TProgress{});
    } else {
        const QByteArray bytes = vaultBytes(FSealKey);
        output->writeAt(0, bytes.constData(), bytes.size());
    }
    // Content that became shorter leaves nothing of its old end behind.
    output->truncate(vaultfile::vaultSizeOf(FSize));
    return output;
}

void TWriteBuffer::storeAsVaultFile(const QString& vaultPath, const QByteArray& key) {
    settle();
    if (FSealed && FSealed->target() == vaultPath && FSealKey == key) {
        finishSealedOutput()->commit();
        return;
    }
    dropSealedOutput();
    saveAsVaultFile(vaultPath, key);
}

void removeLeftoverSpillFiles(const QString& folder) {
    const QStringList names = QDir(folder).entryList(
        {TWriteBuffer::kSpillPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        platform::removeFileIfUnused(folder + name);
}
