#include "ops/writeBuffer.h"

#include "base/error.h"
#include "crypto/securityUnit.h"
#include "persist/atomicFile.h"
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
}

TWriteBuffer::TWriteBuffer(platform::TPrivateFolder& spillFolder, qint64 memoryBound)
    : FFolder(spillFolder), FBound(memoryBound) {}

TWriteBuffer::~TWriteBuffer() {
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

void removeLeftoverSpillFiles(const QString& folder) {
    const QStringList names = QDir(folder).entryList(
        {TWriteBuffer::kSpillPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        platform::removeFileIfUnused(folder + name);
}
