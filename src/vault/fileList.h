// The file list of the main page as data: the entries that show one vault
// folder (the parent entry "...", the sub-folders and the stored files under
// their display names), the size and date texts of the Details view, the
// sort order and its header clicks, and what a right-click or a double-click
// on an entry means. The window turns these into rows, menus and actions.
// Nothing here changes the vault on disk; a double-click only moves the
// folder position.
//
// Every entry carries the storage name it was found under, and everything
// that looks at an entry's file afterwards (size, date, menu, double-click)
// goes through that name, not through its caption: two stored files may
// share a display name, and an "unknown" entry has none to look up.
#pragma once

#include "vault/vault.h"

#include <QList>
#include <QLocale>
#include <QString>

struct TListEntry {
    enum class Kind { Parent, Folder, File };
    Kind kind = Kind::File;
    QString caption;          // display name, "unknown", or "..." for the parent entry
    QString storageName;      // on-disk name in the current folder; "" for the parent entry
    bool hasSubItems = false; // files in the Details view: sizeText and dateText are shown
    QString sizeText;
    QString dateText;
    int position = 0; // order in which the list was built; sorts keep it among equal entries
};

inline const QString kParentCaption = QStringLiteral("...");
inline const QString kUnknownCaption = QStringLiteral("unknown");

// Reloads the current folder's table and returns its entries in list order:
// the parent entry below the root, then the sub-folders that have a display
// name (never "temp" or "import"), then the files whose names are storage
// names of ten digits: under their display name, as "unknown" when the table holds no
// sealed name for them, left out when the sealed name does not unseal under
// the session password. With details the files get the size text of their
// vault file and its last-write time as date text (the locale's short date,
// " ", its long time without the time zone; the time is left out at exactly
// midnight). Nothing is opened: sizes and times come from the folder's
// entries, so a pipe among them never holds the list up. Never raises: after
// an error the entries gathered so far come back. The list is not sorted.
QList<TListEntry> buildFileList(TVault& vault, bool details, const QLocale& locale = QLocale());

// "Pfad: " and the current display path with native separators.
QString pathLabel(const TVault& vault);

// Size text: bytes in the largest unit of 1024 that the count exceeds
// (strictly: 1024 bytes stay "1024 Bytes"), units "Bytes", "KB", "MB", "GB",
// "TB", "PB", "EB", "ZB", "YB"; at most two decimals, rounded half away from
// zero, trailing zeros dropped, the locale's decimal separator, no group
// separator; then " " and the unit.
QString formatSize(qint64 bytes, const QLocale& locale = QLocale());
// The byte count back from a size text: number × 1024^unit rounded to the
// nearest integer, halves to even. -1 for an empty text, a text that does
// not split at its spaces into exactly a number (locale's decimal separator)
// and a unit name (exact, case-sensitive), or a number that does not read.
qint64 parseSize(const QString& text, const QLocale& locale = QLocale());

// Sort state of the list: column 0 name, 1 size, 2 date; SortDir 0
// ascending, 1 descending. Lasts the whole process.
struct TSortState {
    int ColumnToSort = 0;
    int LastSorted = 0;
    int SortDir = 0;
    // Sorts by column from now on: the column sorted by last time again
    // reverses the direction, another one starts ascending (what a click on
    // a column header does).
    void sortByColumn(int column);
};

// Sorts entries: the parent entry first; entries without sub-items (folders
// in Details, everything in the large-icon view) before those with
// sub-items, in every column and direction. Name column: captions compared
// with ASCII letters folded to upper case and every other code unit as it
// is. Size and date columns: entries without sub-items keep their order,
// files compare by parseSize of the size text or by the date and time the
// locale reads back from the date text (a text that does not read comes
// first). SortDir 1 reverses the comparison; equal entries keep the order of
// their position.
void sortFileList(QList<TListEntry>& entries, const TSortState& state,
                  const QLocale& locale = QLocale());

// The context menu a right-click opens.
enum class MenuKind { None, EmptyArea, Folder, File };
// No current entry: EmptyArea. The parent entry: None (the window then
// drops the current entry). Otherwise what the entry's storage name names in
// the current folder: Folder, File, or None when it is gone.
MenuKind contextMenuFor(const TVault& vault, const TListEntry* current);

enum class DoubleClickResult {
    Nothing,   // no current entry: nothing to do, no rebuild
    Navigated, // the folder position changed (up or down); the table is loaded
    OpenFile,  // storageName is the stored file to open in the current folder
    Reloaded,  // the entry has no display name or is gone; the table was reloaded
};
struct TDoubleClickOutcome {
    DoubleClickResult result = DoubleClickResult::Nothing;
    QString storageName;
};
// A double-click on current: reloads the table; the parent entry leaves the
// folder, a folder is entered, a stored file is handed back to be opened. An
// entry whose storage name has no display name in the table any more (an
// "unknown" file, a line removed meanwhile) or that is gone from disk only
// reloads. The caller rebuilds the list except after Nothing.
TDoubleClickOutcome doubleClickEntry(TVault& vault, const TListEntry* current);
