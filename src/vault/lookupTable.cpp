#include "vault/lookupTable.h"

#include "base/error.h"
#include "crypto/nameUnsealer.h"
#include "crypto/securityUnit.h"
#include "persist/textFile.h"
#include "platform/cpuCount.h"
#include "platform/rawFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <thread>

namespace {
// A directory entry named path that is not a folder: a file, or a link whose
// target cannot be reached (an unmounted drive, a loop), which counts as a
// table that exists but cannot be read.
bool tableFileExists(const QFileInfo& info) {
    return info.isSymLink() ? !info.isDir() : info.exists() && !info.isDir();
}
} // namespace

TLookupTable::Entry TLookupTable::parse(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {};
    return {line.left(eq), line.mid(eq + 1)};
}

void TLookupTable::clear() {
    FDirty = true;
    FLines.clear();
    FEntries.clear();
    rebuildIndexes();
}

TLookupTable::TLookupTable() = default;
TLookupTable::~TLookupTable() = default;

TLookupTable::LoadState TLookupTable::load(const QString& path) {
    FAppender.reset();
    // Unchanged on disk and in memory since the last read or write: the table
    // (with its unsealed names) is already what reading would give.
    if (FState == LoadState::Loaded && !FDirty && diskInStep(path))
        return FState;
    clear();
    FDirty = false;
    if (!tableFileExists(QFileInfo(path))) {
        FState = LoadState::Missing;
        return FState;
    }
    try {
        FLines = loadTextLines(path);
    } catch (...) {
        FLines.clear();
        FState = LoadState::Unreadable;
        rebuildIndexes();
        return FState;
    }
    rememberDisk(path);
    FEntries.reserve(std::size_t(FLines.size()));
    for (const QString& line : FLines)
        FEntries.push_back(parse(line));
    FState = LoadState::Loaded;
    rebuildIndexes();
    return FState;
}

void TLookupTable::save(const QString& path) {
    FAppender.reset();
    if (FState == LoadState::Unreadable && tableFileExists(QFileInfo(path)))
        throw EAppError(QStringLiteral("Die Tabelle %1 konnte nicht gelesen werden und wird "
                                       "deshalb nicht überschrieben.")
                            .arg(QDir::toNativeSeparators(path)));
    saveTextLines(path, FLines);
    rememberDisk(path);
    FDirty = false;
}

void TLookupTable::rememberDisk(const QString& path) const {
    const QFileInfo info(path);
    const qint64 size = info.size(); // reads the entry once for all three answers
    FDiskPath = path;
    FDiskSize = info.exists() ? size : -1;
    FDiskModifiedMs = info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
}

bool TLookupTable::diskInStep(const QString& path) const {
    if (path != FDiskPath || FState == LoadState::Unreadable || FDiskSize < 0)
        return false;
    const QFileInfo info(path);
    return info.size() == FDiskSize && info.exists() &&
           info.lastModified().toMSecsSinceEpoch() == FDiskModifiedMs;
}

void TLookupTable::appendAndSave(const QString& path, const QString& storage,
                                 const QString& sealed) {
    append(storage, sealed);
    if (!diskInStep(path)) {
        save(path);
        return;
    }
    try {
        if (!FAppender || FAppenderPath != path) {
            QString reason;
            FAppender = platform::TRawFile::open(path, platform::TRawFile::Mode::AppendExisting,
                                                 platform::TRawFile::Permissions::Normal, &reason);
            if (!FAppender)
                throw EAppError(reason);
            FAppenderPath = path;
        }
        const QByteArray line = linesToText({FLines.back()});
        FAppender->append(line.constData(), line.size());
        std::int64_t size = 0, modifiedNs = 0;
        FAppender->stamp(&size, &modifiedNs);
        FDiskSize = size;
        FDiskModifiedMs = modifiedNs / 1000000;
    } catch (const EAppError&) {
        // Whatever reached the file, a full save puts it right; if even that
        // fails, the caller hears of it.
        save(path);
        return;
    }
    FDirty = false;
}

void TLookupTable::rebuildIndexes() {
    FFirstByStorage.clear();
    FFirstBySealed.clear();
    FFirstByStorage.reserve(qsizetype(FEntries.size()));
    FFirstBySealed.reserve(qsizetype(FEntries.size()));
    // Backwards, so that the first line of a name is the one that stays.
    for (qsizetype i = qsizetype(FEntries.size()) - 1; i >= 0; --i) {
        FFirstByStorage.insert(FEntries[std::size_t(i)].storage, i);
        FFirstBySealed.insert(FEntries[std::size_t(i)].sealed, i);
    }
    FUnsealed = false;
    FDisplay.clear();
    FFirstByDisplay.clear();
}

void TLookupTable::append(const QString& storage, const QString& sealed) {
    FDirty = true;
    const qsizetype i = qsizetype(FEntries.size());
    FLines.append(storage + QLatin1Char('=') + sealed);
    FEntries.push_back({storage, sealed});
    if (!FFirstByStorage.contains(storage))
        FFirstByStorage.insert(storage, i);
    if (!FFirstBySealed.contains(sealed))
        FFirstBySealed.insert(sealed, i);
    // Its display name is unsealed when a name is next asked for.
}

bool TLookupTable::removeStorage(const QString& storage) {
    const auto it = FFirstByStorage.constFind(storage);
    if (it == FFirstByStorage.cend())
        return false;
    const qsizetype i = it.value();
    FDirty = true;
    FLines.removeAt(i);
    FEntries.erase(FEntries.begin() + i);
    rebuildIndexes();
    return true;
}

bool TLookupTable::renameStorage(const QString& storage, const QString& sealed) {
    const auto it = FFirstByStorage.constFind(storage);
    if (it == FFirstByStorage.cend())
        return false;
    const qsizetype i = it.value();
    FDirty = true;
    FEntries[std::size_t(i)].sealed = sealed;
    FLines[i] = storage + QLatin1Char('=') + sealed;
    rebuildIndexes();
    return true;
}

bool TLookupTable::storageNameExists(const QString& storage) const {
    return FFirstByStorage.contains(storage);
}

bool TLookupTable::sealedNameExists(const QString& sealed) const {
    return FFirstBySealed.contains(sealed);
}

QString TLookupTable::storageNameForSealed(const QString& sealed) const {
    const auto it = FFirstBySealed.constFind(sealed);
    return it == FFirstBySealed.cend() ? QString() : FEntries[std::size_t(it.value())].storage;
}

qsizetype TLookupTable::indexOfStorage(const QString& storage) const {
    return FFirstByStorage.value(storage, -1);
}

QString TLookupTable::sealedNameOf(const QString& storage) const {
    const auto it = FFirstByStorage.constFind(storage);
    return it == FFirstByStorage.cend() ? QString() : FEntries[std::size_t(it.value())].sealed;
}

void TLookupTable::ensureUnsealed(const QByteArray& key) const {
    if (FUnsealed && FUnsealKey == key) {
        // Lines appended since: unseal just those.
        if (FDisplay.size() < FEntries.size()) {
            crypto::TNameUnsealer unsealer(key);
            for (std::size_t i = FDisplay.size(); i < FEntries.size(); ++i) {
                FDisplay.push_back(unsealer.unseal(FEntries[i].sealed));
                if (!FFirstByDisplay.contains(FDisplay.back()))
                    FFirstByDisplay.insert(FDisplay.back(), qsizetype(i));
            }
        }
        return;
    }
    FUnsealKey = key;
    const qsizetype n = qsizetype(FEntries.size());
    FDisplay.assign(FEntries.size(), QString());
    // Large tables are unsealed on all cores; each part with its own cipher.
    const auto unsealRange = [this, &key](qsizetype from, qsizetype to) {
        crypto::TNameUnsealer unsealer(key);
        for (qsizetype i = from; i < to; ++i)
            FDisplay[std::size_t(i)] = unsealer.unseal(FEntries[std::size_t(i)].sealed);
    };
    const qsizetype parts = n < 2048 ? 1 : qsizetype(std::min(platform::hardwareThreads(), 8));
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
    ensureUnsealed(key);
    const auto it = FFirstByDisplay.constFind(displayName);
    return it == FFirstByDisplay.cend() ? QString() : FEntries[std::size_t(it.value())].storage;
}

QString TLookupTable::displayNameAt(qsizetype i, const QByteArray& key) const {
    ensureUnsealed(key);
    return FDisplay[std::size_t(i)];
}

bool isStorageName(const QString& text) {
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
