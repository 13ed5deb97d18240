// The main page: the file list in its two views, its selection, sorting,
// navigation and context menus, and the commands started from it.
#include "ui/folderMount.h"
#include "ui/mainWindow.h"

#include "app/workFolders.h"
#include "base/error.h"
#include "ops/exportArchive.h"
#include "ops/exportFiles.h"
#include "ops/importSources.h"
#include "ops/importRun.h"
#include "platform/launcher.h"
#include "platform/paths.h"
#include "ui/fileIcons.h"
#include "ui/storedFilesDrag.h"
#include "ui/widgetLook.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>
#include <tuple>

void TfrmMain::buildMainPage() {
    pageMain = new QWidget(PageControl);
    auto* v = new QVBoxLayout(pageMain);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* band = new QWidget(pageMain);
    band->setFixedHeight(57);
    Button1 = new QPushButton(QStringLiteral("Dateien importieren"), band);
    Button1->setGeometry(0, 3, 121, 25);
    Button2 = new QPushButton(QStringLiteral("Ordner importieren"), band);
    Button2->setGeometry(127, 3, 121, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
    btnMountFolder = new QPushButton(QStringLiteral("Als Ordner einbinden"), band);
    btnMountFolder->setObjectName(QStringLiteral("btnMountFolder"));
    btnMountFolder->setGeometry(254, 3, 131, 25);
    connect(btnMountFolder, &QPushButton::clicked, this,
            [this] { guarded([this] { mountAsFolderClicked(); }); });
    rgKind = new QGroupBox(QStringLiteral("Ansicht"), band);
    rgKind->setObjectName(QStringLiteral("rgKind"));
    auto* rg = new QVBoxLayout(rgKind);
    rg->setContentsMargins(6, 0, 6, 2);
    rg->setSpacing(0);
    rbLargeIcons = new QRadioButton(QStringLiteral("Große Symbole"), rgKind);
    rbDetails = new QRadioButton(QStringLiteral("Details"), rgKind);
    rg->addWidget(rbLargeIcons);
    rg->addWidget(rbDetails);
    auto* group = new QButtonGroup(rgKind);
    group->addButton(rbLargeIcons, 0);
    group->addButton(rbDetails, 1);
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { guarded([this, id] { rgKindClick(id); }); });
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->addStretch(1);
    rgKind->setFixedWidth(142);
    bandLayout->addWidget(rgKind);
    v->addWidget(band);

    lblPath = infoLabel(pageMain);
    lblName = infoLabel(pageMain);
    lblFileSize = infoLabel(pageMain);
    v->addWidget(lblPath);
    v->addWidget(lblName);
    v->addWidget(lblFileSize);

    list = new QStackedWidget(pageMain);
    listIcons = new QListWidget(list);
    listIcons->setViewMode(QListView::IconMode);
    listIcons->setIconSize(QSize(32, 32));
    listIcons->setGridSize(QSize(96, 72));
    listIcons->setResizeMode(QListView::Adjust);
    listIcons->setMovement(QListView::Static);
    listIcons->setWordWrap(true);
    listDetails = new QTreeWidget(list);
    listDetails->setRootIsDecorated(false);
    listDetails->setUniformRowHeights(true);
    listDetails->setIconSize(QSize(16, 16));
    listDetails->setHeaderLabels(
        {QStringLiteral("Dateiname"), QStringLiteral("Größe"), QStringLiteral("Änderungsdatum")});
    listDetails->header()->setSectionsClickable(true);
    listDetails->header()->setStretchLastSection(false);
    listDetails->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    listDetails->setColumnWidth(0, 240);
    listDetails->setColumnWidth(1, 140);
    listDetails->setColumnWidth(2, 140);
    connect(listDetails->header(), &QHeaderView::sectionClicked, this,
            [this](int c) { guarded([this, c] { listColumnClick(c); }); });
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(listIcons),
                                    static_cast<QAbstractItemView*>(listDetails)}) {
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
                [this] { guarded([this] { listMouseDown(Qt::RightButton); }); });
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this] { guarded([this] { listDblClick(); }); });
        list->addWidget(view);
    }
    auto selectionHandler = [this](const QItemSelection& selected,
                                   const QItemSelection& deselected) {
        guarded([&] {
            for (const QModelIndex& i : deselected.indexes())
                if (i.column() == 0)
                    listSelectItem(i.row(), false);
            for (const QModelIndex& i : selected.indexes())
                if (i.column() == 0)
                    listSelectItem(i.row(), true);
        });
    };
    connect(listIcons->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            selectionHandler);
    connect(listDetails->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            selectionHandler);
    v->addWidget(list, 1);
    PageControl->addWidget(pageMain);
}

void TfrmMain::buildContextMenus() {
    // Each item with its command; items without one are shown disabled.
    using Handler = void (TfrmMain::*)();
    auto makeMenu = [this](std::initializer_list<std::pair<const char*, Handler>> items) {
        auto* menu = new QMenu(this);
        for (const auto& [text, handler] : items) {
            QAction* a = menu->addAction(QString::fromUtf8(text));
            if (handler)
                connect(a, &QAction::triggered, this,
                        [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
            else
                a->setEnabled(false);
        }
        return menu;
    };
    menuEmpty = makeMenu({{"Neuer Ordner", &TfrmMain::NeuerOrdner1Click},
                          {"Einfügen  (Strg + V)", &TfrmMain::Einfgen1Click}});
    menuFolder = makeMenu({{"Ordner exportieren", &TfrmMain::Exportieren2Click},
                           {"Ordner löschen", &TfrmMain::Ordnerlschen1Click},
                           {"Neuer Ordner", &TfrmMain::Ordnererstellen1Click},
                           {"Umbenennen", &TfrmMain::Ordnerunbenennen1Click}});
    const Handler archiveExport = &TfrmMain::ExportierenalsDatei1Click;
    menuFile = makeMenu({{"Ausführen", &TfrmMain::ffnen1Click},
                         {"Exportieren als  verschlüsseltes Dateiarchiv", archiveExport},
                         {"Exportieren", &TfrmMain::Exportieren1Click},
                         {"Löschen", &TfrmMain::Lschen1Click},
                         {"Umbenennen", &TfrmMain::Unbenennen1Click},
                         {"Kopieren (Strg + C)", &TfrmMain::Kopieren1Click},
                         {"Ausschneiden  (Strg + X)", &TfrmMain::Ausschneiden1Click}});
}

bool TfrmMain::offerToDelete() const {
    return FSession.settings().fileDelete;
}

void TfrmMain::Button1Click() {
    if (FImportBusy)
        return;
    const QStringList chosen = chooseFiles(QStringLiteral("Dateien importieren"));
    whileImporting([&] { importChosenFiles(FSession.vault(), *this, chosen, offerToDelete()); });
    if (!chosen.isEmpty())
        rebuildFileList();
}

void TfrmMain::Button2Click() {
    if (FImportBusy)
        return;
    const auto chosen = chooseFolder(QStringLiteral("Ordner importieren"));
    const QString folder = chosen ? QDir::fromNativeSeparators(*chosen) : QString();
    whileImporting([&] {
        importFolder(FSession.vault(), *this, folder, offerToDelete(),
                     [this] { rebuildFileList(); });
    });
}

void TfrmMain::DropFileTargetDrop(const QStringList& paths) {
    if (paths.isEmpty() || FImportBusy)
        return;
    whileImporting([&] { importDroppedItems(FSession.vault(), *this, paths, offerToDelete()); });
    rebuildFileList();
}

void TfrmMain::whileImporting(const std::function<void()>& operation) {
    setImportBusy(true);
    struct Done {
        TfrmMain& window;
        ~Done() { window.setImportBusy(false); }
    } done{*this};
    operation();
}

void TfrmMain::setImportBusy(bool busy) {
    FImportBusy = busy;
    list->setEnabled(!busy);
    Button1->setEnabled(!busy);
    Button2->setEnabled(!busy);
    btnLogin->setEnabled(!busy);
    actLogout->setEnabled(!busy);
}

bool TfrmMain::detailsView() const {
    return list->currentWidget() == listDetails;
}

void TfrmMain::rgKindClick(int index) {
    list->setCurrentWidget(index == 0 ? static_cast<QWidget*>(listIcons) : listDetails);
    rebuildFileList();
}

void TfrmMain::rebuildFileList() {
    FCurrentItem = -1;
    lblPath->setText(pathLabel(FSession.vault()));
    FEntries = buildFileList(FSession.vault(), detailsView());
    sortFileList(FEntries, FSort);
    fillListWidgets();
    StatusBar1->update();
}

void TfrmMain::sortList() {
    sortFileList(FEntries, FSort);
    fillListWidgets();
}

void TfrmMain::fillListWidgets() {
    const QSignalBlocker blockIcons(listIcons->selectionModel());
    const QSignalBlocker blockDetails(listDetails->selectionModel());
    FCurrentItem = -1;
    listIcons->setUpdatesEnabled(false);
    listDetails->setUpdatesEnabled(false);
    listIcons->clear();
    listDetails->clear();
    const bool details = detailsView();
    QList<QTreeWidgetItem*> rows;
    for (const TListEntry& e : FEntries) {
        const QIcon icon = e.kind == TListEntry::Kind::File ? fileIcon(e.caption) : folderIcon();
        if (details) {
            auto* item =
                new QTreeWidgetItem(QStringList{e.caption, e.hasSubItems ? e.sizeText : QString(),
                                                e.hasSubItems ? e.dateText : QString()});
            item->setIcon(0, icon);
            rows.append(item);
        } else {
            new QListWidgetItem(icon, e.caption, listIcons);
        }
    }
    listDetails->addTopLevelItems(rows);
    listIcons->setUpdatesEnabled(true);
    listDetails->setUpdatesEnabled(true);
}

QStringList TfrmMain::listCaptions() const {
    QStringList captions;
    for (const TListEntry& e : FEntries)
        captions << e.caption;
    return captions;
}

QStringList TfrmMain::selectedNames() const {
    QStringList names;
    const QAbstractItemView* view = detailsView() ? static_cast<QAbstractItemView*>(listDetails)
                                                  : static_cast<QAbstractItemView*>(listIcons);
    QList<int> rows;
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
        names << FEntries[r].caption;
    return names;
}

void TfrmMain::listColumnClick(int column) {
    // The selection and the current entry move with their entries.
    const auto identity = [](const TListEntry& e) {
        return std::tuple(int(e.kind), e.storageName, e.caption);
    };
    QAbstractItemView* view = detailsView() ? static_cast<QAbstractItemView*>(listDetails)
                                            : static_cast<QAbstractItemView*>(listIcons);
    QList<std::tuple<int, QString, QString>> selected;
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        if (i.row() < FEntries.size())
            selected << identity(FEntries[i.row()]);
    const auto identityAt = [&](int row) {
        return row >= 0 && row < FEntries.size() ? std::optional(identity(FEntries[row]))
                                                 : std::nullopt;
    };
    const auto currentIdentity = identityAt(FCurrentItem);
    const auto viewCurrentIdentity = identityAt(view->currentIndex().row());

    FSort.sortByColumn(column);
    sortList();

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
            FCurrentItem = row;
    }
}

void TfrmMain::listSelectItem(int row, bool selected) {
    if (row < 0 || row >= FEntries.size())
        return;
    if (!selected) {
        FCurrentItem = -1; // the labels keep their texts
        return;
    }
    FCurrentItem = row;
    const TListEntry& e = FEntries[row];
    if (e.kind == TListEntry::Kind::Parent) {
        lblName->clear();
        lblFileSize->clear();
        return;
    }
    lblName->setText(e.caption);
    lblFileSize->setText(
        formatSize(fileSize(FSession.vault().currentFolderPath() + e.storageName)));
}

void TfrmMain::listDblClick() {
    const TListEntry* current =
        FCurrentItem >= 0 && FCurrentItem < FEntries.size() ? &FEntries[FCurrentItem] : nullptr;
    const TDoubleClickOutcome outcome = doubleClickEntry(FSession.vault(), current);
    if (outcome.result == DoubleClickResult::Nothing)
        return;
    if (outcome.result == DoubleClickResult::OpenFile) {
        const QString caption = current->caption;
        struct Rebuild {
            TfrmMain& window;
            ~Rebuild() { window.rebuildFileList(); }
        } rebuild{*this}; // in every case, also after an error
        if (openCaption(caption) != OpenOutcome::Locked)
            FCurrentItem = -1;
        return;
    }
    rebuildFileList();
}

OpenOutcome TfrmMain::openCaption(const QString& caption) {
    const auto folder =
        openWorkFolder(FSession.workCopiesInPerUserFolder(), FSession.vault().root());
    return FOpenFiles->open(FSession.vault(), caption, *folder);
}

void TfrmMain::ffnen1Click() {
    if (selectedNames().size() > 1) {
        showMessage(QStringLiteral("Bitte wählen Sie nur eine Datei aus!"));
        return;
    }
    if (FCurrentItem < 0 || FCurrentItem >= FEntries.size())
        return;
    const QString caption = FEntries[FCurrentItem].caption;
    struct Rebuild {
        TfrmMain& window;
        ~Rebuild() { window.rebuildFileList(); }
    } rebuild{*this};
    openCaption(caption);
}

bool TfrmMain::selectionHasOnlyFiles() const {
    const QAbstractItemView* view = detailsView() ? static_cast<QAbstractItemView*>(listDetails)
                                                  : static_cast<QAbstractItemView*>(listIcons);
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        if (i.row() < FEntries.size() &&
            pathKind(FSession.vault().currentFolderPath() +
                     FSession.vault().storageNameOf(FEntries[i.row()].caption)) == PathKind::Folder)
            return false;
    return true;
}

void TfrmMain::Exportieren1Click() {
    if (!selectionHasOnlyFiles()) {
        showMessage(QStringLiteral("Es können nur Dateien exportiert werden!"));
        return;
    }
    const QStringList names = selectedNames();
    const auto chosen = chooseFolder(QStringLiteral("Exportieren"));
    if (!chosen || chosen->isEmpty())
        return;
    const QString destination = withDelimiter(QDir::fromNativeSeparators(*chosen));
    if (exportStoredFiles(FSession.vault(), names, destination) > 0)
        platform::showInFileManager(destination + names.front());
}

void TfrmMain::ExportierenalsDatei1Click() {
    if (!selectionHasOnlyFiles()) {
        showMessage(QStringLiteral("Es können nur Dateien exportiert werden!"));
        return;
    }
    const QStringList names = selectedNames();
    const auto chosen =
        chooseFileToWrite(QStringLiteral("Exportieren als verschlüsseltes Dateiarchiv"));
    if (!chosen || chosen->isEmpty())
        return;
    const auto password =
        inputBox(QStringLiteral("ExportFile"), QStringLiteral("Passwort für Archiv"), QString());
    if (!password)
        return;
    const QString archive = archivePathFor(QDir::fromNativeSeparators(*chosen));
    exportArchive(FSession.vault(), archiveItemsInCurrentFolder(FSession.vault(), names), archive,
                  *password, FSession.workFolder());
    platform::showInFileManager(archive);
}

void TfrmMain::Exportieren2Click() {
    const auto chosen = chooseFolder(QStringLiteral("Ordner exportieren"));
    if (!chosen || chosen->isEmpty() || FCurrentItem < 0 || FCurrentItem >= FEntries.size())
        return;
    exportFolderFiles(FSession.vault(), FEntries[FCurrentItem].caption,
                      QDir::fromNativeSeparators(*chosen));
}

TStoredFilesMimeData* TfrmMain::storedFilesDragData() {
    if (!selectionHasOnlyFiles())
        return nullptr;
    const QStringList names = selectedNames();
    if (names.isEmpty())
        return nullptr;
    // A folder of its own for each drag: names never meet those of another
    // drag or open, and what a drag left is known and removed.
    const auto workFolder = openPrivateFolder(FSession.perUserWorkFolder());
    FDragFolders.push_back(std::make_unique<TEditFolder>(*workFolder, TEditFolder::Kind::Drag));
    TEditFolder* folder = FDragFolders.back().get();
    QStringList paths;
    for (const QString& name : names)
        paths << folder->copyFolderPath() + name;
    return new TStoredFilesMimeData(paths, [this, names, folder] {
        guarded([&] { exportStoredFilesInto(FSession.vault(), names, folder->copyFolder()); });
    });
}

void TfrmMain::dragEnded(TStoredFilesMimeData* data, bool dropped) {
    // Files a target took away are its own now; what it left goes at exit.
    // Without a drop nothing of it is wanted.
    if (dropped || !data || data->paths().isEmpty())
        return;
    for (auto it = FDragFolders.begin(); it != FDragFolders.end(); ++it)
        if (data->paths().front().startsWith((*it)->copyFolderPath())) {
            (*it)->remove();
            FDragFolders.erase(it);
            return;
        }
}

void TfrmMain::startStoredFilesDrag() {
    if (FDragging)
        return;
    TStoredFilesMimeData* data = storedFilesDragData();
    if (!data)
        return;
    FDragging = true;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction result = drag->exec(Qt::MoveAction, Qt::MoveAction);
    FDragging = false;
    dragEnded(data, result != Qt::IgnoreAction);
}

void TfrmMain::listBackspace() {
    FSession.vault().leaveFolder();
    rebuildFileList();
}

void TfrmMain::listMouseDown(Qt::MouseButton button) {
    if (button != Qt::RightButton)
        return;
    FLastMenu = nullptr;
    const TListEntry* current =
        FCurrentItem >= 0 && FCurrentItem < FEntries.size() ? &FEntries[FCurrentItem] : nullptr;
    switch (contextMenuFor(FSession.vault(), current)) {
    case MenuKind::EmptyArea:
        FLastMenu = menuEmpty;
        break;
    case MenuKind::Folder:
        FLastMenu = menuFolder;
        break;
    case MenuKind::File:
        FLastMenu = menuFile;
        break;
    case MenuKind::None:
        if (current && current->kind == TListEntry::Kind::Parent)
            FCurrentItem = -1;
        break;
    }
    if (FLastMenu)
        FLastMenu->popup(QCursor::pos());
}

// ---- the vault as a folder --------------------------------------------------

void TfrmMain::mountAsFolderClicked() {
    if (!FFolderMount) {
        FFolderMount = new TFolderMount(this);
        connect(FFolderMount, &TFolderMount::ended, this, [this] { unmountFolder(); });
    }
    if (!FFolderMount->isMounted()) {
        FFolderMount->mount(FSession.vault().root(), FSession.vault().password());
        if (!lblMounted) {
            lblMounted = new QLabel(StatusBar1);
            StatusBar1->addPermanentWidget(lblMounted);
        }
        lblMounted->setText(QStringLiteral("Als Ordner eingebunden: %1")
                                .arg(QDir::toNativeSeparators(FFolderMount->mountPoint())));
        lblMounted->show();
    }
    // The folder itself in the desktop's program for folders (the file
    // manager); where there is none, its place in the file manager.
    try {
        platform::openWithAssociatedProgram(FFolderMount->mountPoint());
    } catch (const EAppError&) {
        platform::showInFileManager(FFolderMount->mountPoint());
    }
}

void TfrmMain::unmountFolder() {
    if (FFolderMount)
        FFolderMount->unmount();
    if (lblMounted)
        lblMounted->hide();
}
