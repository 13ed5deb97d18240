/*
 * Helpers that give each window test a throwaway folder and drive a TMainWindow the way a user
 * would. TWindowTestFolder moves the process's current directory into its "work" folder and points
 * TEMP and XDG_RUNTIME_DIR at its "tmp" folder; its destructor restores only the current
 * directory. makeWindow writes path.txt there, naming the "parent" folder, before it builds the
 * window. Controls are looked up by object name through control<T>. The gestures send real mouse,
 * key, context-menu and drag-and-drop events to the details view's viewport, so the window's own
 * handlers run. store writes files into a fresh source folder and drops them onto the window.
 */
#include "windowTestSupport.h"

#include "ui/fileListPage.h"
#include "ui/fileListView.h"
#include "vault/vault.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

// Parent folders are created first, so nested paths such as src1/a/b.txt work. A failed open ends
// this helper through QVERIFY and leaves the file unwritten.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be read yields a marker rather than empty bytes, so a comparison tells a
    // missing file apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray storedContent(const QString& vaultFile, const QString& password,
                         const QString& scratch) {
    // Decrypts the vault file with the password into scratch, then reads scratch back. If nothing
    // was written there, the result is the "<unreadable>" marker.
    TVault reader;
    reader.decryptVaultFileWithPassword(vaultFile, scratch, QString(), password);
    return readAll(scratch);
}

void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& info :
         QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + info.fileName();
        if (info.isDir())
            copyTree(info.filePath(), target);
        else {
            // QFile::copy does not overwrite an existing target, so copying into a tree that
            // already exists leaves its old files in place.
            QFile::copy(info.filePath(), target);
            // Each copy is made readable and writable by its owner, so tests can change and delete
            // files whose source is read-only.
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
}

// ---- the folder -------------------------------------------------------------

TWindowTestFolder::TWindowTestFolder() : FOldCurrent(QDir::currentPath()) {
    QDir().mkpath(programFolder());
    QDir().mkpath(filePath(QStringLiteral("work")));
    // From here on, relative paths such as path.txt in makeWindow land in "work".
    QDir::setCurrent(filePath(QStringLiteral("work")));
    qputenv("TEMP", filePath(QStringLiteral("tmp")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", filePath(QStringLiteral("tmp")).toUtf8());
}

TWindowTestFolder::~TWindowTestFolder() {
    // The next test's folder starts again from the same current directory.
    QDir::setCurrent(FOldCurrent);
}

void TWindowTestFolder::copySampleVault() const {
    // TRESORIX_TEST_DATA is a string-literal macro joined to the path. The copy lands in "parent",
    // which makeWindow names in path.txt.
    copyTree(QStringLiteral(TRESORIX_TEST_DATA "/sample-vault/[hortbox]"),
             filePath(QStringLiteral("parent/[hortbox]")));
}

namespace {

// The scripted answers, with the repeat of a first password answered by
// what the window's password box holds.
class TRepeatingAnswers : public TUserInterface {
public:
    // Every call is forwarded to the scripted interface except the repeated-password prompt.
    explicit TRepeatingAnswers(TUserInterface& scripted) : FScripted(scripted) {}
    // makeWindow sets this only after the window is built, so any prompt asked during construction
    // goes to the script.
    const TMainWindow* window = nullptr;

    void showMessage(const QString& text) override { FScripted.showMessage(text); }
    Button ask(const QString& text, const Buttons& buttons, Look look) override {
        return FScripted.ask(text, buttons, look);
    }
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& value) override {
        return FScripted.inputBox(caption, prompt, value);
    }
    std::optional<QString> inputPassword(const QString& caption, const QString& prompt) override {
        // The repeat prompt is answered with the current text of the window's password edit, so a
        // test scripts only the first password and the repeat always matches it.
        if (window && caption == QStringLiteral("Kennwort wiederholen"))
            return control<QLineEdit>(*window, QStringLiteral("passwordEdit"))->text();
        return FScripted.inputPassword(caption, prompt);
    }
    QStringList chooseFiles(const QString& caption) override {
        return FScripted.chooseFiles(caption);
    }
    std::optional<QString> chooseFolder(const QString& caption) override {
        return FScripted.chooseFolder(caption);
    }
    std::optional<QString> chooseFileToWrite(const QString& caption) override {
        return FScripted.chooseFileToWrite(caption);
    }
    void progressCopy(int percent, const QString& text) override {
        FScripted.progressCopy(percent, text);
    }
    void progressAll(int percent, const QString& text) override {
        FScripted.progressAll(percent, text);
    }
    void processEvents() override { FScripted.processEvents(); }

private:
    TUserInterface& FScripted;
};

} // namespace

// The arguments are taken by value, so the prepend does not change the caller's list; the program
// path becomes the first argument.
std::unique_ptr<TMainWindow> TWindowTestFolder::makeWindow(TUserInterface& ui, QStringList args) {
    QDir().mkpath(filePath(QStringLiteral("parent")));
    // This is a relative path, so it is written into the current directory, which the constructor
    // set to "work".
    writeFile(QStringLiteral("path.txt"), filePath(QStringLiteral("parent")).toUtf8());
    args.prepend(programFolder() + QStringLiteral("/tresorix"));
    TUserInterface* answers = &ui;
    TRepeatingAnswers* repeating = nullptr;
    if (repeatFirstPassword) {
        // The wrapper is kept in FAnswers on the folder, because the window only receives a raw
        // pointer to it.
        FAnswers.push_back(std::make_unique<TRepeatingAnswers>(ui));
        // The static_cast is sound because the element was just created as a TRepeatingAnswers.
        answers = repeating = static_cast<TRepeatingAnswers*>(FAnswers.back().get());
    }
    auto w = std::make_unique<TMainWindow>(programFolder(), args, answers);
    if (repeating)
        repeating->window = w.get();
    w->show();
    return w;
}

void TWindowTestFolder::store(TMainWindow& w, const QList<QPair<QString, QByteArray>>& files) {
    // The counter gives each call its own folder (src1/, src2/, and so on), so files with the same
    // name in later calls do not collide.
    const QString folder = filePath(QStringLiteral("src%1/").arg(++FSources));
    QStringList paths;
    for (const auto& [name, content] : files) {
        paths << folder + name;
        writeFile(paths.last(), content);
    }
    // The drop's acceptance flags are not checked here.
    dropFiles(w, paths);
}

// ---- controls ---------------------------------------------------------------

QPushButton* button(const QObject& parent, const QString& name) {
    return control<QPushButton>(parent, name);
}

QCheckBox* checkBox(const QObject& parent, const QString& name) {
    return control<QCheckBox>(parent, name);
}

QString labelText(const QObject& parent, const QString& name) {
    return control<QLabel>(parent, name)->text();
}

TFileListPage& fileListPage(const TMainWindow& w) {
    return *control<TFileListPage>(w, QStringLiteral("fileListPage"));
}

TFileListView& fileList(const TMainWindow& w) {
    return *control<TFileListView>(w, QStringLiteral("fileList"));
}

QTreeWidget* detailsView(const TMainWindow& w) {
    return control<QTreeWidget>(w, QStringLiteral("detailsView"));
}

QString currentPage(const TMainWindow& w) {
    // Reports the shown page by the object name of the current widget in the "pages" stack.
    return control<QStackedWidget>(w, QStringLiteral("pages"))->currentWidget()->objectName();
}

void createFolder(TMainWindow& w, const QString& name) {
    // The folder is created through the vault directly, so the page is told to show its folder
    // again in order to list it.
    w.session().vault().createFolder(name);
    fileListPage(w).showFolder();
}

// ---- gestures ---------------------------------------------------------------

void login(TMainWindow& w, const QString& password) {
    control<QLineEdit>(w, QStringLiteral("passwordEdit"))->setText(password);
    // The login goes through a real click, so it runs the button's own handler.
    QTest::mouseClick(control<QPushButton>(w, QStringLiteral("loginButton")), Qt::LeftButton);
}

QStringList listCaptions(const TMainWindow& w) {
    return fileList(w).captions();
}

int rowOf(const TMainWindow& w, const QString& caption) {
    // Returns -1 when no row has that caption.
    return int(listCaptions(w).indexOf(caption));
}

void select(TMainWindow& w, const QString& caption) {
    const int row = rowOf(w, caption);
    // A failure returns only from this helper, and the message names the caption that was missing.
    QVERIFY2(row >= 0, qPrintable(caption));
    QTreeWidget* view = detailsView(w);
    // The selection is cleared first, so the named row ends up as the only chosen one.
    view->clearSelection();
    view->setCurrentItem(view->topLevelItem(row));
}

void selectAlso(TMainWindow& w, const QString& caption) {
    const int row = rowOf(w, caption);
    QVERIFY2(row >= 0, qPrintable(caption));
    QTreeWidget* view = detailsView(w);
    // Select combined with Rows adds the whole row without clearing the others and leaves the
    // current item unchanged.
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void doubleClickCurrent(TMainWindow& w) {
    QTreeWidget* view = detailsView(w);
    const QRect row = view->visualRect(view->currentIndex());
    // An invalid rectangle means there is no current row to click.
    QVERIFY(row.isValid());
    // As the system sends it: a click, then the double-click and its
    // release on the same spot.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, row.center());
}

void enter(TMainWindow& w, const QString& caption) {
    select(w, caption);
    doubleClickCurrent(w);
}

void goUp(TMainWindow& w) {
    // Going up is done with the Backspace key sent to the details view.
    QTest::keyClick(detailsView(w), Qt::Key_Backspace);
}

QMenu* rightClick(TMainWindow& w) {
    QTreeWidget* view = detailsView(w);
    // A mouse-reason context menu event at (5,5) in the viewport, with the global position mapped
    // from it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            view->viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(view->viewport(), &event);
    // The page keeps its last menu. The menu is hidden at once, so no popup stays open while the
    // caller inspects or triggers its actions.
    QMenu* menu = fileListPage(w).lastContextMenu();
    if (menu)
        menu->hide();
    return menu;
}

void chooseMenuItem(TMainWindow& w, const QString& text) {
    QMenu* menu = rightClick(w);
    QVERIFY2(menu, qPrintable(text));
    for (QAction* a : menu->actions())
        if (a->text() == text) {
            QVERIFY2(a->isEnabled(), qPrintable(text));
            a->trigger();
            return;
        }
    // This is reached only when no action carries the text.
    QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
}

void clickHeader(TMainWindow& w, int column) {
    QHeaderView* header = detailsView(w)->header();
    // The click goes to the middle of the section in viewport coordinates, so horizontal scrolling
    // is taken into account.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

TDropResult dropUrls(TMainWindow& w, const QList<QUrl>& urls) {
    QWidget* target = detailsView(w)->viewport();
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(5, 5);
    TDropResult result;
    // An enter event and then a drop event are sent to the same viewport, both offering copy and
    // link, and each one's acceptance is recorded separately.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    result.enterAccepted = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    result.dropAccepted = drop.isAccepted();
    return result;
}

void dropFiles(TMainWindow& w, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    dropUrls(w, urls);
}
