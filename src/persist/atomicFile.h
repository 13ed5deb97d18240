// The one way the program puts a file in place, new or replacing: the bytes
// go to a file beside the target, every write is checked, the file is
// flushed to the device and only then renamed to the target. Until the
// rename the target is exactly what it was; a failure at any step removes
// the file beside it and leaves the target byte for byte.
#pragma once

#include "platform/rawFile.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// What the name of a file beside its target holds between the target's
// name and its 8 hex digits.
inline constexpr QLatin1String kAtomicTempMark(".tmp~");

// The output of a file that is written once, then put in place by commit().
//
// The file beside the target is named target + ".tmp~" + 8 hex digits and is
// held (locked) by its writer from its creation until after the rename, so
// that removeLeftoverTempFiles can tell a leftover of a crashed writer from
// a file being written.
//
// A target that exists when the output is made is replaced, keeping its
// permission bits, and the folder is flushed after the rename. A target that
// did not exist is never replaced: if an entry of that name appears
// meanwhile, commit fails and the newcomer stays (new storage names are
// claimed this way, as by an exclusive create).
//
// Raises EAppError "Datei "%s" kann nicht erstellt werden. %s" (target,
// reason) from the constructor, writeAt and commit; a full disk, a used-up
// quota and a file size limit have German reasons.
class TAtomicOutput {
public:
    // What the output knows of its target when it is made.
    enum class Target {
        AsFound, // looked at now: replaced when it exists, else claimed as new
        New,     // drawn by the caller as a free name: not looked at, claimed as new;
                 // where the file system allows, written as a file without a name
                 // that gets its first name at commit, so that a killed writer
                 // leaves nothing behind
    };
    TAtomicOutput(const QString& target, platform::TRawFile::Permissions permissions,
                  Target known = Target::AsFound);
    // Without commit: the file beside the target is removed.
    ~TAtomicOutput();
    TAtomicOutput(const TAtomicOutput&) = delete;
    TAtomicOutput& operator=(const TAtomicOutput&) = delete;

    // Writes all count bytes at offset. Safe to call from several threads
    // for different ranges.
    void writeAt(qint64 offset, const void* data, qint64 count);
    // For writers that go back over what they wrote (an archive rewriting its
    // directory): reads up to count bytes at offset, returning the number
    // read; cuts the file to length. truncate raises as writeAt does.
    qint64 readAt(qint64 offset, void* data, qint64 count);
    void truncate(qint64 length);
    // Flushes the file, renames it to the target, flushes the folder after a
    // replacement. Called once; afterwards nothing is removed.
    void commit();

    // The same in steps, for many outputs flushed together: startWriteOut()
    // once the content is written, flushAll() once all are written, then
    // commitFlushed() of each, which renames without flushing anything; the
    // caller flushes the folder once for all of them (platform::syncFolder).
    // Raise as commit() does.
    void startWriteOut();
    // Large writes start going out to the device as they are written
    // (TRawFile::startWriteOutAsWritten); for a large file written whole.
    void startWriteOutAsWritten();
    static void flushAll(const std::vector<TAtomicOutput*>& outputs);
    void commitFlushed();
    // Gives the output another target before commit, in place of a name
    // that was taken meanwhile: the new one is a name drawn as free, and the
    // output never replaces what may take it before the commit either.
    void retarget(const QString& target);

    // A second open of the file being written, for reading it also after
    // the commit or the removal; nullptr where there is none.
    std::unique_ptr<platform::TRawFile> reopenForReading() const {
        return FFile->reopenForReading();
    }

    const QString& target() const { return FTarget; }
    bool targetExisted() const { return FTargetExisted; }

private:
    void flush();

    QString FTarget;
    Target FKnown;
    bool FTargetExisted = false;
    std::unique_ptr<platform::TRawFile> FFile;
};

// Puts bytes in place at path as TAtomicOutput does. Raises EAppError
// "Datei "%s" kann nicht erstellt werden. %s"; path is then unchanged.
void saveFileAtomically(const QString& path, const QByteArray& bytes,
                        platform::TRawFile::Permissions permissions);

// True for a name that TAtomicOutput gives the file beside its target.
bool isAtomicTempName(const QString& fileName);

// Removes the files beside targets that writers in folder left behind when
// they were killed or crashed: only names isAtomicTempName accepts, only
// regular files, only those that no writer holds. Never raises.
void removeLeftoverTempFiles(const QString& folder);
