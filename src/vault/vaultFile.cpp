/*
 * Moves file content into and out of vault files through the chunk engine. Encryption writes
 * chunks into a TAtomicOutput that is committed at the end. Decryption first maps the chunk
 * places, noting a damaged end, then writes plain bytes at their offsets and trims the output to
 * what was written. rekeyFile decrypts each chunk and writes it either plain or encrypted again
 * under the new key, behind a 4-byte little-endian length. plainSize and checkFile only look at
 * the framing through shared reads, and turn failures into -1 or a TCheck value instead of
 * raising.
 */
#include "vault/vaultFile.h"

#include "base/error.h"
#include "crypto/securityUnit.h"
#include "persist/atomicFile.h"
#include "platform/byteSink.h"
#include "platform/rawFile.h"
#include "vault/chunkEngine.h"

#include <QDateTime>
#include <QDir>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <vector>

namespace vaultfile {

using platform::TRawFile;

namespace {

// Raises EAppError with the reason for the open failure, so it never returns null.
std::unique_ptr<TRawFile> openInput(const QString& path) {
    QString reason;
    auto file =
        TRawFile::open(path, TRawFile::Mode::ReadExisting, TRawFile::Permissions::Normal, &reason);
    if (!file)
        throw EAppError(apperror::cannotOpen(path, reason));
    return file;
}

// Vault files are replaced whole, never written in place: a look at their
// framing needs no lock and waits for nobody who holds one.
std::unique_ptr<TRawFile> openToLookAt(const QString& path) {
    // No reason is requested; a null result is what plainSize and checkFile treat as unreadable.
    return TRawFile::open(path, TRawFile::Mode::ReadShared, TRawFile::Permissions::Normal, nullptr);
}

std::unique_ptr<TRawFile> createOutput(const QString& path) {
    QString reason;
    // An existing file is truncated, and the output gets owner-only permissions; it is used for
    // decrypted and re-keyed outputs.
    auto file = TRawFile::open(path, TRawFile::Mode::CreateTruncate,
                               TRawFile::Permissions::OwnerOnly, &reason);
    if (!file)
        throw EAppError(apperror::cannotCreate(path, reason));
    return file;
}

// Decrypts in into out from its start; a damaged end is known before
// anything is written. After a failure out keeps the chunks before the damage.
void decryptChunks(TRawFile& in, TRawFile& out, const QByteArray& key, const TProgress& progress) {
    bool damaged = false;
    // chunkPlaces sets damaged instead of raising, so the intact chunks before the damage are
    // still decrypted.
    const std::vector<TChunkPlace> chunks = chunkPlaces(in, key, &damaged);
    qint64 written = 0;
    try {
        decryptChunksPlaced(
            in, chunks,
            [&out](qint64 at, const void* data, qint64 count) { out.writeAt(at, data, count); },
            key, progress, written);
    } catch (...) {
        // Keep only the chunks before the damage.
        try {
            // A failing truncate is swallowed so that the original exception is the one rethrown.
            out.truncate(written);
        } catch (...) {
        }
        throw;
    }
    // A file that held more before ends where its plain content does.
    out.truncate(written);
    // Damage is raised only after the good chunks are written and the file trimmed.
    if (damaged)
        throw EReadError();
}

// What the strict reader says of a damaged length or padding that
// reviewChunks found, in German: the first in chunk order.
QString damageText(const TChunkReview& review) {
    // Chunks are numbered from 1 in the text. Example: a bad length in chunk index 2 and bad
    // padding in index 5 report the length as chunk 3. A bad length with no bad padding (-1)
    // always reports the length; otherwise the padding message is used.
    const bool lengthFirst =
        review.framing == TChunkReview::Framing::BadLength &&
        (review.badPaddingChunk < 0 || review.badLengthChunk < review.badPaddingChunk);
    if (lengthFirst)
        return QStringLiteral("Abschnitt %1 hat die ungültige Länge %2.")
            .arg(review.badLengthChunk + 1)
            .arg(review.badLength);
    return QStringLiteral("Abschnitt %1 endet nicht mit gültigen Füllbytes.")
        .arg(review.badPaddingChunk + 1);
}

} // namespace

void encryptFile(const QString& plainPath, const QString& vaultPath, const QByteArray& key,
                 const TProgress& progress) {
    encryptFile(*openInput(plainPath), vaultPath, key, progress);
}

void encryptFile(TRawFile& in, const QString& vaultPath, const QByteArray& key,
                 const TProgress& progress) {
    TAtomicOutput out(vaultPath, TRawFile::Permissions::Normal);
    encryptInto(in, out, key, progress);
    // commit runs only after encryptInto returns, so a failure during encryption never reaches it.
    out.commit();
}

void encryptInto(TRawFile& in, TAtomicOutput& out, const QByteArray& key,
                 const TProgress& progress) {
    encryptChunks(
        in, [&out](qint64 at, const void* data, qint64 count) { out.writeAt(at, data, count); },
        key, progress);
}

void decryptFile(const QString& vaultPath, const QString& plainPath, const QByteArray& key,
                 const TProgress& progress) {
    // The vault file is opened before the output is created, so a missing vault file leaves
    // plainPath untouched.
    auto in = openInput(vaultPath);
    auto out = createOutput(plainPath);
    decryptChunks(*in, *out, key, progress);
}

void decryptFile(const QString& vaultPath, TRawFile& out, const QByteArray& key,
                 const TProgress& progress) {
    decryptChunks(*openInput(vaultPath), out, key, progress);
}

void decryptToSink(const QString& vaultPath, platform::TByteSink& out, const QByteArray& key,
                   const TProgress& progress) {
    auto in = openInput(vaultPath);
    // The check finds every damage it can before a byte goes out.
    const TChunkReview review = reviewChunks(*in, key);
    // A cut-off file raises EReadError, as a damaged end does in decryptChunks; any other framing
    // or padding fault raises a message naming the file and the first damaged chunk.
    if (review.framing == TChunkReview::Framing::CutOff)
        throw EReadError();
    if (!review.sound())
        throw EAppError(QStringLiteral("Datei %1 ist beschädigt: %2")
                            .arg(QDir::toNativeSeparators(vaultPath), damageText(review)));

    // A plain file behind the sink takes each chunk at its place, written by
    // the thread that decrypted it; other sinks take pieces in order.
    if (out.placedWrites()) {
        qint64 written = 0;
        decryptChunksPlaced(
            *in, review.chunks,
            [&out](qint64 at, const void* data, qint64 count) { out.writeAt(at, data, count); },
            key, progress, written);
        out.skip(written);
        return;
    }
    decryptChunksInOrder(*in, review.chunks, out, key, progress);
}

void rekeyFile(const QString& vaultPath, const QString& outputPath, const QByteArray& key,
               const QByteArray& newKey, const TProgress& progress, bool flushToDevice) {
    auto in = openInput(vaultPath);
    const qint64 total = in->size();
    auto out = createOutput(outputPath);
    bool damaged = false;
    const std::vector<TChunkPlace> chunks = chunkPlaces(*in, key, &damaged);
    qint64 outPos = 0;
    QByteArray cipher;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const TChunkPlace& c = chunks[k];
        // A negative chunk length is clamped to an empty read.
        cipher.resize(std::max<qint32>(c.length, 0));
        readExactly(*in, c.inPos, cipher.data(), cipher.size());
        const QByteArray plain = decryptBytes(cipher, key);
        if (newKey.isEmpty()) {
            out->writeAt(outPos, plain.constData(), plain.size());
            outPos += plain.size();
        } else {
            const QByteArray again = encryptBytes(plain, newKey);
            const qint32 le = qToLittleEndian(qint32(again.size()));
            out->writeAt(outPos, &le, 4);
            out->writeAt(outPos + 4, again.constData(), again.size());
            outPos += 4 + again.size();
        }
        // Progress counts k+1 chunks of kChunkSize against the vault file's size, capped so that
        // it never exceeds that size.
        progress.report(std::min(qint64(k + 1) * kChunkSize, total), total);
    }
    // As in decryptChunks, damage is raised only after the intact chunks have been written.
    if (damaged)
        throw EReadError();
    if (flushToDevice) {
        try {
            out->sync();
        } catch (const EAppError& e) {
            // A sync failure is reported as a failure to create outputPath, carrying the sync
            // error's text.
            throw EAppError(apperror::cannotCreate(outputPath, e.text()));
        }
    }
}

namespace {

qint64 plainSizeOf(const std::unique_ptr<TRawFile>& in, const QByteArray& key,
                   QDateTime* lastModified) {
    try {
        // A null file, a damaged framing or any exception yields -1; the modification time is set
        // before the framing is read.
        if (!in)
            return -1;
        if (lastModified) {
            std::int64_t size = 0, modifiedNs = 0;
            in->stamp(&size, &modifiedNs);
            *lastModified = QDateTime::fromMSecsSinceEpoch(modifiedNs / 1000000);
        }
        bool damaged = false;
        const std::vector<TChunkPlace> chunks = chunkPlaces(*in, key, &damaged);
        if (damaged)
            return -1;
        // The plain size is where the last chunk ends: its outPos plus its plain length, or 0 for
        // a file with no chunks.
        return chunks.empty() ? 0 : chunks.back().outPos + chunks.back().plain;
    } catch (...) {
        return -1;
    }
}

} // namespace

qint64 plainSize(const QString& vaultPath, const QByteArray& key, QDateTime* lastModified) {
    return plainSizeOf(openToLookAt(vaultPath), key, lastModified);
}

qint64 plainSize(const platform::TFolderHandle& folder, const QString& name, const QByteArray& key,
                 QDateTime* lastModified) {
    return plainSizeOf(TRawFile::openIn(folder, name, TRawFile::Mode::ReadShared, nullptr), key,
                       lastModified);
}

TCheck checkFile(const QString& vaultPath, const QByteArray& key) {
    const auto in = openToLookAt(vaultPath);
    // Only a null file or an EAppError from reviewChunks maps to Unreadable. Any framing other
    // than Whole, including CutOff, is BrokenFraming, and padding decides the result only when the
    // framing is whole.
    if (!in)
        return TCheck::Unreadable;
    TChunkReview review;
    try {
        review = reviewChunks(*in, key);
    } catch (const EAppError&) {
        return TCheck::Unreadable;
    }
    if (review.framing != TChunkReview::Framing::Whole)
        return TCheck::BrokenFraming;
    return review.badPaddingChunk < 0 ? TCheck::Sound : TCheck::BadPadding;
}

} // namespace vaultfile
