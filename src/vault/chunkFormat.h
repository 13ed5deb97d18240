// The chunk framing of vault files: the plain content cut into chunks of
// 10,485,760 bytes, each stored as a 4-byte little-endian length and the
// encryptBytes ciphertext of the chunk; no header. Where the chunks of a
// file lie and how much plain content each holds, found from the lengths and
// the last blocks alone, and the one check of a file's framing and padding
// that verify and the strict reader share.
#pragma once

#include "crypto/cipherContext.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace platform {
class TRawFile;
} // namespace platform

namespace vaultfile {

inline constexpr qint64 kChunkSize = 10485760;
// Ciphertext length of a full chunk, and its size in the vault file.
inline constexpr qint64 kFullCipher = kChunkSize + crypto::kBlockSize;
inline constexpr qint64 kFullVaultChunk = 4 + kFullCipher;
// The last bytes of a chunk are decrypted together so that the lenient
// padding rule of decryptBytes (which may cover up to 255 bytes) sees all it
// needs.
inline constexpr qint64 kTailBytes = 512;

// The ciphertext length of a chunk of `plain` bytes: whole blocks with 1 to
// 16 bytes of padding.
inline qint64 cipherLength(qint64 plain) {
    return (plain / crypto::kBlockSize + 1) * crypto::kBlockSize;
}

inline const std::uint8_t* keyBytes(const QByteArray& key) {
    return reinterpret_cast<const std::uint8_t*>(key.constData());
}

// Reads exactly count bytes at offset; "Stream-Lesefehler" otherwise.
void readExactly(platform::TRawFile& in, qint64 offset, void* data, qint64 count);

// How a chunk of `length` ciphertext bytes is taken apart: `lead` bytes of
// whole blocks streamed segment by segment, then a tail of `tailWhole` bytes
// of whole blocks and `rest` (0..15) bytes of a damaged partial block, which
// holds everything the padding rule can cover.
struct TChunkParts {
    explicit TChunkParts(qint64 length)
        : rest(length % crypto::kBlockSize),
          tailWhole(length - rest < kTailBytes ? length - rest : kTailBytes),
          lead(length - rest - tailWhole) {}
    qint64 rest, tailWhole, lead;
};

// Decrypts the last part of a chunk in place: `whole` bytes of whole blocks
// chained from `chain`, then `rest` (0..15) bytes of a damaged partial block,
// which are XORed with the AES encryption of the last chaining value.
// Returns the length left after removing the padding by the rule of
// decryptBytes.
qint64 decryptTail(const QByteArray& key, const std::uint8_t* chain, std::uint8_t* buf,
                   qint64 whole, qint64 rest);

// Where one chunk of a vault file lies and how much plain content it holds.
struct TChunkPlace {
    qint64 inPos;  // first ciphertext byte in the vault file
    qint32 length; // the stored length (0 and below: nothing to read)
    qint64 outPos; // first plain byte of the chunk in the plain content
    qint64 plain;  // plain bytes after unpadding
};

// The chunks of the open vault file in, read as decryptBytes reads them
// (any length, the lenient padding rule); damaged is set when the file ends
// inside a chunk's length or ciphertext (the table then holds the chunks
// before). Raises "Stream-Lesefehler" when the file cannot be read.
std::vector<TChunkPlace> chunkPlaces(platform::TRawFile& in, const QByteArray& key, bool* damaged);

// What the one check of a vault file's chunks finds. The framing is whole
// when the file is a sequence of chunks, each a length the writer makes (a
// whole number of blocks between one block and a full chunk; every chunk but
// the last full) followed by that many bytes. The padding is sound when every
// chunk's last block decrypts under the key to the 1 to 16 bytes of padding
// the writer puts there (16 in a full chunk).
struct TChunkReview {
    enum class Framing {
        Whole,
        CutOff,    // empty, or the file ends inside a chunk's length or ciphertext
        BadLength, // a chunk length that no writer makes
    };
    Framing framing = Framing::Whole;
    // BadLength: the chunk (counted from 0) and its stored length.
    qint64 badLengthChunk = -1;
    qint32 badLength = 0;
    // The first chunk (counted from 0) before any framing damage whose last
    // block does not unpad so; -1 when none (always without a key).
    qint64 badPaddingChunk = -1;
    // With whole framing and sound padding: every chunk with its plain size.
    std::vector<TChunkPlace> chunks;

    bool sound() const { return framing == Framing::Whole && badPaddingChunk < 0; }
};

// Checks the open vault file in: walks its chunk lengths up to the first
// framing damage and, with a key, decrypts the last block of each chunk.
// Reads a few bytes per chunk only. Raises "Stream-Lesefehler" when the file
// cannot be read.
TChunkReview reviewChunks(platform::TRawFile& in, const QByteArray& key);

} // namespace vaultfile
