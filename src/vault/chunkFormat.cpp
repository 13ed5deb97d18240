#include "vault/chunkFormat.h"

#include "base/error.h"
#include "crypto/securityUnit.h"
#include "platform/rawFile.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vaultfile {

using platform::TRawFile;

namespace {

// Reads of a vault file's chunk lengths and last blocks. The file's first
// bytes are read once and serve every read that falls inside them, so that
// a small file is read by one call whatever is asked of it.
class TFramingReads {
public:
    explicit TFramingReads(TRawFile& in) : FIn(in), FSize(in.size()) {}
    qint64 size() const { return FSize; }

    void read(qint64 offset, void* data, qint64 count) {
        if (FHeadLength < 0) {
            FHeadLength = std::min(FSize, kHead);
            readExactly(FIn, 0, FHead, FHeadLength);
        }
        if (offset + count <= FHeadLength)
            std::memcpy(data, FHead + offset, std::size_t(count));
        else
            readExactly(FIn, offset, data, count);
    }

    qint32 length(qint64 offset) {
        qint32 le;
        read(offset, &le, 4);
        return qFromLittleEndian(le);
    }

private:
    static constexpr qint64 kHead = 4096;
    TRawFile& FIn;
    const qint64 FSize;
    qint64 FHeadLength = -1;
    std::uint8_t FHead[kHead];
};

// Decrypts the last block of a chunk of whole blocks (at least one) into
// plain, from that block and the block before it, the chaining value.
void decryptLastBlock(TFramingReads& in, qint64 inPos, qint64 length, const QByteArray& key,
                      std::uint8_t* plain) {
    std::uint8_t blocks[2 * crypto::kBlockSize];
    if (length == crypto::kBlockSize) {
        std::memcpy(blocks, fixedIV().constData(), crypto::kBlockSize);
        in.read(inPos, blocks + crypto::kBlockSize, crypto::kBlockSize);
    } else {
        in.read(inPos + length - 2 * crypto::kBlockSize, blocks, 2 * crypto::kBlockSize);
    }
    // A key schedule of its own per call: none outlives the read, so no copy
    // of the key stays behind in a thread after a logout.
    crypto::TBlockDecryptor(keyBytes(key)).decrypt(blocks + crypto::kBlockSize, plain);
    for (int i = 0; i < crypto::kBlockSize; ++i)
        plain[i] ^= blocks[i];
}

// The padding bytes that the rule of decryptBytes removes from a decrypted
// last block whose last byte is at most 16: 0 when they do not agree.
qint64 paddingOf(const std::uint8_t* lastBlock) {
    return crypto::kBlockSize -
           pkcs7UnpaddedLength(reinterpret_cast<const char*>(lastBlock), crypto::kBlockSize);
}

// The plain length of the chunk at inPos, decrypting only its last blocks:
// the last block alone when it holds all the padding there is, else the tail
// the rule of decryptBytes can cover.
qint64 chunkPlainLength(TFramingReads& in, qint64 inPos, qint32 length, const QByteArray& key) {
    if (length % crypto::kBlockSize == 0) {
        std::uint8_t last[crypto::kBlockSize];
        decryptLastBlock(in, inPos, length, key, last);
        if (last[crypto::kBlockSize - 1] <= crypto::kBlockSize)
            return length - paddingOf(last);
    }
    const auto [rest, tailWhole, lead] = TChunkParts(length);
    std::uint8_t chain[crypto::kBlockSize];
    if (lead > 0)
        in.read(inPos + lead - crypto::kBlockSize, chain, crypto::kBlockSize);
    else
        std::memcpy(chain, fixedIV().constData(), crypto::kBlockSize);
    std::uint8_t buffer[kTailBytes + crypto::kBlockSize];
    in.read(inPos + lead, buffer, tailWhole + rest);
    return lead + decryptTail(key, chain, buffer, tailWhole, rest);
}

} // namespace

void readExactly(TRawFile& in, qint64 offset, void* data, qint64 count) {
    if (in.readAt(offset, data, count) != count)
        throw EReadError();
}

qint64 decryptTail(const QByteArray& key, const std::uint8_t* chain, std::uint8_t* buf,
                   qint64 whole, qint64 rest) {
    std::uint8_t lastCipher[crypto::kBlockSize];
    std::memcpy(lastCipher, whole > 0 ? buf + whole - crypto::kBlockSize : chain,
                crypto::kBlockSize);
    crypto::TCbcCipher(crypto::TCbcCipher::Direction::Decrypt, keyBytes(key), chain)
        .update(buf, buf, std::size_t(whole));
    if (rest > 0) {
        std::uint8_t stream[crypto::kBlockSize];
        crypto::aesEncryptBlock(keyBytes(key), lastCipher, stream);
        for (qint64 i = 0; i < rest; ++i)
            buf[whole + i] ^= stream[i];
    }
    const qint64 n = whole + rest;
    return pkcs7UnpaddedLength(reinterpret_cast<const char*>(buf), n);
}

std::vector<TChunkPlace> chunkPlaces(TRawFile& file, const QByteArray& key, bool* damaged) {
    TFramingReads in(file);
    std::vector<TChunkPlace> chunks;
    const qint64 size = in.size();
    qint64 pos = 0, outPos = 0;
    *damaged = false;
    while (pos < size) {
        if (size - pos < 4) {
            *damaged = true;
            break;
        }
        const qint32 length = in.length(pos);
        pos += 4;
        if (length > size - pos) {
            *damaged = true;
            break;
        }
        const qint64 plain = length > 0 ? chunkPlainLength(in, pos, length, key) : 0;
        chunks.push_back({pos, length, outPos, plain});
        outPos += plain;
        pos += std::max<qint32>(length, 0);
    }
    return chunks;
}

TChunkReview reviewChunks(TRawFile& file, const QByteArray& key) {
    TFramingReads in(file);
    TChunkReview review;
    const qint64 size = in.size();
    if (size == 0) // even an empty plain file has one chunk
        review.framing = TChunkReview::Framing::CutOff;
    qint64 pos = 0, outPos = 0;
    for (qint64 k = 0; pos < size; ++k) {
        if (size - pos < 4) {
            review.framing = TChunkReview::Framing::CutOff;
            break;
        }
        const qint32 length = in.length(pos);
        pos += 4;
        if (length > size - pos) {
            review.framing = TChunkReview::Framing::CutOff;
            break;
        }
        const bool last = pos + length >= size;
        if (length < crypto::kBlockSize || length % crypto::kBlockSize != 0 ||
            length > kFullCipher || (!last && length != kFullCipher)) {
            review.framing = TChunkReview::Framing::BadLength;
            review.badLengthChunk = k;
            review.badLength = length;
            break;
        }
        if (!key.isEmpty() && review.badPaddingChunk < 0) {
            std::uint8_t lastBlock[crypto::kBlockSize];
            decryptLastBlock(in, pos, length, key, lastBlock);
            const qint64 padding = paddingOf(lastBlock);
            // A full chunk holds exactly 10 MiB: a whole block of padding.
            if (padding == 0 || (length == kFullCipher && padding != crypto::kBlockSize))
                review.badPaddingChunk = k;
            review.chunks.push_back({pos, length, outPos, length - padding});
            outPos += length - padding;
        }
        pos += length;
    }
    if (!review.sound())
        review.chunks.clear();
    return review;
}

} // namespace vaultfile
