#include "ops/writeBuffer.h"

#include "base/error.h"
#include "crypto/securityUnit.h"
#include "persist/atomicFile.h"
#include "vault/chunkEngine.h"
#include "vault/vaultFile.h"
#include "vault/vaultFileReader.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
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
    FSealed.reset(); // its file beside the target goes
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
        unsealFrom(offset);
        // An append that completes a batch of chunks: sealed now.
        const qint64 whole = FSize / vaultfile::kChunkSize;
        if (end == FSize && FFile && whole - FSealedChunks >= kSealBatch)
            sealUpTo(whole);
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
    const qint64 got = FFile->readAt(offset, data, n);
    std::fill(data + got, data + n, '\0'); // a hole at the end
    return n;
}

void TWriteBuffer::truncate(qint64 length) {
    unsealFrom(length);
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

void TWriteBuffer::saveAsVaultFile(const QString& vaultPath, const QByteArray& key) const {
    if (FFile) {
        vaultfile::encryptFile(*FFile, vaultPath, key, TProgress{});
        return;
    }
    saveFileAtomically(vaultPath, vaultBytes(key), TRawFile::Permissions::Normal);
}

void TWriteBuffer::writeVaultFile(TAtomicOutput& output, const QByteArray& key) const {
    if (FFile) {
        vaultfile::encryptInto(*FFile, output, key, TProgress{});
        return;
    }
    const QByteArray bytes = vaultBytes(key);
    output.writeAt(0, bytes.constData(), bytes.size());
}

QByteArray TWriteBuffer::vaultBytes(const QByteArray& key) const {
    // Chunks of the content in memory, each behind its length.
    QByteArray vault;
    qint64 offset = 0;
    do {
        const qint64 n = std::min(vaultfile::kChunkSize, FSize - offset);
        const QByteArray cipher = encryptBytes(FMemory.mid(offset, n), key);
        const qint32 length = qToLittleEndian(qint32(cipher.size()));
        vault.append(reinterpret_cast<const char*>(&length), 4);
        vault.append(cipher);
        offset += n;
    } while (offset < FSize);
    return vault;
}

void TWriteBuffer::sealInto(std::unique_ptr<TAtomicOutput> output, const QByteArray& key) {
    FSealed = std::move(output);
    FSealKey = key;
    FSealedChunks = 0;
    FSealed->startWriteOutAsWritten();
}

void TWriteBuffer::dropSealedOutput() {
    FSealed.reset();
    FSealedChunks = 0;
}

void TWriteBuffer::unsealFrom(qint64 offset) {
    FSealedChunks = std::min(FSealedChunks, offset / vaultfile::kChunkSize);
}

void TWriteBuffer::sealUpTo(qint64 end) {
    try {
        vaultfile::encryptChunkRange(
            *FFile, FSize, FSealedChunks, end,
            [this](qint64 at, const void* data, qint64 count) {
                FSealed->writeAt(at, data, count);
            },
            FSealKey, TProgress{});
        FSealedChunks = end;
    } catch (const EAppError&) {
        // Sealing only saves time: the store writes the vault file whole
        // and reports what fails then.
        dropSealedOutput();
    }
}

std::unique_ptr<TAtomicOutput> TWriteBuffer::finishSealedOutput() {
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
