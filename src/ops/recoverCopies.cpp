/*
 * Finds working copies that edit folders still hold for the vault at a given root, and writes them
 * back or throws them away. findRecoverableCopies sweeps each work folder and keeps only leftovers
 * whose recorded vault root matches. For each, it opens that vault with the password and walks the
 * recorded folder storage names to build a readable path. A copy whose stored file still decrypts
 * to exactly its bytes has nothing to recover, so its folder is removed. recoverCopy and
 * discardCopy then act on what the caller picked from the result.
 */
#include "ops/recoverCopies.h"

#include "base/error.h"
#include "base/progress.h"
#include "crypto/securityUnit.h"
#include "ops/writeBack.h"
#include "platform/byteSink.h"
#include "platform/paths.h"
#include "vault/vault.h"
#include "vault/vaultFile.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <vector>

namespace {

// Compares what is written to it with a plain file, byte for byte, without
// keeping anything; stops the decryption at the first difference.
class TComparingSink : public platform::TByteSink {
public:
    explicit TComparingSink(platform::TRawFile& file) : FFile(file) {}
    // Reads as many bytes from the same offset of the plain file and compares them. A short read
    // or any difference throws to stop the decryption. Example: chunks of 4 and 6 bytes leave the
    // offset at 10.
    void write(const void* data, std::int64_t count) override {
        std::vector<char> buffer(std::size_t(count > 0 ? count : 0));
        if (count > 0 && (FFile.readAt(FOffset, buffer.data(), count) != count ||
                          std::memcmp(buffer.data(), data, std::size_t(count)) != 0)) {
            FDiffers = true;
            throw EAppError(QStringLiteral("verschieden"));
        }
        FOffset += count;
    }
    bool differs() const { return FDiffers; }
    std::int64_t compared() const { return FOffset; }

private:
    platform::TRawFile& FFile;
    std::int64_t FOffset = 0;
    bool FDiffers = false;
};

// True when the plain content of the vault file at vaultPath under key is
// exactly the file at copyPath; false also when either cannot be read.
bool sameContent(const QString& vaultPath, const QByteArray& key, const QString& copyPath) {
    try {
        const auto copy = platform::openPlainFile(copyPath);
        if (!copy || !isExistingFile(vaultPath))
            return false;
        TComparingSink sink(*copy);
        vaultfile::decryptToSink(vaultPath, sink, key, TProgress{});
        // An equal prefix is not enough: a copy with bytes beyond the decrypted content has
        // compared() smaller than size(), so it counts as different.
        return !sink.differs() && sink.compared() == copy->size();
    } catch (const EAppError&) {
        return false;
    }
}

// Unifies separators and cleans the path, so two spellings of one root compare equal.
QString normalRoot(const QString& root) {
    return withDelimiter(QDir::cleanPath(QDir::fromNativeSeparators(root)));
}

} // namespace

QList<TRecoverableCopy> findRecoverableCopies(const QStringList& workFolders,
                                              const QString& vaultRoot, const QString& password) {
    QList<TRecoverableCopy> found;
    const QByteArray key = deriveKey(password);
    for (const QString& workFolder : workFolders) {
        for (const TLeftoverCopy& leftover : sweepEditFolders(workFolder)) {
            const TWorkOrigin& origin = leftover.origin;
            if (normalRoot(origin.vaultRoot) != normalRoot(vaultRoot))
                continue;
            const std::unique_ptr<TVault> opened =
                TVault::openAt(withDelimiter(origin.vaultRoot), password);
            TVault& vault = *opened;
            QString displayPath;
            for (const QString& storage : origin.folderStorageNames) {
                QString name;
                vault.displayNameOf(storage, name);
                // A folder whose name does not unseal shows its storage name instead.
                displayPath += (name.isEmpty() ? storage : name) + QLatin1Char('/');
                vault.enterFolder(storage);
                vault.loadLookup();
            }
            displayPath += origin.copyName;
            const qsizetype line = vault.lookup().indexOfStorage(origin.storageName);
            // With no line left for the storage name, the stored file is gone, and the copy is
            // still offered.
            if (line >= 0) {
                if (vault.lookup().displayNameAt(line, key).isEmpty())
                    continue; // another password's file
                if (sameContent(vault.currentFolderPath() + origin.storageName, key,
                                leftover.copyPath)) {
                    QDir(leftover.folder).removeRecursively();
                    continue;
                }
            }
            found.append({displayPath, leftover.copyPath, leftover});
        }
    }
    return found;
}

void recoverCopy(const TRecoverableCopy& copy, const QString& password, TUserInterface& ui) {
    // If the write-back raises, discardCopy is never reached, so the folder stays for another try.
    writeBackWorkingCopy(copy.copyPath, copy.leftover.origin, password, ui);
    discardCopy(copy);
}

void discardCopy(const TRecoverableCopy& copy) {
    QDir(copy.leftover.folder).removeRecursively();
}
