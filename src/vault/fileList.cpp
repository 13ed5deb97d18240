#include "vault/fileList.h"

#include "platform/paths.h"
#include "vault/lookupTable.h"
#include "vault/vaultLayout.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace {

const char* const kUnits[] = {"Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
constexpr int kUnitCount = int(std::size(kUnits));

// The long time format without its time-zone field: a zone name in every
// row says nothing and does not read back reliably.
QString timeFormatWithoutZone(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

QString dateFormat(const QLocale& locale) {
    return locale.dateFormat(QLocale::ShortFormat);
}

// The date and time formats of a locale, looked up once per list.
struct TDateFormats {
    explicit TDateFormats(const QLocale& locale)
        : locale(locale), date(dateFormat(locale)), time(timeFormatWithoutZone(locale)) {}
    QString text(const QDateTime& when) {
        if (!when.isValid())
            return {};
        // Files of one folder share few days: each day is formatted once.
        const QDate day = when.date();
        auto it = days.constFind(day);
        if (it == days.cend())
            it = days.insert(day, locale.toString(day, date));
        QString out = it.value();
        if (when.time() != QTime(0, 0))
            out += QLatin1Char(' ') + timeText(when.time());
        return out;
    }
    // The common 24-hour pattern is written directly; others go through the locale.
    QString timeText(const QTime& t) const {
        if (time != QLatin1String("HH:mm:ss"))
            return locale.toString(t, time);
        const int parts[] = {t.hour(), t.minute(), t.second()};
        QString out(8, QLatin1Char(':'));
        for (int i = 0; i < 3; ++i) {
            out[3 * i] = QLatin1Char(char('0' + parts[i] / 10));
            out[3 * i + 1] = QLatin1Char(char('0' + parts[i] % 10));
        }
        return out;
    }
    const QLocale& locale;
    QString date, time;
    QHash<QDate, QString> days;
};

// Milliseconds from the date and time a date text shows, compared as shown
// (no time zone involved); the lowest value when the text does not read.
qint64 dateKeyOf(const QString& text, const QLocale& locale) {
    QDateTime time = locale.toDateTime(text, dateFormat(locale) + QLatin1Char(' ') +
                                                 timeFormatWithoutZone(locale));
    if (!time.isValid()) {
        const QDate date = locale.toDate(text, dateFormat(locale));
        if (date.isValid())
            time = QDateTime(date, QTime(0, 0));
    }
    if (!time.isValid())
        return std::numeric_limits<qint64>::min();
    return time.date().toJulianDay() * 86400000 + time.time().msecsSinceStartOfDay();
}

// The caption with the ASCII letters a to z folded to upper case; every
// other code unit (umlauts included) stays as it is. Captions compare as
// their folded texts do, code unit by code unit.
QString foldedCaption(const QString& caption) {
    QString folded = caption;
    char16_t* units = reinterpret_cast<char16_t*>(folded.data());
    for (qsizetype i = 0; i < folded.size(); ++i)
        if (units[i] >= u'a' && units[i] <= u'z')
            units[i] = char16_t(units[i] - (u'a' - u'A'));
    return folded;
}

} // namespace

QList<TListEntry> buildFileList(TVault& vault, bool details, const QLocale& locale) {
    QList<TListEntry> entries;
    const auto add = [&entries](TListEntry entry) {
        entry.position = int(entries.size());
        entries.append(std::move(entry));
    };
    try {
        vault.loadLookup();
        const QString folder = vault.currentFolderPath();
        // One pass over the folder: each directory entry is read once. Files
        // are what listFolderFiles gives (hidden and system ones included);
        // sub-folders are folders and links to them, hidden ones left out.
        QStringList files, subfolders;
        listFilesAndFolders(folder, files, subfolders);
        entries.reserve(files.size() + subfolders.size() + 1);
        TDateFormats dates(locale);
        const QByteArray key = vault.sessionKey();
        vault.lookup().unsealAll(key); // every name is shown

        if (!vault.atRoot()) {
            TListEntry parent;
            parent.kind = TListEntry::Kind::Parent;
            parent.caption = kParentCaption;
            add(parent);
        }

        for (const QString& name : subfolders) {
            // The working folders of the vault root.
            if (name == vaultlayout::kTempFolderName || name == vaultlayout::kImportFolderName)
                continue;
            QString caption; // fresh for every folder: no name is carried over
            vault.displayNameOf(name, caption);
            if (caption.isEmpty())
                continue;
            TListEntry entry;
            entry.kind = TListEntry::Kind::Folder;
            entry.caption = caption;
            entry.storageName = name;
            add(entry);
        }

        for (const QString& name : files) {
            // Leaves out "lookup", the settings, lock files, files being
            // written and anything else that is not a vault file's name.
            if (!isTenDigitStorageName(name))
                continue;
            QString caption;
            const qsizetype line = vault.lookup().indexOfStorage(name);
            if (line < 0 || vault.lookup().sealedNameAt(line).isEmpty()) {
                caption = kUnknownCaption;
            } else {
                caption = vault.lookup().displayNameAt(line, key); // what displayNameOf gives
                if (caption.isEmpty())                             // sealed under another password
                    continue;
            }
            TListEntry entry;
            entry.kind = TListEntry::Kind::File;
            entry.caption = caption;
            entry.storageName = name;
            if (details) {
                const QFileInfo info(folder + name);
                entry.hasSubItems = true;
                entry.sizeText = formatSize(info.size(), locale);
                entry.dateText = dates.text(info.lastModified());
            }
            add(entry);
        }
    } catch (...) {
        // A partial list is what the user gets; there is no message.
    }
    return entries;
}

QString pathLabel(const TVault& vault) {
    return QStringLiteral("Pfad: ") + QDir::toNativeSeparators(vault.currentDisplayPath());
}

QString formatSize(qint64 bytes, const QLocale& locale) {
    // The unit grows while bytes exceeds 1024^(e+1); a 64-bit count stops at
    // EB, as 1024^7 lies beyond it.
    int e = 0;
    while (e + 1 < 7 && bytes > (qint64(1) << (10 * (e + 1))))
        ++e;
    QString number;
    if (e == 0) {
        number = QString::number(bytes);
    } else {
        // Exact decimal digits by long division: bytes is positive here, the
        // divisor at most 2^60, so rest * 10 stays inside 64 bits.
        const quint64 divisor = quint64(1) << (10 * e);
        quint64 whole = quint64(bytes) / divisor;
        quint64 rest = quint64(bytes) % divisor;
        int hundredths = 0;
        for (int i = 0; i < 2; ++i) {
            rest *= 10;
            hundredths = hundredths * 10 + int(rest / divisor);
            rest %= divisor;
        }
        if (2 * rest >= divisor)
            ++hundredths;
        if (hundredths == 100) {
            ++whole;
            hundredths = 0;
        }
        number = QString::number(whole);
        if (hundredths != 0) {
            QString decimals = QString::number(hundredths).rightJustified(2, QLatin1Char('0'));
            if (decimals.endsWith(QLatin1Char('0')))
                decimals.chop(1);
            number += locale.decimalPoint() + decimals;
        }
    }
    return number + QLatin1Char(' ') + QLatin1String(kUnits[e]);
}

qint64 parseSize(const QString& text, const QLocale& locale) {
    if (text.isEmpty())
        return -1;
    const QStringList pieces = text.split(QLatin1Char(' '));
    if (pieces.size() != 2)
        return -1;
    int unit = -1;
    for (int i = 0; i < kUnitCount && unit < 0; ++i)
        if (pieces[1] == QLatin1String(kUnits[i]))
            unit = i;
    if (unit < 0)
        return -1;
    QLocale reader(locale);
    reader.setNumberOptions(reader.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double number = reader.toDouble(pieces[0], &ok);
    if (!ok || !std::isfinite(number))
        return -1;
    const double value = std::ldexp(number, 10 * unit); // exact: a power of two
    double rounded = std::floor(value);
    const double fraction = value - rounded; // exact
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0))
        rounded += 1;
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (rounded >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (rounded < -kLimit)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

void TSortState::sortByColumn(int column) {
    ColumnToSort = column;
    SortDir = column == LastSorted ? 1 - SortDir : 0;
    LastSorted = column;
}

void sortFileList(QList<TListEntry>& entries, const TSortState& state, const QLocale& locale) {
    const int column = state.ColumnToSort;
    const bool byValue = column == 1 || column == 2;
    const bool descending = state.SortDir == 1;

    // The size and date values are read from the texts once per sort.
    // Captions are folded once per sort, not once per comparison.
    struct Keyed {
        qsizetype index;
        qint64 key;
        QString folded;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TListEntry& e = entries[i];
        qint64 key = 0;
        if (byValue && e.hasSubItems)
            key = column == 1 ? parseSize(e.sizeText, locale) : dateKeyOf(e.dateText, locale);
        keyed.push_back({i, key, byValue ? QString() : foldedCaption(e.caption)});
    }

    const auto compare = [&](const Keyed& ka, const Keyed& kb) -> int {
        const TListEntry& a = entries[ka.index];
        const TListEntry& b = entries[kb.index];
        const bool aParent = a.kind == TListEntry::Kind::Parent;
        const bool bParent = b.kind == TListEntry::Kind::Parent;
        if (aParent || bParent)
            return aParent == bParent ? 0 : (aParent ? -1 : 1);
        if (a.hasSubItems != b.hasSubItems)
            return a.hasSubItems ? 1 : -1;
        int result;
        if (byValue) {
            if (!a.hasSubItems)
                return 0;
            result = ka.key == kb.key ? 0 : (ka.key < kb.key ? -1 : 1);
        } else {
            result = ka.folded.compare(kb.folded);
            result = result == 0 ? 0 : (result < 0 ? -1 : 1);
        }
        return descending ? -result : result;
    };
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        const int c = compare(a, b);
        if (c != 0)
            return c < 0;
        return entries[a.index].position < entries[b.index].position;
    });

    QList<TListEntry> sorted;
    sorted.reserve(entries.size());
    for (const Keyed& k : keyed)
        sorted.append(std::move(entries[k.index]));
    entries = std::move(sorted);
}

MenuKind contextMenuFor(const TVault& vault, const TListEntry* current) {
    if (current == nullptr)
        return MenuKind::EmptyArea;
    if (current->kind == TListEntry::Kind::Parent || current->storageName.isEmpty())
        return MenuKind::None;
    switch (pathKind(vault.currentFolderPath() + current->storageName)) {
    case PathKind::Folder:
        return MenuKind::Folder;
    case PathKind::File:
        return MenuKind::File;
    default:
        return MenuKind::None;
    }
}

TDoubleClickOutcome doubleClickEntry(TVault& vault, const TListEntry* current) {
    vault.loadLookup();
    if (current == nullptr)
        return {};
    if (current->kind == TListEntry::Kind::Parent) {
        vault.leaveFolder();
        vault.loadLookup();
        return {DoubleClickResult::Navigated, {}};
    }
    const QString& storage = current->storageName;
    if (storage.isEmpty() || vault.lookup().sealedNameOf(storage).isEmpty())
        return {DoubleClickResult::Reloaded, {}};
    switch (pathKind(vault.currentFolderPath() + storage)) {
    case PathKind::Folder:
        vault.enterFolder(storage);
        vault.loadLookup();
        return {DoubleClickResult::Navigated, {}};
    case PathKind::File:
        return {DoubleClickResult::OpenFile, storage};
    default:
        vault.loadLookup();
        return {DoubleClickResult::Reloaded, {}};
    }
}
