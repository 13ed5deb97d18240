/*
 * Shows one list of vault entries in two stacked Qt views, an icon list and a three-column tree,
 * and turns what the user does with them into signals. showEntries stores and sorts the entries,
 * and fill puts them into whichever view is shown at that moment, so row i of that view is always
 * FEntries[i], which every lookup here relies on. FCurrentRow tracks the entry selected last;
 * selectionChanged keeps it and each fill resets it. Event filters on each view and its viewport
 * turn keys, drags out and dropped URLs into signals.
 */
#include "ui/fileListView.h"

#include "ui/fileIcons.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <tuple>

TFileListView::TFileListView(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("fileList"));
    FIconsView = new QListWidget(this);
    FIconsView->setObjectName(QStringLiteral("iconsView"));
    FIconsView->setViewMode(QListView::IconMode);
    // With an average character width of 7 px and a line spacing of 17 px the grid below comes to
    // 140 by 74 px; the floors of 96 and 72 only win for small fonts.
    FIconsView->setIconSize(QSize(32, 32));
    // Room for the icon and two lines of its caption in the window's font;
    // a longer name keeps its start and its extension.
    FIconsView->setGridSize(QSize(std::max(96, fontMetrics().averageCharWidth() * 20),
                                  std::max(72, 40 + 2 * fontMetrics().lineSpacing())));
    FIconsView->setTextElideMode(Qt::ElideMiddle);
    FIconsView->setResizeMode(QListView::Adjust);
    FIconsView->setMovement(QListView::Static);
    FIconsView->setWordWrap(true);
    FDetailsView = new QTreeWidget(this);
    FDetailsView->setObjectName(QStringLiteral("detailsView"));
    FDetailsView->setRootIsDecorated(false);
    FDetailsView->setUniformRowHeights(true);
    FDetailsView->setIconSize(QSize(16, 16));
    FDetailsView->setHeaderLabels(
        {QStringLiteral("Dateiname"), QStringLiteral("Größe"), QStringLiteral("Änderungsdatum")});
    QHeaderView* header = FDetailsView->header();
    header->setSectionsClickable(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The names take what the window gives; size and date keep a width
    // for their texts in the window's font, and the user may widen them.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(fontMetrics().averageCharWidth() * 8);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column : {1, 2}) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        // With an average character width of 7 px the size column starts at 98 px and the date
        // column at 154 px, and no column can be narrowed below 56 px.
        header->resizeSection(column, fontMetrics().averageCharWidth() * (column == 1 ? 14 : 22));
    }
    // The arrow shows the order of the list; the list sorts itself.
    header->setSortIndicatorShown(true);
    showSortIndicator();
    // The tree's own sorting stays off: a click re-sorts FEntries and refills, so view rows and
    // FEntries keep one order.
    connect(FDetailsView->header(), &QHeaderView::sectionClicked, this,
            &TFileListView::sortByColumn);
    // The filter on the view sees its keys, the one on the viewport its mouse and drag events,
    // which is where Qt delivers them.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(FIconsView),
                                    static_cast<QAbstractItemView*>(FDetailsView)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->installEventFilter(this);
        // Files and folders dropped from the desktop or the file manager.
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        view->setDropIndicatorShown(false);
        view->viewport()->installEventFilter(this);
        connect(view, &QWidget::customContextMenuRequested, this,
                &TFileListView::contextMenuRequested);
        connect(view, &QAbstractItemView::doubleClicked, this, &TFileListView::entryDoubleClicked);
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &TFileListView::selectionChanged);
        addWidget(view);
    }
    setCurrentWidget(FDetailsView);
}

QAbstractItemView* TFileListView::shownView() const {
    return detailsShown() ? static_cast<QAbstractItemView*>(FDetailsView)
                          : static_cast<QAbstractItemView*>(FIconsView);
}

bool TFileListView::detailsShown() const {
    return currentWidget() == FDetailsView;
}

void TFileListView::showDetails(bool details) {
    setCurrentWidget(details ? static_cast<QWidget*>(FDetailsView) : FIconsView);
}

// Sorting before fill keeps row i of the shown view equal to FEntries[i].
void TFileListView::showEntries(QList<TListEntry> entries) {
    FEntries = std::move(entries);
    sortFileList(FEntries, FSort);
    fill();
}

void TFileListView::clear() {
    FEntries.clear();
    fill();
}

void TFileListView::fill() {
    // The blockers keep the clearing and refilling from emitting selectionChanged, so neither
    // entrySelected nor selectedEntriesChanged fires for a rebuilt list; FCurrentRow is reset here
    // instead.
    const QSignalBlocker blockIcons(FIconsView->selectionModel());
    const QSignalBlocker blockDetails(FDetailsView->selectionModel());
    FCurrentRow = -1;
    FIconsView->setUpdatesEnabled(false);
    FDetailsView->setUpdatesEnabled(false);
    FIconsView->clear();
    FDetailsView->clear();
    // Only the view shown now is filled; the other is left empty, so after showDetails the list
    // shows entries only once fill runs again.
    const bool details = detailsShown();
    QList<QTreeWidgetItem*> rows;
    for (const TListEntry& e : FEntries) {
        const QIcon icon = e.kind == TListEntry::Kind::File ? fileIcon(e.caption) : folderIcon();
        // Size and date texts appear only for entries with hasSubItems set; other rows leave those
        // columns blank.
        if (details) {
            auto* item =
                new QTreeWidgetItem(QStringList{e.caption, e.hasSubItems ? e.sizeText : QString(),
                                                e.hasSubItems ? e.dateText : QString()});
            item->setIcon(0, icon);
            rows.append(item);
        } else {
            new QListWidgetItem(icon, e.caption, FIconsView);
        }
    }
    // The rows go in with one call while repainting is off, instead of one insertion per entry.
    FDetailsView->addTopLevelItems(rows);
    FIconsView->setUpdatesEnabled(true);
    FDetailsView->setUpdatesEnabled(true);
}

QStringList TFileListView::captions() const {
    QStringList captions;
    for (const TListEntry& e : FEntries)
        captions << e.caption;
    return captions;
}

QList<TListEntry> TFileListView::selectedEntries() const {
    // selectedRows lists rows whose every column is selected, in the order they were selected;
    // sorting gives list order, and rows beyond FEntries are skipped.
    QList<int> rows;
    for (const QModelIndex& i : shownView()->selectionModel()->selectedRows())
        if (i.row() >= 0 && i.row() < FEntries.size())
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    QList<TListEntry> entries;
    for (int r : rows)
        entries << FEntries[r];
    return entries;
}

QStringList TFileListView::selectedCaptions() const {
    QStringList captions;
    for (const TListEntry& e : selectedEntries())
        captions << e.caption;
    return captions;
}

const TListEntry* TFileListView::currentEntry() const {
    return FCurrentRow >= 0 && FCurrentRow < FEntries.size() ? &FEntries[FCurrentRow] : nullptr;
}

// Does nothing when an entry is already current or when zero or several rows are selected.
void TFileListView::takeSelectedAsCurrent() {
    const QModelIndexList rows = shownView()->selectionModel()->selectedRows();
    if (FCurrentRow < 0 && rows.size() == 1 && rows.front().row() < FEntries.size())
        FCurrentRow = rows.front().row();
}

// Parent-kind entries are never matched, and the first match wins when two share a storage name.
// The selection change is not blocked, so selectionChanged makes the row current and emits
// entrySelected.
bool TFileListView::selectEntry(const QString& storageName) {
    for (int row = 0; row < FEntries.size(); ++row) {
        if (FEntries[row].kind == TListEntry::Kind::Parent ||
            FEntries[row].storageName != storageName)
            continue;
        QAbstractItemView* view = shownView();
        const QModelIndex index = view->model()->index(row, 0);
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
        view->scrollTo(index);
        return true;
    }
    return false;
}

void TFileListView::selectionChanged(const QItemSelection& selected,
                                     const QItemSelection& deselected) {
    // With SelectRows each row arrives once per column, three times in the details view, so only
    // column 0 counts. Any deselected row drops the current entry, even one that was not current;
    // deselections go first so that a change which also selects ends with the last selected row
    // current.
    for (const QModelIndex& i : deselected.indexes())
        if (i.column() == 0 && i.row() >= 0 && i.row() < FEntries.size())
            FCurrentRow = -1; // the labels keep their texts
    for (const QModelIndex& i : selected.indexes())
        if (i.column() == 0 && i.row() >= 0 && i.row() < FEntries.size()) {
            FCurrentRow = i.row();
            emit entrySelected(FEntries[i.row()]);
        }
    emit selectedEntriesChanged();
}

void TFileListView::showSortIndicator() {
    // FSort.SortDir 0 means ascending, any other value descending.
    FDetailsView->header()->setSortIndicator(
        FSort.ColumnToSort, FSort.SortDir == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TFileListView::sortByColumn(int column) {
    // The selection and the current entry move with their entries.
    const auto identity = [](const TListEntry& e) {
        return std::tuple(int(e.kind), e.storageName, e.caption);
    };
    QAbstractItemView* view = shownView();
    QList<std::tuple<int, QString, QString>> selected;
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        if (i.row() < FEntries.size())
            selected << identity(FEntries[i.row()]);
    const auto identityAt = [&](int row) {
        return row >= 0 && row < FEntries.size() ? std::optional(identity(FEntries[row]))
                                                 : std::nullopt;
    };
    const auto currentIdentity = identityAt(FCurrentRow);
    // The view's current index, where keyboard focus sits, is kept apart from FCurrentRow since
    // the two can differ; with no current index its row is -1 and identityAt gives nullopt.
    const auto viewCurrentIdentity = identityAt(view->currentIndex().row());

    FSort.sortByColumn(column);
    showSortIndicator();
    sortFileList(FEntries, FSort);
    // fill leaves no selection and FCurrentRow at -1; both are rebuilt below.
    fill();

    // The restored selection is the same set of entries, so it is not reported as a change. Two
    // entries with equal identity are both selected, and FCurrentRow ends on the later one.
    const QSignalBlocker block(view->selectionModel());
    for (int row = 0; row < FEntries.size(); ++row) {
        const auto here = identity(FEntries[row]);
        const QModelIndex index = view->model()->index(row, 0);
        if (selected.contains(here))
            view->selectionModel()->select(index,
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (viewCurrentIdentity && here == *viewCurrentIdentity)
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        if (currentIdentity && here == *currentIdentity)
            FCurrentRow = row;
    }
}

bool TFileListView::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the event from the view; a key without a ListKeyCommand falls through
    // to the view's own handling.
    if (watched == FDetailsView->viewport() || watched == FIconsView->viewport()) {
        if (viewEvent(event))
            return true;
    } else if ((watched == FDetailsView || watched == FIconsView) &&
               event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const ListKeyCommand command =
            listKeyCommand(key->key(), key->modifiers(), QApplication::mouseButtons());
        if (command != ListKeyCommand::None) {
            emit keyCommand(command);
            return true;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

bool TFileListView::viewEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Returning false lets the view still select the row under the press.
        FLeftPressed = mouse->button() == Qt::LeftButton;
        FPressPosition = mouse->position().toPoint();
        return false;
    }
    case QEvent::MouseButtonRelease:
        FLeftPressed = false;
        return false;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A drag out starts once the pointer is startDragDistance or more from the press, as
        // Manhattan length: a press at (10, 10) and a move to (14, 13) give 7, which against a
        // drag distance of 10 is too short, so the move reaches the view.
        if (!FLeftPressed || !(mouse->buttons() & Qt::LeftButton) ||
            (mouse->position().toPoint() - FPressPosition).manhattanLength() <
                QApplication::startDragDistance())
            return false;
        // Cleared so one press starts at most one drag; the move is consumed so the view does not
        // extend the selection.
        FLeftPressed = false;
        emit dragOutStarted();
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // Only drags carrying URLs and offering copy or link are accepted, copy preferred;
        // returning true either way keeps the item view's own drop handling out.
        if (drag->mimeData()->hasUrls() && !FDropsRefused &&
            (drag->possibleActions() & (Qt::CopyAction | Qt::LinkAction))) {
            drag->setDropAction(drag->possibleActions() & Qt::CopyAction ? Qt::CopyAction
                                                                         : Qt::LinkAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // A drop while refused is ignored even if its drag was accepted before refuseDrops was
        // set.
        if (FDropsRefused) {
            drop->ignore();
            return true;
        }
        QStringList paths;
        // Non-local URLs are skipped; pathsDropped is still emitted, with an empty list when none
        // was local.
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        drop->acceptProposedAction();
        emit pathsDropped(paths);
        return true;
    }
    default:
        return false;
    }
}
