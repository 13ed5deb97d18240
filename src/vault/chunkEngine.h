// The parallel engine of vault files: chunks encrypted in groups on the
// lanes of the lane cipher, and decrypted side by side on the worker pool,
// either each at its place in the output or in pieces handed on in order.
// Works on open files and leaves opening, creating and putting files in
// place to its callers; memory holds a few segments per thread whatever the
// file size. Progress is reported once per chunk on the calling thread.
#pragma once

#include "base/progress.h"
#include "vault/chunkFormat.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

namespace crypto {
class TLaneCipher;
}
namespace platform {
class TByteSink;
class TRawFile;
} // namespace platform

namespace vaultfile {

// Takes count bytes for the output at offset; called from several threads at
// once for different ranges.
using TPlacedWrite = std::function<void(qint64 offset, const void* data, qint64 count)>;

// Encrypts the plain content of in into the chunks of a vault file, each
// with its length, written through write at its place. Raises
// "Stream-Lesefehler" when in became shorter than its size at the start, and
// the errors of write.
void encryptChunks(platform::TRawFile& in, const TPlacedWrite& write, const QByteArray& key,
                   const TProgress& progress);
// The same for the chunks first .. end - 1 of a plain content of total bytes
// in in (a vault file written in steps, a chunk once it is complete): each
// is written at its place in the whole vault file, as encryptChunks puts it.
void encryptChunkRange(platform::TRawFile& in, qint64 total, qint64 first, qint64 end,
                       const TPlacedWrite& write, const QByteArray& key, const TProgress& progress);
// encryptChunks for a plain content of one chunk (at most kChunkSize bytes),
// on this thread, with a cipher from makeOneChunkCipher under the key that
// is kept for many files (its key schedule is set up once).
std::unique_ptr<crypto::TLaneCipher> makeOneChunkCipher(const QByteArray& key);
void encryptOneChunk(platform::TRawFile& in, const TPlacedWrite& write,
                     crypto::TLaneCipher& cipher);
// The number of chunks of a plain content of total bytes (an empty one has
// one), and the size of its vault file.
qint64 chunkCountOf(qint64 total);
qint64 vaultSizeOf(qint64 total);

// Decrypts the chunks of in side by side, each written through write at its
// place in the plain content. written: the plain bytes of the chunks
// finished in order, also when an error is raised. Raises
// "Stream-Lesefehler" when a chunk's end no longer agrees with the table.
void decryptChunksPlaced(platform::TRawFile& in, const std::vector<TChunkPlace>& chunks,
                         const TPlacedWrite& write, const QByteArray& key,
                         const TProgress& progress, qint64& written);

// Decrypts the chunks of in in pieces side by side into buffers reused in
// turn, and writes them to out in order; memory holds a few pieces of
// 256 KiB per thread. Raises as decryptChunksPlaced does, and the errors of
// out.
void decryptChunksInOrder(platform::TRawFile& in, const std::vector<TChunkPlace>& chunks,
                          platform::TByteSink& out, const QByteArray& key,
                          const TProgress& progress);

// Which engine encryptChunks uses: lanes of the multi-buffer library or OpenSSL.
enum class Engine { Auto, OpenSsl };
void setEngineForTesting(Engine engine);
bool multiBufferInUse();

} // namespace vaultfile
