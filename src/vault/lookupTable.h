// The "lookup" table of one vault folder: one line per child, storage name,
// "=", sealed name, in the order the entries were added. The first "=" of a
// line separates; a line without "=" has an empty storage and sealed name.
// Lines are kept as read, so a save writes back exactly what was loaded plus
// the changes.
//
// Name searches answer with the first matching line, like a scan in table
// order would, but from indexes built once per load: display names are
// unsealed once per table and key, not once per search.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace platform {
class TRawFile;
}

class TLookupTable {
public:
    enum class LoadState {
        Missing,    // no file: an empty table
        Loaded,     // read in full
        Unreadable, // the file exists but could not be read: the table is empty
    };

    TLookupTable();
    ~TLookupTable();
    TLookupTable(const TLookupTable&) = delete;
    TLookupTable& operator=(const TLookupTable&) = delete;

    // Empties the table and reads path when it exists as a file. Never raises.
    // A table that neither the file nor this object changed since it was read
    // or written is kept as it is, unsealed names included.
    LoadState load(const QString& path);
    // Replaces the file at path atomically with the table. Raises EAppError
    // when the file could not be written, and refuses (raising) to replace a
    // file that exists but could not be read when it was loaded: entries
    // that were never read must not be lost.
    void save(const QString& path);
    LoadState loadState() const { return FState; }
    // Appends the line storage + "=" + sealed and stores it at path. When the
    // file is still exactly what this table last read or wrote, only the new
    // line is appended to it (a large import then costs one line per file,
    // not one table per file); otherwise the whole table is saved. Either way
    // the file ends as a full save would leave it. Raises like save().
    void appendAndSave(const QString& path, const QString& storage, const QString& sealed);

    void clear();
    qsizetype count() const { return FLines.size(); }
    bool isEmpty() const { return FLines.isEmpty(); }
    const QStringList& lines() const { return FLines; }
    QString storageNameAt(qsizetype i) const { return FEntries[std::size_t(i)].storage; }
    QString sealedNameAt(qsizetype i) const { return FEntries[std::size_t(i)].sealed; }

    // Appends the line storage + "=" + sealed.
    void append(const QString& storage, const QString& sealed);
    // Removes the first line with this storage name; false when there is none.
    bool removeStorage(const QString& storage);
    // Gives the first line with this storage name a new sealed name in place.
    bool renameStorage(const QString& storage, const QString& sealed);

    bool storageNameExists(const QString& storage) const;
    bool sealedNameExists(const QString& sealed) const;
    // Storage name of the first line with exactly this sealed name, or "".
    QString storageNameForSealed(const QString& sealed) const;
    // Storage name of the first line whose sealed name unseals under key to
    // exactly this display name, or "".
    QString storageNameOf(const QString& displayName, const QByteArray& key) const;
    // Sealed name of the first line with this storage name; "" when none.
    QString sealedNameOf(const QString& storage) const;
    // Index of the first line with this storage name, or -1.
    qsizetype indexOfStorage(const QString& storage) const;
    // The unsealed display name of line i under key ("" when it does not unseal).
    QString displayNameAt(qsizetype i, const QByteArray& key) const;

private:
    struct Entry {
        QString storage, sealed;
    };
    static Entry parse(const QString& line);
    void rebuildIndexes();
    void ensureUnsealed(const QByteArray& key) const;

    // What the file at FDiskPath looked like when this table last read or
    // wrote it, so that an append can tell whether the file is still in step.
    void rememberDisk(const QString& path) const;
    bool diskInStep(const QString& path) const;

    QStringList FLines;
    std::vector<Entry> FEntries;
    LoadState FState = LoadState::Missing;
    mutable QString FDiskPath;
    mutable qint64 FDiskSize = -1;
    mutable qint64 FDiskModifiedMs = 0;
    mutable bool FDirty = false; // changed in memory since the last read or write
    // The file lines are appended to, kept open from one appended line to the
    // next (an import appends one per file) until the table is read or saved.
    std::unique_ptr<platform::TRawFile> FAppender;
    QString FAppenderPath;
    QHash<QString, qsizetype> FFirstByStorage;
    QHash<QString, qsizetype> FFirstBySealed;

    // Built lazily per key.
    mutable QByteArray FUnsealKey;
    mutable bool FUnsealed = false;
    mutable std::vector<QString> FDisplay;
    mutable QHash<QString, qsizetype> FFirstByDisplay;
};

// True when no character of text lies outside "0".."9" (the empty text too).
bool isStorageName(const QString& text);
