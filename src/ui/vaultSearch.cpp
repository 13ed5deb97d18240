#include "ui/vaultSearch.h"

#include "ui/busyState.h"
#include "ui/fileIcons.h"
#include "ui/fileListView.h"
#include "ui/guarded.h"
#include "vault/folderChildren.h"
#include "vault/vault.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The choices of where to search, in the order of the box.
enum SearchScope { WholeVault = 0, BelowFolderShown = 1 };

// The folder column: the display path as the path label shows it.
QString folderText(const TFolderPosition& folder) {
    if (folder.displayNames.isEmpty())
        return QStringLiteral("(oberste Ebene)");
    return QDir::toNativeSeparators(folder.displayNames.join(QLatin1Char('/')) + QLatin1Char('/'));
}

} // namespace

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
    FHitsView = new QTreeWidget(FHitsPanel);
    FHitsView->setObjectName(QStringLiteral("searchHits"));
    FHitsView->setRootIsDecorated(false);
    FHitsView->setUniformRowHeights(true);
    FHitsView->setIconSize(QSize(16, 16));
    FHitsView->setSelectionMode(QAbstractItemView::SingleSelection);
    FHitsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FHitsView->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Ordner")});
    FHitsView->header()->setSectionResizeMode(QHeaderView::Stretch);
    p->addWidget(FHitsNote);
    p->addWidget(FHitsView, 1);
    v->addWidget(FHitsPanel, 1);
    FHitsPanel->hide();

    FTypingPause = new QTimer(this);
    FTypingPause->setSingleShot(true);
    FTypingPause->setInterval(kTypingPauseMs);
    connect(FTypingPause, &QTimer::timeout, this, &TVaultSearch::searchNow);
    connect(FField, &QLineEdit::textEdited, this, &TVaultSearch::textTyped);
    // The clear button empties the field without an edit of its own.
    connect(FField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            endSearch();
    });
    connect(FScope, &QComboBox::currentIndexChanged, this, [this] {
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
    FHits = pattern.isValid() ? findEntries(FVault, below, pattern) : std::vector<TFoundEntry>{};
    showHits();
}

void TVaultSearch::showHits() {
    FHitsView->setUpdatesEnabled(false);
    FHitsView->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(qsizetype(FHits.size()));
    for (const TFoundEntry& hit : FHits) {
        const QString& name = hit.displayPath.back();
        auto* item = new QTreeWidgetItem(QStringList{name, folderText(hit.folder)});
        item->setIcon(0, hit.isFolder ? folderIcon() : fileIcon(name));
        rows.append(item);
    }
    FHitsView->addTopLevelItems(rows);
    FHitsView->setUpdatesEnabled(true);
    FHitsNote->setText(FHits.empty() ? QStringLiteral("Keine Treffer")
                                     : QStringLiteral("%1 Treffer").arg(FHits.size()));
    FList.hide();
    FHitsPanel->show();
}

void TVaultSearch::endSearch() {
    FTypingPause->stop();
    FWaitingForIdle = false;
    const bool hadFocus = FHitsView->hasFocus();
    {
        const QSignalBlocker block(FField);
        FField->clear();
    }
    FHits.clear();
    FHitsView->clear();
    FHitsPanel->hide();
    FList.show();
    if (hadFocus && FList.currentWidget())
        FList.currentWidget()->setFocus();
}

void TVaultSearch::goToHit(int row) {
    if (row < 0 || std::size_t(row) >= FHits.size())
        return;
    runWhenIdle(FUi, FBusy, [&] {
        const TFoundEntry hit = FHits[std::size_t(row)];
        // Gone since the search (deleted, moved elsewhere): the hits anew.
        if (childKindAt(FVault.folderPathAt(hit.folder) + hit.storageName) == TChildKind::Missing) {
            searchNow();
            return;
        }
        endSearch();
        FVault.moveTo(hit.folder);
        FShowFolder();
        FList.selectEntry(hit.storageName);
        if (FList.currentWidget())
            FList.currentWidget()->setFocus();
    });
}

void TVaultSearch::showBusy(bool busy) {
    FHitsView->setEnabled(!busy);
    // What was asked for meanwhile, or the hits again after what the
    // operation changed.
    if (!busy && (FWaitingForIdle || showingHits()))
        searchNow();
}

bool TVaultSearch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
        endSearch();
        return true;
    }
    // From the field down into the hits: Return (at once, without the
    // typing pause) and the arrow down.
    if (watched == FField &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down)) {
        if (key != Qt::Key_Down || FTypingPause->isActive())
            searchNow();
        if (showingHits() && FHitsView->topLevelItemCount() > 0) {
            FHitsView->setFocus();
            if (!FHitsView->currentItem())
                FHitsView->setCurrentItem(FHitsView->topLevelItem(0));
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
