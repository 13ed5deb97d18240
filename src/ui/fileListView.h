// The file list of the current vault folder in its two views, large icons
// and details: the entries in their order, the selection and the current
// entry (the entry selected last). It shows entries and says what the user
// did with them (a double-click, a right-click, a key, a drag out, a drop
// of files); what follows is the page's.
#pragma once

#include "ui/listKeys.h"
#include "vault/fileList.h"

#include <QItemSelection>
#include <QList>
#include <QPoint>
#include <QStackedWidget>

class QAbstractItemView;
class QListWidget;
class QTreeWidget;

class TFileListView : public QStackedWidget {
    Q_OBJECT
public:
    explicit TFileListView(QWidget* parent = nullptr);

    // The entries of a folder, sorted in the order chosen last; nothing is current.
    void showEntries(QList<TListEntry> entries);
    void clear();
    // Details (names, sizes and dates) or large icons.
    bool detailsShown() const;
    void showDetails(bool details);
    // While an import runs no drop is taken.
    void refuseDrops(bool refuse) { FDropsRefused = refuse; }

    const QList<TListEntry>& entries() const { return FEntries; }
    QStringList captions() const;
    // The selected entries and their captions, in list order.
    QList<TListEntry> selectedEntries() const;
    QStringList selectedCaptions() const;
    // The entry selected last; nullptr when none is.
    const TListEntry* currentEntry() const;
    int currentRow() const { return FCurrentRow; }
    void forgetCurrentEntry() { FCurrentRow = -1; }
    // With exactly one entry selected and none current (the one selected last
    // was deselected since), the selected one becomes current: the keys act
    // on what is selected.
    void takeSelectedAsCurrent();
    // The entry stored under storageName alone selected, current and
    // scrolled into view; false when the list has none.
    bool selectEntry(const QString& storageName);

signals:
    // An entry became the current one (the page shows its name and size).
    void entrySelected(const TListEntry& entry);
    // Entries were selected or deselected (not when the list is built anew).
    void selectedEntriesChanged();
    void entryDoubleClicked();
    void contextMenuRequested();
    void keyCommand(ListKeyCommand command);
    // The mouse moved far enough with the left button held on the list.
    void dragOutStarted();
    // Local files and folders dropped on the list (copy and link drops).
    void pathsDropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* shownView() const;
    void fill();
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    // A header click: sorted by that column, selection and current entry kept.
    void sortByColumn(int column);
    // The header's arrow at the column and in the direction of the order.
    void showSortIndicator();
    bool viewEvent(QEvent* event);

    QListWidget* FIconsView;
    QTreeWidget* FDetailsView;
    QList<TListEntry> FEntries;
    TSortState FSort;
    int FCurrentRow = -1;
    bool FDropsRefused = false;
    bool FLeftPressed = false;
    QPoint FPressPosition;
};
