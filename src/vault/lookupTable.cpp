#include "vault/lookupTable.h"

#include "base/error.h"
#include "crypto/nameUnsealer.h"
#include "crypto/securityUnit.h"
#include "persist/atomicFile.h"
#include "persist/textFile.h"
#include "platform/cpuCount.h"
#include "platform/fileLock.h"
#include "platform/paths.h"
#include "vault/passwordChangeLock.h"
#include "vault/vaultLayout.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace {

using vaultlayout::kLockSuffix;
using vaultlayout::kTableName;
// Holders keep the lock for one table write; waiting longer means a copy of
// the program hangs.
constexpr int kLockWaitMs = 30000;
// Folders whose tables have this many lines (together) are swept of
// leftovers on a thread of their own.
constexpr qsizetype kSweepAsideLines = 256;
// Tables from this size on are unsealed on several threads.
constexpr qsizetype kParallelUnsealLines = 2048;
// Searches answered by a scan of the entries before the indexes are built:
// a scan of a large table costs a fraction of building them.
constexpr int kScansBeforeIndexes = 8;

// A directory entry named path that is not a folder: a file, or a link whose
// target cannot be reached (an unmounted drive, a loop), which counts as a
// table that exists but cannot be read.
bool tableFileExists(const QFileInfo& info) {
    return info.isSymLink() ? !info.isDir() : info.exists() && !info.isDir();
}

std::unique_ptr<platform::TFileLock> lockTable(const QString& tablePath) {
    QString reason;
    auto lock = platform::TFileLock::acquire(tablePath + kLockSuffix, kLockWaitMs, &reason);
    if (!lock)
        throw EAppError(apperror::cannotCreate(tablePath, reason));
    return lock;
}

bool isAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The number a ten-digit storage name makes, which tells it from every
// other one; kNoStorageKey for any other name.
constexpr quint64 kNoStorageKey = ~quint64(0);
quint64 storageKey(QStringView name) {
    if (name.size() != 10)
        return kNoStorageKey;
    quint64 key = 0;
    for (const QChar c : name) {
        if (c < u'0' || c > u'9')
            return kNoStorageKey;
        key = key * 10 + (c.unicode() - u'0');
    }
    return key;
}

} // namespace

bool TLookupTable::split(QStringView line, QStringView* storage, QStringView* sealed) {
    // Nearly every line: ten digits and "=", the first one as no digit is one.
    constexpr qsizetype kDigits = 10;
    if (line.size() > kDigits && line[kDigits] == u'=' &&
        isTenDigitStorageName(line.first(kDigits))) {
        *storage = line.first(kDigits);
        *sealed = line.sliced(kDigits + 1);
        return true;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    *storage = line.first(eq);
    *sealed = line.sliced(eq + 1);
    return isTenDigitStorageName(*storage);
}

QStringView TLookupTable::keepLine(QString text) {
    // A QString keeps its characters where they are when it is moved, so the
    // views stay valid when FAdded grows.
    FHeldChars += text.size();
    FAdded.push_back(std::move(text));
    return FAdded.back();
}

void TLookupTable::dropLineText(qsizetype size) {
    FDroppedChars += size;
    // A table changed line by line for a long time (a mounted vault) keeps
    // at most about twice its lines' text.
    constexpr qsizetype kSmallestWaste = 64 * 1024;
    if (FDroppedChars >= kSmallestWaste && 2 * FDroppedChars >= FHeldChars)
        compactText();
}

void TLookupTable::compactText() {
    qsizetype size = 0;
    for (const QStringView line : FLines)
        size += line.size();
    QString text;
    text.reserve(size);
    for (const QStringView line : FLines)
        text += line;
    // The old texts go only once every view points into the new one.
    const QString oldText = std::exchange(FText, std::move(text));
    const std::vector<QString> oldAdded = std::exchange(FAdded, {});
    const QStringView all(FText);
    qsizetype at = 0;
    for (QStringView& line : FLines) {
        line = all.sliced(at, line.size());
        at += line.size();
    }
    for (Entry& entry : FEntries) {
        const QStringView line = FLines[std::size_t(entry.line)];
        entry.storage = line.first(entry.storage.size());
        entry.sealed = line.last(entry.sealed.size());
    }
    // The sealed-name index is keyed by views into the old texts.
    if (FIndexed)
        buildIndexes();
    FHeldChars = size;
    FDroppedChars = 0;
}

QStringList TLookupTable::lines() const {
    QStringList out;
    out.reserve(lineCount());
    for (const QStringView line : FLines)
        out.append(line.toString());
    return out;
}

TLookupTable::TLookupTable() = default;
TLookupTable::~TLookupTable() = default;

void TLookupTable::dropContent() {
    // The views go before what they point into.
    dropIndexes();
    FEntries.clear();
    FLines.clear();
    FAdded.clear();
    FText.clear();
    FHeldChars = 0;
    FDroppedChars = 0;
}

void TLookupTable::clear() {
    FDirty = true;
    dropContent();
}

TLookupTable::LoadState TLookupTable::load(const QString& path) {
    // Unchanged on disk and in memory since the last read or write: the table
    // (with its unsealed names) is already what reading would give.
    if (!FDirty && diskInStep(path))
        return FState;
    readFromDisk(path);
    return FState;
}

void TLookupTable::readFromDisk(const QString& path) {
    dropContent();
    FDirty = false;
    // Taken before reading: a change while reading shows as a new stamp later.
    const platform::TFileStamp stamp = platform::fileStamp(path);
    if (!tableFileExists(QFileInfo(path))) {
        FState = LoadState::Missing;
    } else {
        try {
            FText = loadText(path);
            FHeldChars = FText.size();
            FLines = splitTextLines(FText);
            FState = LoadState::Loaded;
        } catch (...) {
            FLines.clear();
            FText.clear();
            FState = LoadState::Unreadable;
        }
    }
    rememberDisk(path, stamp);
    rebuildEntries();
}

void TLookupTable::rebuildEntries() {
    FEntries.clear();
    FEntries.reserve(FLines.size());
    QStringView storage, sealed;
    for (std::size_t i = 0; i < FLines.size(); ++i)
        if (split(FLines[i], &storage, &sealed))
            FEntries.push_back({storage, sealed, qsizetype(i)});
    dropIndexes();
}

void TLookupTable::refuseIfUnread(const QString& path) const {
    if (FState == LoadState::Unreadable && tableFileExists(QFileInfo(path)))
        throw EAppError(QStringLiteral("Die Tabelle %1 konnte nicht gelesen werden und wird "
                                       "deshalb nicht überschrieben.")
                            .arg(QDir::toNativeSeparators(path)));
}

void TLookupTable::rememberDisk(const QString& path, const platform::TFileStamp& stamp) {
    FDiskPath = path;
    FDiskStamp = stamp;
}

bool TLookupTable::diskInStep(const QString& path) const {
    return path == FDiskPath && FState != LoadState::Unreadable &&
           platform::fileStamp(path) == FDiskStamp;
}

void TLookupTable::refreshUnderLock(const QString& path) {
    // Changes made outside a transaction never reach the file.
    if (FDirty || !diskInStep(path))
        readFromDisk(path);
    refuseIfUnread(path);
}

void TLookupTable::writeWholeLocked(const QString& path) {
    refuseIfUnread(path);
    // Written a slice of lines at a time: a large table is never held whole
    // a second time, as bytes.
    constexpr std::size_t kLinesPerWrite = 1024;
    TAtomicOutput out(path, platform::TRawFile::Permissions::Normal);
    const std::span<const QStringView> lines(FLines);
    qint64 written = 0;
    for (std::size_t from = 0; from < lines.size(); from += kLinesPerWrite) {
        const QByteArray bytes =
            lineViewsToText(lines.subspan(from, std::min(kLinesPerWrite, lines.size() - from)));
        out.writeAt(written, bytes.constData(), bytes.size());
        written += bytes.size();
    }
    out.commit();
    rememberDisk(path, platform::fileStamp(path));
    FState = LoadState::Loaded;
    FDirty = false;
}

bool TLookupTable::createWithLinesLocked(const QString& path) {
    using platform::TRawFile;
    // No file yet: the lines are its first ones, written as a whole write
    // would write them, without the flush and rename of a replacement; the
    // caller's flush of the folder takes them to the device, as it takes
    // lines appended to a table that exists.
    QString reason;
    auto file =
        TRawFile::open(path, TRawFile::Mode::CreateNew, TRawFile::Permissions::Normal, &reason);
    if (!file)
        return false; // made meanwhile, or a link: written whole
    const QByteArray bytes = lineViewsToText(FLines);
    try {
        file->append(bytes.constData(), bytes.size());
    } catch (const EAppError& e) {
        file->discard(); // no table rather than part of one
        throw EAppError(apperror::cannotCreate(path, e.text()));
    }
    file.reset();
    rememberDisk(path, platform::fileStamp(path));
    FState = LoadState::Loaded;
    FDirty = false;
    return true;
}

void TLookupTable::appendLastLineLocked(const QString& path, qsizetype count) {
    using platform::TRawFile;
    const qsizetype first = lineCount() - count;
    QString reason;
    // A link, a name that is not plain ASCII: written whole.
    const bool ascii = std::all_of(FLines.begin() + first, FLines.end(), isAscii);
    std::unique_ptr<TRawFile> file;
    if (ascii && platform::fileStamp(path).exists)
        file = TRawFile::open(path, TRawFile::Mode::AppendExisting, TRawFile::Permissions::Normal,
                              &reason);
    else if (ascii && first == 0 && createWithLinesLocked(path))
        return;
    if (!file) {
        writeWholeLocked(path);
        return;
    }
    const qint64 size = file->size();
    char head[2] = {};
    if (size >= 2 && file->readAt(0, head, 2) == 2 &&
        ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'))) {
        // UTF-16: an 8-bit line cannot be added to it.
        file.reset();
        writeWholeLocked(path);
        return;
    }
    QByteArray bytes;
    char last = '\n';
    if (size > 0 && file->readAt(size - 1, &last, 1) == 1 && last != '\n' && last != '\r')
        bytes = "\r\n"; // else the new line would be glued to the last one
    // ASCII: the same bytes in any code page.
    bytes += lineViewsToText(std::span(FLines).subspan(std::size_t(first)));
    try {
        file->append(bytes.constData(), bytes.size());
    } catch (const EAppError& e) {
        // Whatever part reached the file goes again.
        try {
            file->truncate(size);
        } catch (const EAppError&) {
        }
        throw EAppError(apperror::cannotCreate(path, e.text()));
    }
    file.reset();
    rememberDisk(path, platform::fileStamp(path));
    FDirty = false;
}

bool TLookupTable::firstSweepOf(const QString& folderPath) {
    if (FSweptFolders.contains(folderPath))
        return false;
    FSweptFolders.insert(folderPath);
    return true;
}

TLookupTable::TTransaction::TTransaction(std::vector<TPart> parts, const QString& vaultRoot,
                                         Leftovers leftovers)
    : FParts(std::move(parts)) {
    FPass = TVaultWriterPass::take(vaultRoot);
    QStringList folders;
    for (const TPart& part : FParts)
        if (!folders.contains(part.folderPath))
            folders << part.folderPath;
    folders.sort();
    for (const QString& folder : folders)
        FLocks.push_back(lockTable(folder + kTableName));
    QStringList sweep;
    qsizetype lines = 0; // of the tables of the folders swept: their size
    for (const TPart& part : FParts) {
        part.table->refreshUnderLock(part.folderPath + kTableName);
        if (leftovers == Leftovers::Swept && part.table->firstSweepOf(part.folderPath)) {
            sweep << part.folderPath;
            lines += part.table->lineCount();
        }
    }
    // Under the locks. A writer keeps its file locked from its creation on,
    // so none in use, ours included, is taken away.
    const auto sweepFolders = [sweep] {
        try {
            for (const QString& folder : sweep)
                removeLeftoverTempFiles(folder);
        } catch (...) {
            // What is left stays for the next sweep.
        }
    };
    // Reading a large folder takes a while: done beside the caller's work.
    // A small one is read at once (a thread would cost more).
    if (lines >= kSweepAsideLines)
        FSweep = std::jthread(sweepFolders);
    else if (!sweep.isEmpty())
        sweepFolders();
}

TLookupTable::TTransaction::~TTransaction() = default;

const TLookupTable::TTransaction::TPart&
TLookupTable::TTransaction::partOf(const TLookupTable& table) const {
    for (const TPart& part : FParts)
        if (part.table == &table)
            return part;
    throw EAppError(QStringLiteral("Die Tabelle gehört nicht zu diesem Vorgang."));
}

void TLookupTable::TTransaction::write(TLookupTable& table) {
    const TPart& part = partOf(table);
    if (table.FDirty)
        table.writeWholeLocked(part.folderPath + kTableName);
}

QString TLookupTable::addEntry(const QString& folderPath, const QString& sealed,
                               const std::function<QString()>& randomName, EntryKind kind,
                               const QString& vaultRoot) {
    const QString path = folderPath + kTableName;
    const TTransaction transaction({{this, folderPath}}, vaultRoot);
    if (kind == EntryKind::Folder)
        for (const Entry& e : FEntries)
            if (e.sealed == sealed && QFileInfo(folderPath + e.storage.toString()).isDir())
                return {};

    const QString storage = freeStorageName(folderPath, randomName);
    // In step with the file: only the new line needs to reach it.
    append(storage, sealed);
    try {
        appendLastLineLocked(path);
    } catch (...) {
        FLines.pop_back();
        rebuildEntries();
        FDirty = false;
        throw;
    }
    if (kind == EntryKind::Folder)
        QDir().mkpath(folderPath + storage); // before anyone else can look for it
    return storage;
}

QString TLookupTable::freeStorageName(const QString& folderPath,
                                      const std::function<QString()>& randomName) const {
    for (int draws = 0; draws < 1000000; ++draws) {
        const QString storage = randomName();
        if (isTenDigitStorageName(storage) && !storageNameExists(storage) &&
            !entryExists(folderPath + storage))
            return storage;
    }
    throw EAppError(
        apperror::cannotCreate(folderPath + kTableName, QStringLiteral("Kein freier Name.")));
}

void TLookupTable::appendEntries(const QString& folderPath,
                                 std::vector<std::pair<QString, QString>>& entries,
                                 const std::function<QString(const QString&)>& claimAgain,
                                 const QString& vaultRoot,
                                 const std::function<bool(std::size_t)>& nameTaken) {
    if (entries.empty())
        return;
    const QString path = folderPath + kTableName;
    const TTransaction transaction({{this, folderPath}}, vaultRoot);
    if (nameTaken)
        for (std::size_t k = 0; k < entries.size(); ++k)
            if (sealedNameExists(entries[k].second) && nameTaken(k))
                entries[k].first.clear();
    qsizetype added = 0;
    for (auto& [storage, sealed] : entries)
        while (!storage.isEmpty() && storageNameExists(storage))
            storage = claimAgain(storage);
    // In step with the file: only the new lines need to reach it. The
    // lines and indexes grow as appends make them grow: a reserve of the
    // exact new size would copy the whole table at every batch of a folder
    // that is filled batch by batch.
    for (const auto& [storage, sealed] : entries)
        if (!storage.isEmpty()) {
            append(storage, sealed);
            ++added;
        }
    if (added == 0)
        return;
    try {
        appendLastLineLocked(path, added);
    } catch (...) {
        FLines.resize(FLines.size() - std::size_t(added));
        rebuildEntries();
        FDirty = false;
        throw;
    }
}

void TLookupTable::update(const QString& folderPath,
                          const std::function<void(TLookupTable&)>& change,
                          const QString& vaultRoot, Leftovers leftovers) {
    TTransaction transaction({{this, folderPath}}, vaultRoot, leftovers);
    change(*this);
    transaction.write(*this);
}

bool TLookupTable::removeEntry(const QString& folderPath, const QString& storage,
                               const QString& vaultRoot) {
    bool removed = false;
    update(
        folderPath, [&](TLookupTable& t) { removed = t.removeStorage(storage); }, vaultRoot,
        Leftovers::Kept);
    return removed;
}

void TLookupTable::dropIndexes() {
    FIndexed = false;
    FScans = 0;
    FFirstByStorage.clear();
    FFirstBySealed.clear();
    FUnsealed = false;
    FDisplay.clear();
    FFirstByDisplay.clear();
}

void TLookupTable::buildIndexes() const {
    FFirstByStorage.clear();
    FFirstBySealed.clear();
    FFirstByStorage.reserve(qsizetype(FEntries.size()));
    FFirstBySealed.reserve(qsizetype(FEntries.size()));
    // Backwards, so that the first entry of a name is the one that stays.
    for (qsizetype i = qsizetype(FEntries.size()) - 1; i >= 0; --i) {
        FFirstByStorage.insert(storageKey(FEntries[std::size_t(i)].storage), i);
        FFirstBySealed.insert(FEntries[std::size_t(i)].sealed, i);
    }
    FIndexed = true;
}

void TLookupTable::prepareSharedSearches() const {
    if (!FIndexed)
        buildIndexes();
}

bool TLookupTable::searchByIndex() const {
    if (!FIndexed && ++FScans > kScansBeforeIndexes)
        buildIndexes();
    return FIndexed;
}

qsizetype TLookupTable::firstWithStorage(const QString& name) const {
    if (searchByIndex())
        return FFirstByStorage.value(storageKey(name), -1);
    // Every entry's storage name has ten units: only a name of ten can
    // match, compared in place rather than by a call per entry.
    constexpr qsizetype kUnits = 10;
    if (name.size() != kUnits)
        return -1;
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        if (std::memcmp(FEntries[i].storage.utf16(), name.utf16(), kUnits * sizeof(char16_t)) == 0)
            return qsizetype(i);
    return -1;
}

qsizetype TLookupTable::firstWithSealed(const QString& name) const {
    if (searchByIndex())
        return FFirstBySealed.value(name, -1);
    return nextWithSealed(name, 0);
}

void TLookupTable::append(const QString& storage, const QString& sealed) {
    FDirty = true;
    const QStringView line = keepLine(storage + QLatin1Char('=') + sealed);
    FLines.push_back(line);
    if (!isTenDigitStorageName(storage))
        return; // kept as a line, never an entry
    const qsizetype i = qsizetype(FEntries.size());
    const Entry& entry = FEntries.emplace_back(
        Entry{line.first(storage.size()), line.sliced(storage.size() + 1), lineCount() - 1});
    if (FIndexed) {
        if (const quint64 key = storageKey(entry.storage); !FFirstByStorage.contains(key))
            FFirstByStorage.insert(key, i);
        if (!FFirstBySealed.contains(entry.sealed))
            FFirstBySealed.insert(entry.sealed, i);
    }
    // Its display name is unsealed when a name is next asked for.
}

bool TLookupTable::removeStorage(const QString& storage) {
    const qsizetype i = firstWithStorage(storage);
    if (i < 0)
        return false;
    FDirty = true;
    const qsizetype line = FEntries[std::size_t(i)].line;
    const qsizetype dropped = FLines[std::size_t(line)].size();
    FLines.erase(FLines.begin() + line);
    // The entries after it move up one line; the others stay as they are.
    FEntries.erase(FEntries.begin() + i);
    for (std::size_t j = std::size_t(i); j < FEntries.size(); ++j)
        --FEntries[j].line;
    dropIndexes();
    dropLineText(dropped);
    return true;
}

bool TLookupTable::renameStorage(const QString& storage, const QString& sealed) {
    const qsizetype i = firstWithStorage(storage);
    if (i < 0)
        return false;
    Entry& entry = FEntries[std::size_t(i)];
    FDirty = true;
    const QStringView line = keepLine(storage + QLatin1Char('=') + sealed);
    const qsizetype dropped = FLines[std::size_t(entry.line)].size();
    FLines[std::size_t(entry.line)] = line;
    entry.storage = line.first(storage.size());
    entry.sealed = line.sliced(storage.size() + 1);
    dropIndexes();
    dropLineText(dropped);
    return true;
}

bool TLookupTable::moveStorage(const QString& from, const QString& to) {
    const qsizetype i = firstWithStorage(from);
    if (i < 0)
        return false;
    FDirty = true;
    const qsizetype line = FEntries[std::size_t(i)].line;
    const qsizetype dropped = FLines[std::size_t(line)].size();
    FLines[std::size_t(line)] =
        keepLine(to + QLatin1Char('=') + FEntries[std::size_t(i)].sealed.toString());
    rebuildEntries(); // to may be no entry's name
    dropLineText(dropped);
    return true;
}

void TLookupTable::swapContent(TLookupTable& other) {
    using std::swap;
    swap(FText, other.FText);
    swap(FAdded, other.FAdded);
    swap(FHeldChars, other.FHeldChars);
    swap(FDroppedChars, other.FDroppedChars);
    swap(FLines, other.FLines);
    swap(FEntries, other.FEntries);
    swap(FState, other.FState);
    swap(FDiskPath, other.FDiskPath);
    swap(FDiskStamp, other.FDiskStamp);
    swap(FDirty, other.FDirty);
    swap(FIndexed, other.FIndexed);
    swap(FScans, other.FScans);
    swap(FFirstByStorage, other.FFirstByStorage);
    swap(FFirstBySealed, other.FFirstBySealed);
    swap(FUnsealKey, other.FUnsealKey);
    swap(FUnsealed, other.FUnsealed);
    swap(FDisplay, other.FDisplay);
    swap(FFirstByDisplay, other.FFirstByDisplay);
}

qsizetype TLookupTable::nextWithSealed(const QString& sealed, qsizetype from) const {
    // Sealed names mostly share their length: the first unit is looked at
    // before the names are compared.
    const char16_t first = sealed.isEmpty() ? u'\0' : sealed.front().unicode();
    for (std::size_t i = std::size_t(std::max<qsizetype>(from, 0)); i < FEntries.size(); ++i) {
        const QStringView name = FEntries[i].sealed;
        if (name.size() == sealed.size() && (name.isEmpty() || name.front() == first) &&
            name == sealed)
            return qsizetype(i);
    }
    return -1;
}

bool TLookupTable::storageNameExists(const QString& storage) const {
    return firstWithStorage(storage) >= 0;
}

bool TLookupTable::sealedNameExists(const QString& sealed) const {
    return firstWithSealed(sealed) >= 0;
}

QString TLookupTable::storageNameForSealed(const QString& sealed) const {
    const qsizetype i = firstWithSealed(sealed);
    return i < 0 ? QString() : FEntries[std::size_t(i)].storage.toString();
}

qsizetype TLookupTable::indexOfStorage(const QString& storage) const {
    return firstWithStorage(storage);
}

QString TLookupTable::sealedNameOf(const QString& storage) const {
    const qsizetype i = firstWithStorage(storage);
    return i < 0 ? QString() : FEntries[std::size_t(i)].sealed.toString();
}

void TLookupTable::ensureUnsealed(const QByteArray& key) const {
    if (FUnsealed && FUnsealKey == key) {
        // Entries appended since: unseal just those.
        if (FDisplay.size() < FEntries.size()) {
            crypto::TNameUnsealer unsealer(key);
            for (std::size_t i = FDisplay.size(); i < FEntries.size(); ++i) {
                FDisplay.push_back(unsealer.unseal(FEntries[i].sealed.toString()));
                if (!FFirstByDisplay.contains(FDisplay.back()))
                    FFirstByDisplay.insert(FDisplay.back(), qsizetype(i));
            }
        }
        return;
    }
    FUnsealKey = key;
    const qsizetype n = qsizetype(FEntries.size());
    FDisplay.assign(FEntries.size(), QString());
    // Large tables are unsealed on several threads, each part with its own
    // cipher; at least two parts, so that every machine runs the same path.
    const auto unsealRange = [this, &key](qsizetype from, qsizetype to) {
        crypto::TNameUnsealer unsealer(key);
        for (qsizetype i = from; i < to; ++i)
            FDisplay[std::size_t(i)] = unsealer.unseal(FEntries[std::size_t(i)].sealed.toString());
    };
    const qsizetype parts =
        n < kParallelUnsealLines ? 1 : qsizetype(std::clamp(platform::hardwareThreads(), 2, 8));
    {
        std::vector<std::jthread> workers;
        for (qsizetype p = 1; p < parts; ++p)
            workers.emplace_back(unsealRange, n * p / parts, n * (p + 1) / parts);
        unsealRange(0, n / parts);
    }
    FFirstByDisplay.clear();
    FFirstByDisplay.reserve(n);
    for (qsizetype i = n - 1; i >= 0; --i)
        FFirstByDisplay.insert(FDisplay[std::size_t(i)], i);
    FUnsealed = true;
}

QString TLookupTable::storageNameOf(const QString& displayName, const QByteArray& key) const {
    // Sealing is deterministic: the name's sealed text finds its line
    // without unsealing any. The empty name is what lines of other
    // passwords unseal to: those are found by unsealing.
    if (!displayName.isEmpty())
        return storageNameForSealed(sealText(displayName, key));
    ensureUnsealed(key);
    const auto it = FFirstByDisplay.constFind(displayName);
    return it == FFirstByDisplay.cend() ? QString()
                                        : FEntries[std::size_t(it.value())].storage.toString();
}

QString TLookupTable::displayNameAt(qsizetype i, const QByteArray& key) const {
    if (FUnsealed && FUnsealKey == key) {
        ensureUnsealed(key); // entries appended since
        return FDisplay[std::size_t(i)];
    }
    // One name alone: the others stay sealed until a list asks for all.
    return unsealText(FEntries[std::size_t(i)].sealed.toString(), key);
}

void TLookupTable::unsealAll(const QByteArray& key) const {
    ensureUnsealed(key);
}
