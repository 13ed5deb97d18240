// Vault files: the plain content cut into chunks of 10,485,760 bytes, each
// stored as a 4-byte little-endian length and the encryptBytes ciphertext
// of the chunk. No header. The operations work file to file with memory
// bounded by a few segments whatever the size, report progress once per
// chunk through the user interface and then let it process its events.
//
// Errors reach the caller as EAppError:
//   input cannot be opened  -> "Datei %s kann nicht geöffnet werden. %s" (no output created)
//   output cannot be created -> "Datei "%s" kann nicht erstellt werden. %s"
//   cut-off input            -> "Stream-Lesefehler"
#pragma once

#include "base/progress.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {
class TRawFile;
}

namespace vaultfile {

inline constexpr qint64 kChunkSize = 10485760;

// Writes the vault file of plainPath under key through TAtomicOutput
// (atomicFile.h): written beside vaultPath, flushed, then renamed to it, so
// that vaultPath only ever holds a complete vault file. On any failure an
// existing file at vaultPath stays intact and the partial file is removed;
// a vaultPath that did not exist is never put over an entry that appeared
// there meanwhile.
void encryptFile(const QString& plainPath, const QString& vaultPath, const QByteArray& key,
                 const TProgress& progress);
// The same for a plain file the caller has opened already.
void encryptFile(platform::TRawFile& plain, const QString& vaultPath, const QByteArray& key,
                 const TProgress& progress);

// Writes the plain content of a vault file made under key. Plain outputs are
// created readable by the owner only. After a failure the output keeps the
// plain content of the chunks before the damage.
void decryptFile(const QString& vaultPath, const QString& plainPath, const QByteArray& key,
                 const TProgress& progress);

// Decrypts each chunk under key; with a non-empty newKey writes it again as a
// vault file chunk under newKey, with an empty newKey writes the plain bytes.
void rekeyFile(const QString& vaultPath, const QString& outputPath, const QByteArray& key,
               const QByteArray& newKey, const TProgress& progress);

// The plain size of a vault file, from its chunk lengths and the padding of
// each chunk's last block, without decrypting the rest. -1 when the chunk
// framing is broken or vaultPath is no regular file (a pipe is never waited
// on).
qint64 plainSize(const QString& vaultPath, const QByteArray& key);

// Which engine encryptFile uses: lanes of the multi-buffer library or OpenSSL.
enum class Engine { Auto, OpenSsl };
void setEngineForTesting(Engine engine);
bool multiBufferInUse();

} // namespace vaultfile
