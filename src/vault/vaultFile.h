// Vault files, file to file: encrypting a plain file into a vault file,
// decrypting it back (leniently into a file, strictly to a sink), rekeying,
// its plain size and its check. The chunk framing is in chunkFormat.h, the
// parallel engine in chunkEngine.h. Memory stays bounded by a few segments
// whatever the size; progress is reported once per chunk through the user
// interface, which then processes its events.
//
// Errors reach the caller as EAppError:
//   input cannot be opened  -> "Datei %s kann nicht geöffnet werden. %s" (no output created)
//   output cannot be created -> "Datei "%s" kann nicht erstellt werden. %s"
//   cut-off input            -> "Stream-Lesefehler"
#pragma once

#include "base/progress.h"
#include "vault/chunkFormat.h"

#include <QByteArray>
#include <QString>

class QDateTime;
class TAtomicOutput;

namespace platform {
class TByteSink;
class TFolderHandle;
class TRawFile;
} // namespace platform

namespace vaultfile {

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
// Writes the vault file of plain into out and leaves putting it in place to
// the caller (TAtomicOutput::commit, or the steps of a batch). Raises as
// encryptFile does; out is then to be dropped.
void encryptInto(platform::TRawFile& plain, TAtomicOutput& out, const QByteArray& key,
                 const TProgress& progress);

// Writes the plain content of a vault file made under key. Plain outputs are
// created readable by the owner only. After a failure the output keeps the
// plain content of the chunks before the damage.
void decryptFile(const QString& vaultPath, const QString& plainPath, const QByteArray& key,
                 const TProgress& progress);
// The same into a file the caller has opened already (a working copy): it is
// written from its start and ends with the plain content; it is never
// reopened by name.
void decryptFile(const QString& vaultPath, platform::TRawFile& plain, const QByteArray& key,
                 const TProgress& progress);

// Writes the plain content of a vault file made under key to out, in order,
// for a reader that takes it as it comes (standard output). Unlike
// decryptFile it reads strictly, and the whole file is checked from its chunk
// lengths and the last blocks of its chunks (reviewChunks) before the first
// byte goes out: an empty file or one that ends inside a chunk raises
// "Stream-Lesefehler", a chunk length the writer never makes or a last block
// without the padding the writer puts there raises "Datei %s ist
// beschädigt: %s", and nothing is written then. A failure
// after that (a read or write error, a file changed meanwhile) raises its
// error and leaves out with what was written so far. Chunks are decrypted
// side by side (chunkEngine.h).
void decryptToSink(const QString& vaultPath, platform::TByteSink& out, const QByteArray& key,
                   const TProgress& progress);

// Decrypts each chunk under key; with a non-empty newKey writes it again as a
// vault file chunk under newKey, with an empty newKey writes the plain bytes.
// With flushToDevice the output is on the device before the call returns.
void rekeyFile(const QString& vaultPath, const QString& outputPath, const QByteArray& key,
               const QByteArray& newKey, const TProgress& progress, bool flushToDevice = false);

// The plain size of a vault file, from its chunk lengths and the padding of
// each chunk's last block, without decrypting the rest. -1 when the chunk
// framing is broken or vaultPath is no regular file (a pipe is never waited
// on). lastModified, when given, takes the file's last-write time from the
// same open (left alone when it cannot be opened). A file held by another
// open is read all the same: vault files are replaced whole.
qint64 plainSize(const QString& vaultPath, const QByteArray& key,
                 QDateTime* lastModified = nullptr);
// The same for the vault file name directly inside folder, opened without
// looking up the folder's path again (a listing of many files).
qint64 plainSize(const platform::TFolderHandle& folder, const QString& name, const QByteArray& key,
                 QDateTime* lastModified = nullptr);

// What a look at a vault file's structure finds, without decrypting it.
enum class TCheck {
    Sound,         // chunk framing whole; under key, every chunk's last block unpads
    BrokenFraming, // empty, cut inside a chunk, or chunk lengths no writer makes
    BadPadding,    // framing whole, but a chunk's last block does not unpad under key
    Unreadable,    // the file cannot be opened or read
};
// The check of reviewChunks: the chunk lengths of the vault file and, with a
// key, the padding of each chunk's last block. Reads a few bytes per chunk
// only, a small file in one read. Without a key only the framing is checked.
// Like plainSize it reads a file that another open holds.
TCheck checkFile(const QString& vaultPath, const QByteArray& key);

} // namespace vaultfile
