/*
 * Searches the vault by display name and shows the hits in place of the file list. Text typed into
 * the field restarts a single-shot timer. When the pause runs out, searchNow turns the text into a
 * TNamePattern, runs findEntries over the whole vault or below the folder shown, and stores the
 * result in FHits. The table model holds a reference to that vector, so every change to FHits must
 * be followed by hitsChanged. While FBusy is busy, a search only sets FWaitingForIdle and showBusy
 * runs it when the busy state ends. Following a hit also waits for idle, through runWhenIdle.
 */
#include "ui/vaultSearch.h"

#include "ui/busyState.h"
#include "ui/fileIcons.h"
#include "ui/fileListView.h"
#include "ui/guarded.h"
#include "vault/folderChildren.h"
#include "vault/vault.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The choices of where to search, in the order of the box.
enum SearchScope { WholeVault = 0, BelowFolderShown = 1 };

// The folder column: the display path as the path label shows it.
QString folderText(const TFolderPosition& folder) {
    // Example: {"A","B"} becomes "A/B/", shown as "A\B\" on Windows. No names at all means the top
    // level.
    if (folder.displayNames.isEmpty())
        return QStringLiteral("(oberste Ebene)");
    return QDir::toNativeSeparators(folder.displayNames.join(QLatin1Char('/')) + QLatin1Char('/'));
}

} // namespace

// The hits as rows of name and folder; the texts and icons are made only
// for the rows the view shows, so that many hits show at once.
class TSearchHitsModel : public QAbstractTableModel {
public:
    // Keeps only a reference to the vector, which belongs to TVaultSearch and must outlive the
    // model.
    explicit TSearchHitsModel(const std::vector<TFoundEntry>& hits, QObject* parent)
        : QAbstractTableModel(parent), FHits(hits) {}

    // The hits changed (they are the search's, read here).
    void hitsChanged() {
        // A full reset with nothing between begin and end: the vector has already changed, and the
        // view only has to read it again.
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override {
        // A flat table: no index has child rows.
        return parent.isValid() ? 0 : int(FHits.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || std::size_t(index.row()) >= FHits.size())
            return {};
        const TFoundEntry& hit = FHits[std::size_t(index.row())];
        // The name is the last element of the display path. The folder column comes from the hit's
        // folder position instead.
        const QString& name = hit.displayPath.back();
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? name : folderText(hit.folder);
        if (role == Qt::DecorationRole && index.column() == 0)
            return hit.isFolder ? folderIcon() : fileIcon(name);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("Name") : QStringLiteral("Ordner");
    }

private:
    const std::vector<TFoundEntry>& FHits;
};

// Any of "*", "?" or "[" makes the text a pattern as it stands. Otherwise each backslash is
// doubled and the text is wrapped in "*". Example: "rep" becomes "*rep*", and "a\b" becomes
// "*a\\b*".
QString searchPatternFor(const QString& typed) {
    for (const QChar c : typed)
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['))
            return typed;
    QString escaped;
    for (const QChar c : typed) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('*') + escaped + QLatin1Char('*');
}

TVaultSearch::TVaultSearch(TVault& vault, TUserInterface& ui, TBusyState& busy, TFileListView& list,
                           std::function<void()> showFolder, QWidget* parent)
    : QWidget(parent), FVault(vault), FUi(ui), FBusy(busy), FList(list),
      FShowFolder(std::move(showFolder)) {
    setObjectName(QStringLiteral("vaultSearch"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(2, 2, 2, 2);
    FField = new QLineEdit(bar);
    FField->setObjectName(QStringLiteral("searchField"));
    FField->setPlaceholderText(QStringLiteral("Suchen (Strg+F): Name oder Muster wie *.pdf"));
    FField->setClearButtonEnabled(true);
    FField->setToolTip(QStringLiteral("Findet Dateien und Ordner nach ihrem Namen; * steht für "
                                      "beliebig viele Zeichen, ? für ein Zeichen."));
    FScope = new QComboBox(bar);
    FScope->setObjectName(QStringLiteral("searchScope"));
    // Items are inserted at their enum values, so currentIndex can be compared with WholeVault and
    // BelowFolderShown directly.
    FScope->insertItem(WholeVault, QStringLiteral("Im ganzen Sicherungscontainer"));
    FScope->insertItem(BelowFolderShown, QStringLiteral("Unterhalb dieses Ordners"));
    FScope->setToolTip(QStringLiteral("Wo gesucht wird"));
    h->addWidget(FField, 1);
    h->addWidget(FScope);
    v->addWidget(bar);

    FHitsPanel = new QWidget(this);
    auto* p = new QVBoxLayout(FHitsPanel);
    p->setContentsMargins(0, 0, 0, 0);
    p->setSpacing(0);
    FHitsNote = new QLabel(FHitsPanel);
    FHitsNote->setObjectName(QStringLiteral("searchNote"));
    FHitsNote->setContentsMargins(4, 2, 4, 2);
    FHitsView = new QTreeView(FHitsPanel);
    FHitsView->setObjectName(QStringLiteral("searchHits"));
    FHitsView->setRootIsDecorated(false);
    FHitsView->setUniformRowHeights(true);
    FHitsView->setIconSize(QSize(16, 16));
    FHitsView->setSelectionMode(QAbstractItemView::SingleSelection);
    FHitsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FHitsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FHitsModel = new TSearchHitsModel(FHits, FHitsView);
    FHitsView->setModel(FHitsModel);
    FHitsView->header()->setSectionResizeMode(QHeaderView::Stretch);
    p->addWidget(FHitsNote);
    p->addWidget(FHitsView, 1);
    v->addWidget(FHitsPanel, 1);
    // Hidden until the first search, so the file list shows at first.
    FHitsPanel->hide();

    FTypingPause = new QTimer(this);
    // Single shot and restarted on each edit, so only the pause after the last key fires
    // searchNow.
    FTypingPause->setSingleShot(true);
    FTypingPause->setInterval(kTypingPauseMs);
    connect(FTypingPause, &QTimer::timeout, this, &TVaultSearch::searchNow);
    // textEdited fires only for the user's edits. Changes made in code, such as the clear in
    // endSearch, do not restart the timer.
    connect(FField, &QLineEdit::textEdited, this, &TVaultSearch::textTyped);
    // The clear button empties the field without an edit of its own.
    connect(FField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            endSearch();
    });
    connect(FScope, &QComboBox::currentIndexChanged, this, [this] {
        // A change of scope searches again only if hits are shown or a search is pending. Without
        // either, there is nothing to redo.
        if (showingHits() || FTypingPause->isActive())
            searchNow();
    });
    connect(FHitsView, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { goToHit(index.row()); });
    connect(&FBusy, &TBusyState::busyChanged, this, &TVaultSearch::showBusy);
    FField->installEventFilter(this);
    FHitsView->installEventFilter(this);

    auto* find = new QAction(this);
    find->setObjectName(QStringLiteral("searchAction"));
    find->setShortcut(QKeySequence::Find);
    // Window context, so Ctrl+F reaches the field from anywhere in the window.
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, &TVaultSearch::focusField);
    addAction(find);
}

void TVaultSearch::focusField() {
    FField->setFocus(Qt::ShortcutFocusReason);
    FField->selectAll();
}

bool TVaultSearch::showingHits() const {
    return !FHitsPanel->isHidden();
}

void TVaultSearch::textTyped() {
    if (FField->text().isEmpty())
        endSearch();
    else
        FTypingPause->start();
}

void TVaultSearch::searchNow() {
    // Stopped first, so a pending timeout does not run the same search again.
    FTypingPause->stop();
    const QString typed = FField->text();
    if (typed.isEmpty()) {
        endSearch();
        return;
    }
    if (FBusy.busy()) { // the operation may be moving the vault's folders
        FWaitingForIdle = true;
        return;
    }
    FWaitingForIdle = false;
    const TNamePattern pattern(searchPatternFor(typed));
    const TFolderPosition below =
        FScope->currentIndex() == BelowFolderShown ? FVault.position() : TFolderPosition{};
    // A text that does not make a valid pattern gives no hits, and the note reads "Keine Treffer".
    FHits = pattern.isValid() ? findEntries(FVault, below, pattern) : std::vector<TFoundEntry>{};
    showHits();
}

void TVaultSearch::showHits() {
    // The model is reset before the panel shows, so the view never paints rows from the previous
    // vector.
    FHitsModel->hitsChanged();
    FHitsNote->setText(FHits.empty() ? QStringLiteral("Keine Treffer")
                                     : QStringLiteral("%1 Treffer").arg(FHits.size()));
    FList.hide();
    FHitsPanel->show();
}

void TVaultSearch::endSearch() {
    FTypingPause->stop();
    FWaitingForIdle = false;
    // Read before the panel is hidden, because hiding the focused view moves the focus away.
    const bool hadFocus = FHitsView->hasFocus();
    {
        // Blocks the field's signals during the clear, so textChanged does not call endSearch
        // again from inside endSearch.
        const QSignalBlocker block(FField);
        FField->clear();
    }
    FHits.clear();
    FHitsModel->hitsChanged();
    FHitsPanel->hide();
    FList.show();
    if (hadFocus && FList.currentWidget())
        FList.currentWidget()->setFocus();
}

void TVaultSearch::goToHit(int row) {
    // Rows outside the current hits are ignored; the hits may have changed since the row was
    // activated.
    if (row < 0 || std::size_t(row) >= FHits.size())
        return;
    runWhenIdle(FUi, FBusy, [&] {
        // Copied, because endSearch below clears FHits before hit.folder and hit.storageName are
        // used.
        const TFoundEntry hit = FHits[std::size_t(row)];
        // Gone since the search (deleted, moved elsewhere): the hits anew.
        if (childKindAt(FVault.folderPathAt(hit.folder) + hit.storageName) == TChildKind::Missing) {
            searchNow();
            return;
        }
        // The search ends before the move, so the list is back on screen when FShowFolder rebuilds
        // it and selectEntry marks the hit.
        endSearch();
        FVault.moveTo(hit.folder);
        FShowFolder();
        FList.selectEntry(hit.storageName);
        if (FList.currentWidget())
            FList.currentWidget()->setFocus();
    });
}

void TVaultSearch::showBusy(bool busy) {
    // While busy, hits cannot be followed from the view.
    FHitsView->setEnabled(!busy);
    // What was asked for meanwhile, or the hits again after what the
    // operation changed.
    if (!busy && (FWaitingForIdle || showingHits()))
        searchNow();
}

bool TVaultSearch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    // Keys reach this filter from the field and the hits view, the two objects it is installed on.
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Escape in either of them ends the search and is consumed.
    if (key == Qt::Key_Escape) {
        endSearch();
        return true;
    }
    // From the field down into the hits: Return (at once, without the
    // typing pause) and the arrow down.
    if (watched == FField &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down)) {
        // Return and Enter always search at once. The down arrow searches only when a typed search
        // is still pending; otherwise it just moves into the hits already shown.
        if (key != Qt::Key_Down || FTypingPause->isActive())
            searchNow();
        if (showingHits() && !FHits.empty()) {
            FHitsView->setFocus();
            if (!FHitsView->currentIndex().isValid())
                FHitsView->setCurrentIndex(FHitsModel->index(0, 0));
        }
        // Consumed even when no hits are shown, so these keys do nothing else in the field.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
