// Delete, rename, new folder, copy, cut and paste through the real main
// window, driven by its menu items and keys with scripted answers, headless.
#include "core/failingWrites.h"
#include "core/scriptedUi.h"
#include "persist/textFile.h"
#include "ui/fileListPage.h"
#include "ui/fileListView.h"
#include "ui/listKeys.h"
#include "ui/mainWindow.h"
#include "ui/nameDialog.h"
#include "vault/vault.h"
#include "windowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

using Button = TUserInterface::Button;

namespace {

// Sorts a copy, since the argument is taken by value. This lets caption lists be compared whatever
// order the list shows them in, for example after a rename moves an entry.
QStringList sorted(QStringList list) {
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// Each test function gets a fresh test folder and a fresh scripted interface from init. The
// scripted interface hands out queued inputs and answers in order and records the dialogs,
// questions, messages and looks it was shown, so the tests compare those records afterwards.
class TestEntryCommands : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init can build a new folder for every test and cleanup can drop it,
    // after the test function's window has already gone out of scope.
    std::unique_ptr<TWindowTestFolder> dir;
    // Reassigned in init, so inputs and answers left unused by one test, and prompts recorded in
    // it, never reach the next test.
    TScriptedUserInterface ui;

    // A window on an empty vault, logged in.
    std::unique_ptr<TMainWindow> makeWindow() {
        // The returned window is owned by the caller and dies at the end of the test function,
        // before cleanup removes the folder under it. Every test logs in with the same password.
        auto w = dir->makeWindow(ui);
        login(*w, QStringLiteral("geheim"));
        return w;
    }
    // Files stored in the window's current folder by a drop on the list.
    void store(TMainWindow& w, const QList<QPair<QString, QByteArray>>& files) {
        // Passes straight to the folder helper, which stores the files through the window itself
        // rather than by writing into the vault directly.
        dir->store(w, files);
    }
    // A negative row means the caption is not listed, and then the result is an empty string.
    // Otherwise the entry at that row of the list model gives its storage name, which assumes
    // rowOf counts rows the same way entries() is indexed.
    static QString storageOf(TMainWindow& w, const QString& caption) {
        const int row = rowOf(w, caption);
        return row < 0 ? QString() : fileList(w).entries()[row].storageName;
    }
    // Joins folder path and storage name by plain concatenation, as tableLines does with "lookup".
    // An unlisted caption therefore yields the folder path itself.
    static QString pathOf(TMainWindow& w, const QString& caption) {
        return w.session().vault().currentFolderPath() + storageOf(w, caption);
    }
    // The plain content of a stored file of the window's current folder.
    QByteArray content(TMainWindow& w, const QString& caption) {
        // The old export is removed first, so a stale check.bin from an earlier call is never read
        // as the result if the export writes nothing.
        const QString out = dir->filePath(QStringLiteral("check.bin"));
        QFile::remove(out);
        w.session().vault().exportVaultFile(pathOf(w, caption), out);
        return readAll(out);
    }
    // Counts the lines of the current folder's lookup table. A missing table counts as 0 lines, so
    // an emptied folder matches 0 whether the table was deleted or just emptied. Tests compare
    // this count with the number of entries, one line each.
    static qsizetype tableLines(TMainWindow& w) {
        const QString table = w.session().vault().currentFolderPath() + QStringLiteral("lookup");
        return QFile::exists(table) ? loadTextLines(table).size() : 0;
    }
    // Looks the menu up by object name on the window.
    static QMenu* menu(TMainWindow& w, const char* name) {
        return control<QMenu>(w, QLatin1String(name));
    }

private slots:
    // The folder helper is built before any window, because every window in these tests is made
    // from it.
    void init() {
        dir = std::make_unique<TWindowTestFolder>();
        ui = TScriptedUserInterface();
    }
    // Removes the test folder and everything written into it, vault and exports alike.
    void cleanup() { dir.reset(); }

    // One row per typed name. answers lists the buttons given, in order, to the extension
    // question. An empty renamedTo means the caption list must stay as it was.
    void rename_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("renamedTo"); // "": nothing renamed
        // Kept as ints because the column type is QList<int>; rename() turns them back into Button
        // values.
        const int yes = int(Button::Yes), cancel = int(Button::Cancel), all = int(Button::All);
        const QList<int> none;
        // Typing the unchanged name renames nothing and neither asks nor complains.
        QTest::newRow("same name") << false << "Bericht.docx" << none << false << false << "";
        // Only plan.docx exists, so the capitalised Plan.docx is accepted as a new name.
        QTest::newRow("case variant of another entry")
            << false << "Plan.docx" << none << false << false << "Plan.docx";
        QTest::newRow("extension kept")
            << false << "Jahresbericht.docx" << none << false << false << "Jahresbericht.docx";
        QTest::newRow("extension missing, Yes")
            << false << "Jahresbericht" << QList<int>{yes} << true << false << "Jahresbericht.docx";
        // Cancel and All both keep the typed name without the extension; only Yes appends the old
        // one.
        QTest::newRow("extension missing, Cancel")
            << false << "Jahresbericht" << QList<int>{cancel} << true << false << "Jahresbericht";
        QTest::newRow("extension missing, All")
            << false << "Jahresbericht" << QList<int>{all} << true << false << "Jahresbericht";
        // An extension in other letter case counts as changed, so Yes appends ".docx" again.
        QTest::newRow("extension in other letter case")
            << false << "Bericht.DOCX" << QList<int>{yes} << true << false << "Bericht.DOCX.docx";
        // Yes turns "plan" into "plan.docx", which is already taken, so nothing is renamed and no
        // message is shown.
        QTest::newRow("Yes, extended name in use")
            << false << "plan" << QList<int>{yes} << true << false << "";
        QTest::newRow("forbidden character in a file name")
            << false << "a/b.docx" << none << false << true << "";
        QTest::newRow("control character in a file name")
            << false << "a\tb.docx" << none << false << true << "";
        QTest::newRow("empty name") << false << "" << none << false << true << "";
        QTest::newRow("blanks only") << false << "   " << none << false << true << "";
        // A dot in a folder name raises no extension question.
        QTest::newRow("folder") << true << "Archiv.2024" << none << false << false << "Archiv.2024";
        QTest::newRow("forbidden character in a folder name")
            << true << "Ak:ten" << none << false << true << "";
    }
    void rename() {
        QFETCH(bool, folder);
        QFETCH(QString, typed);
        QFETCH(QList<int>, answers);
        QFETCH(bool, asked);
        QFETCH(bool, refused);
        QFETCH(QString, renamedTo);
        // The vault holds a folder and two files, three entries in all, which is why three table
        // lines are expected at the end of every row.
        auto w = makeWindow();
        createFolder(*w, QStringLiteral("Akten"));
        store(*w, {{"Bericht.docx", "B"}, {"plan.docx", "P"}});
        const QString old = folder ? QStringLiteral("Akten") : QStringLiteral("Bericht.docx");
        const QString storage = storageOf(*w, old);
        // Snapshot of the storage names on disk before the rename, compared afterwards.
        const QStringList onDisk = QDir(w->session().vault().currentFolderPath()).entryList();
        // The expected captions: the old caption replaced by renamedTo when something is to be
        // renamed, otherwise unchanged.
        QStringList after = listCaptions(*w);
        if (!renamedTo.isEmpty())
            after[after.indexOf(old)] = renamedTo;

        select(*w, old);
        // One input for the name prompt; the extension question, when it comes, takes the queued
        // answers.
        ui.inputs = {typed};
        for (int a : answers)
            ui.answers.push_back(Button(a));
        chooseMenuItem(*w, QStringLiteral("Umbenennen"));

        // The scripted interface records a prompt as its title and text joined by " / ", and the
        // wording differs for folders and files.
        QCOMPARE(ui.dialogs, QStringList{folder ? QStringLiteral("Ordner umbenennen / Geben Sie "
                                                                 "den neuen Ordnername ein: ")
                                                : QStringLiteral("Datei umbenennen / Geben Sie "
                                                                 "den neuen Dateiname ein: ")});
        QCOMPARE(ui.questions,
                 asked ? QStringList{QStringLiteral(
                             "Die alte Dateiendung ist nicht vorhanden oder wurde geändert.\r\n "
                             "Wollen Sie die alte Dateiendung verwenden?")}
                       : QStringList());
        QCOMPARE(ui.messages, refused ? QStringList{QStringLiteral(
                                            "Dateiname beinhaltet Zeichen, die nicht verwendet "
                                            "werden dürfen!")}
                                      : QStringList());
        // Compared sorted, because the renamed entry may take another place in the list.
        QCOMPARE(sorted(listCaptions(*w)), sorted(after));
        // Only the sealed name changed: the same storage names on disk, the
        // renamed entry under its old one.
        QCOMPARE(QDir(w->session().vault().currentFolderPath()).entryList(), onDisk);
        // The renamed entry keeps its storage name.
        if (!renamedTo.isEmpty())
            QCOMPARE(storageOf(*w, renamedTo), storage);
        // No case adds or drops a line of the lookup table.
        QCOMPARE(tableLines(*w), qsizetype(3));
    }

    // A dialog answered with no text (nullopt) must leave the captions and the lookup table byte
    // for byte as they were, with no question or message.
    void renameCancelledChangesNothing() {
        auto w = makeWindow();
        store(*w, {{"a.txt", "a"}});
        const QByteArray table = readAll(w->session().vault().currentFolderPath() + "lookup");
        select(*w, QStringLiteral("a.txt"));
        ui.inputs = {std::nullopt};
        chooseMenuItem(*w, QStringLiteral("Umbenennen"));
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("a.txt")});
        QCOMPARE(readAll(w->session().vault().currentFolderPath() + "lookup"), table);
        QVERIFY(ui.questions.isEmpty() && ui.messages.isEmpty());
    }

    // A selection with the parent entry, a file and a folder tree that holds
    // links out of the vault: the file and the tree go, the current folder
    // and what the links point to stay.
    void deleteSelectionAndFolderTree() {
        // A folder beside the vault, in the test folder, which the links inside the tree point to.
        const QString outside = dir->filePath(QStringLiteral("draußen"));
        writeFile(outside + QStringLiteral("/wichtig.txt"), "bleibt");
        auto w = makeWindow();
        createFolder(*w, QStringLiteral("Ordner"));
        enter(*w, QStringLiteral("Ordner"));
        store(*w, {{"a.txt", "a"}, {"b.txt", "b"}});
        createFolder(*w, QStringLiteral("Baum"));
        const QString tree = pathOf(*w, QStringLiteral("Baum"));
        enter(*w, QStringLiteral("Baum"));
        store(*w, {{"c.txt", "c"}});
        createFolder(*w, QStringLiteral("Tief"));
        // Written straight to disk, not through the vault, so the tree also holds a hidden file
        // that has no table line.
        writeFile(tree + QStringLiteral("/.versteckt"), "h");
        // One link to the outside folder and one to a file in it; deleting the tree must remove
        // the links without following them.
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/zum Ordner")));
        QVERIFY(QFile::link(outside + QStringLiteral("/wichtig.txt"),
                            tree + QStringLiteral("/zur Datei")));
        goUp(*w);
        // Paths taken while the entries still exist, for checking after they are deleted.
        const QString fileA = pathOf(*w, QStringLiteral("a.txt"));
        const QString folderPath = w->session().vault().currentFolderPath();

        // "No" changes nothing; the Delete key asks whatever the modifiers.
        // The question names what goes below it, and No is its default.
        select(*w, QStringLiteral("a.txt"));
        // A No answer, so the file must stay.
        ui.answers = {Button::No};
        QTest::keyClick(detailsView(*w), Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(ui.questions,
                 QStringList{QStringLiteral("Wollen Sie die Datei wirklich löschen?\n\na.txt")});
        QCOMPARE(ui.looks, QList<TUserInterface::Look>{TUserInterface::Look::Deletion});
        QCOMPARE(listCaptions(*w).size(), 4);

        // The parent entry is selected too, to check that it is neither counted nor deleted.
        select(*w, QStringLiteral("..."));
        selectAlso(*w, QStringLiteral("Baum"));
        selectAlso(*w, QStringLiteral("a.txt")); // selected last: the file menu opens
        ui.answers = {Button::Yes};
        // Yes to the question deletes both a.txt and the tree Baum.
        chooseMenuItem(*w, QStringLiteral("Löschen"));
        // The parent entry is not counted.
        QCOMPARE(ui.question(1), QStringLiteral("Wollen Sie die Datei wirklich löschen?\n\n"
                                                "2 Einträge"));
        QCOMPARE(ui.looks.value(1), TUserInterface::Look::Deletion);
        // The window stays in Ordner, and only the parent entry and b.txt are left.
        QCOMPARE(listCaptions(*w), (QStringList{QStringLiteral("..."), QStringLiteral("b.txt")}));
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: Ordner/"));
        // Only b.txt's table line remains.
        QCOMPARE(tableLines(*w), qsizetype(1));
        QVERIFY(!QFile::exists(fileA));
        // The tree is gone, links and hidden file included, while the file the links pointed to
        // keeps its content and stays the only file outside.
        QVERIFY(!QFileInfo::exists(tree));
        QCOMPARE(readAll(outside + QStringLiteral("/wichtig.txt")), QByteArray("bleibt"));
        QCOMPARE(QDir(outside).entryList(QDir::Files), QStringList{QStringLiteral("wichtig.txt")});

        // "Ordner löschen" from above: the folder with its last file.
        goUp(*w);
        select(*w, QStringLiteral("Ordner"));
        // The earlier records are cleared so that the next comparisons see only this deletion.
        ui.questions.clear();
        ui.looks.clear();
        ui.answers = {Button::Yes};
        chooseMenuItem(*w, QStringLiteral("Ordner löschen"));
        QCOMPARE(ui.questions,
                 QStringList{QStringLiteral("Wollen Sie den Ordner wirklich löschen?\n\nOrdner")});
        QCOMPARE(ui.looks, QList<TUserInterface::Look>{TUserInterface::Look::Deletion});
        // At the top level nothing is left, not even a parent entry.
        QVERIFY(listCaptions(*w).isEmpty());
        // The folder's directory went with the file b.txt still in it.
        QVERIFY(!QFileInfo::exists(folderPath));
        QCOMPARE(tableLines(*w), qsizetype(0));
        QVERIFY(ui.messages.isEmpty());
    }

    void nameDialog() {
        auto w = makeWindow();
        // The same dialog object is found by name and reused for every show, so the edit and
        // button pointers stay valid through the whole test.
        auto* d = control<TNameDialog>(*w, QStringLiteral("nameDialog"));
        auto* nameEdit = control<QLineEdit>(*d, QStringLiteral("folderNameEdit"));
        QPushButton* ok = button(*d, QStringLiteral("okButton"));
        QPushButton* cancel = button(*d, QStringLiteral("cancelButton"));
        // Nothing current: the empty-area menu.
        QCOMPARE(rightClick(*w), menu(*w, "emptyAreaMenu"));
        menu(*w, "emptyAreaMenu")->actions().at(0)->trigger(); // "Neuer Ordner"
        QVERIFY(d->isVisible());
        // Not modal: the window goes on taking input.
        QVERIFY(!d->isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(fileList(*w).isEnabled());
        QCOMPARE(d->windowTitle(), QStringLiteral("Name vergeben"));
        QCOMPARE(labelText(*d, QStringLiteral("promptLabel")),
                 QStringLiteral("Wie soll der Ordner heißen:"));
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(cancel->text(), QStringLiteral("Abbrechen"));
        // In the order the platform's dialogs show OK and Cancel.
        QDialogButtonBox platformOrder(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        platformOrder.show();
        QCOMPARE(cancel->geometry().x() < ok->geometry().x(),
                 platformOrder.button(QDialogButtonBox::Cancel)->geometry().x() <
                     platformOrder.button(QDialogButtonBox::Ok)->geometry().x());
        // Centred on its screen within one pixel, which leaves room for rounding when a size is
        // odd.
        const QRect screen = d->screen()->geometry();
        QVERIFY(qAbs(d->frameGeometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(d->frameGeometry().center().y() - screen.center().y()) <= 1);

        // Blanks only: the dialog closes and nothing is made.
        QTest::keyClicks(nameEdit, QStringLiteral("   "));
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QVERIFY(listCaptions(*w).isEmpty());
        // No lookup table is written when nothing is made.
        QVERIFY(!QFile::exists(w->session().vault().currentFolderPath() + "lookup"));

        // Blanks around a name are removed; Enter acts as OK.
        chooseMenuItem(*w, QStringLiteral("Neuer Ordner"));
        // The edit must be empty although the last show left blanks in it.
        QCOMPARE(nameEdit->text(), QString()); // emptied at every show
        QTest::keyClicks(nameEdit, QStringLiteral("  Neu  "));
        QTest::keyClick(nameEdit, Qt::Key_Return);
        QVERIFY(!d->isVisible());
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("Neu")});

        // The same name again makes nothing; "Abbrechen" makes nothing.
        chooseMenuItem(*w, QStringLiteral("Neuer Ordner"));
        QTest::keyClicks(nameEdit, QStringLiteral("Neu"));
        QTest::mouseClick(ok, Qt::LeftButton);
        chooseMenuItem(*w, QStringLiteral("Neuer Ordner"));
        QTest::keyClicks(nameEdit, QStringLiteral("Anders"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("Neu")});
        // Still only one table line, for Neu.
        QCOMPARE(tableLines(*w), qsizetype(1));

        // From the folder menu the folder goes into the current folder too.
        select(*w, QStringLiteral("Neu"));
        chooseMenuItem(*w, QStringLiteral("Neuer Ordner"));
        QTest::keyClicks(nameEdit, QStringLiteral("Zwei"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(listCaptions(*w), (QStringList{QStringLiteral("Neu"), QStringLiteral("Zwei")}));

        // Logging out closes it.
        chooseMenuItem(*w, QStringLiteral("Neuer Ordner"));
        // The dialog is left open on purpose so that logging out has something to close.
        control<QAction>(*w, QStringLiteral("logoutAction"))->trigger();
        QVERIFY(!d->isVisible());
        QVERIFY(ui.messages.isEmpty());
    }

    // Copy or cut a.txt in A; paste twice, into B or into A itself.
    void copyCutAndPaste_data() {
        // cut picks Ausschneiden over Kopieren. sameFolder pastes back into A instead of into B.
        // The two lists give A's and B's captions after the pastes, without the parent entry.
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("sameFolder");
        QTest::addColumn<QStringList>("sourceAfter");
        QTest::addColumn<QStringList>("destinationAfter");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("copy into another folder")
            << false << false << QStringList{"a.txt", "b.txt"} << QStringList{"a.txt"} << "a.txt";
        QTest::newRow("cut into another folder")
            << true << false << QStringList{"b.txt"} << QStringList{"a.txt"} << "a.txt";
        // A paste into the same folder gives the copy the name a(neu).txt; after a cut, the
        // original a.txt is gone.
        QTest::newRow("copy into the same folder")
            << false << true << QStringList{"a(neu).txt", "a.txt", "b.txt"} << QStringList{}
            << "a(neu).txt";
        QTest::newRow("cut into the same folder")
            << true << true << QStringList{"a(neu).txt", "b.txt"} << QStringList{} << "a(neu).txt";
    }
    void copyCutAndPaste() {
        QFETCH(bool, cut);
        QFETCH(bool, sameFolder);
        QFETCH(QStringList, sourceAfter);
        QFETCH(QStringList, destinationAfter);
        QFETCH(QString, pasted);
        auto w = makeWindow();
        createFolder(*w, QStringLiteral("A"));
        createFolder(*w, QStringLiteral("B"));
        enter(*w, QStringLiteral("A"));
        store(*w, {{"a.txt", "Inhalt von a"}, {"b.txt", "b"}});
        // The stored bytes are taken before the paste, to show later that the paste copies them
        // unchanged rather than sealing them anew.
        const QByteArray vaultBytes = readAll(pathOf(*w, QStringLiteral("a.txt")));
        const QString oldStorage = storageOf(*w, QStringLiteral("a.txt"));

        select(*w, QStringLiteral("a.txt"));
        // The menu texts include their shortcut hints, with the double blanks as shown.
        chooseMenuItem(*w, cut ? QStringLiteral("Ausschneiden  (Strg + X)")
                               : QStringLiteral("Kopieren (Strg + C)"));
        if (!sameFolder) {
            goUp(*w);
            enter(*w, QStringLiteral("B"));
        }
        // Both rounds must end with the same list and line count, so the second paste adds
        // nothing.
        for (int i = 0; i < 2; ++i) {          // the second paste finds its work done
            detailsView(*w)->clearSelection(); // a click on empty space
            chooseMenuItem(*w, QStringLiteral("Einfügen  (Strg + V)"));
            const QStringList here = sameFolder ? sourceAfter : destinationAfter;
            // mid(1) drops the parent entry, which every subfolder list starts with.
            QCOMPARE(listCaptions(*w).mid(1), here);
            // One table line per listed entry, so a paste leaves no extra or orphaned line.
            QCOMPARE(tableLines(*w), here.size());
        }
        // The vault file as it was, under a new storage name.
        QCOMPARE(readAll(pathOf(*w, pasted)), vaultBytes);
        QVERIFY(storageOf(*w, pasted) != oldStorage);
        QCOMPARE(content(*w, pasted), QByteArray("Inhalt von a"));
        // After a paste into B, the window goes back to A to check what the copy or cut left
        // there.
        if (!sameFolder) {
            goUp(*w);
            enter(*w, QStringLiteral("A"));
            QCOMPARE(listCaptions(*w).mid(1), sourceAfter);
            QCOMPARE(tableLines(*w), sourceAfter.size());
        }
        // The window is in A again in every row, so this is the source file's old storage name: it
        // remains after a copy and is gone after a cut.
        QCOMPARE(QFile::exists(w->session().vault().currentFolderPath() + oldStorage), !cut);
        QVERIFY(ui.messages.isEmpty());
    }

    // A paste over an existing name, a folder and the parent entry in the
    // selection, and a copy that fails: the rest is pasted, the failed one
    // leaves no line behind and is named in one message.
    void pasteSkipsAndFailures() {
        auto w = makeWindow();
        createFolder(*w, QStringLiteral("A"));
        createFolder(*w, QStringLiteral("B"));
        enter(*w, QStringLiteral("B"));
        store(*w, {{"a.txt", "alt in B"}});
        goUp(*w);
        enter(*w, QStringLiteral("A"));
        store(*w, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
        createFolder(*w, QStringLiteral("Unter"));
        // The selection is the parent entry, the folder Unter and three files.
        select(*w, QStringLiteral("..."));
        for (const char* name : {"Unter", "a.txt", "b.txt", "c.txt"})
            selectAlso(*w, QString::fromUtf8(name));
        QTest::keyClick(detailsView(*w), Qt::Key_C, Qt::ControlModifier);
        // All five selected entries are remembered, the parent entry and the folder included; the
        // paste then has to pass over them.
        QCOMPARE(fileListPage(*w).remembered().entries.size(), 5);
        goUp(*w);
        enter(*w, QStringLiteral("B"));

        // Nothing can be flushed to the disk (a full disk): no copy is put in
        // place, no line stays behind, and one message names what failed.
        const QStringList captionsBefore = listCaptions(*w);
        const qsizetype linesBefore = tableLines(*w);
        {
            // The failing writes last only for this block, so the export done by content()
            // afterwards works again.
            TFailingWrites full(0, true);
            QTest::keyClick(detailsView(*w), Qt::Key_V, Qt::ControlModifier);
        }
        // The list is reloaded from disk, so the checks see what was stored and not what the view
        // still shows.
        fileListPage(*w).showFolder();
        QCOMPARE(listCaptions(*w), captionsBefore);
        QCOMPARE(tableLines(*w), linesBefore);
        // B's a.txt keeps its own content, so an existing name is not overwritten.
        QCOMPARE(content(*w, QStringLiteral("a.txt")), QByteArray("alt in B"));
        // All failures together give a single message, with the failed names listed after its
        // first line.
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY2(
            ui.message().startsWith(QStringLiteral("Folgende Dateien wurden nicht eingefügt:\n")),
            qPrintable(ui.message()));
        // No temporary file of the failed copies is left, hidden ones included.
        QVERIFY(QDir(w->session().vault().currentFolderPath())
                    .entryList({QStringLiteral("*.tmp~*")}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
    }

    // Ctrl+X, Ctrl+C and Ctrl+V act with Ctrl alone; Delete and Backspace
    // with any modifiers.
    void keysOfTheList() {
        auto w = makeWindow();
        createFolder(*w, QStringLiteral("Z"));
        store(*w, {{"a.txt", "a"}});
        // Ctrl+V with nothing remembered changes nothing.
        QTest::keyClick(detailsView(*w), Qt::Key_V, Qt::ControlModifier); // nothing remembered
        QCOMPARE(listCaptions(*w), (QStringList{QStringLiteral("Z"), QStringLiteral("a.txt")}));
        QCOMPARE(rightClick(*w), menu(*w, "emptyAreaMenu"));
        QVERIFY(!menu(*w, "emptyAreaMenu")->actions().at(1)->isEnabled()); // "Einfügen": nothing to
                                                                           // paste

        select(*w, QStringLiteral("a.txt"));
        // Every combination other than Ctrl alone, and no modifier at all, must leave nothing
        // remembered for both C and X.
        for (const auto modifiers :
             {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier,
              Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::NoModifier)})
            for (const Qt::Key key : {Qt::Key_C, Qt::Key_X})
                QTest::keyClick(detailsView(*w), key, modifiers);
        QCOMPARE(fileListPage(*w).remembered().mode, RememberedAs::Nothing);
        // The key mapping gives no command while a mouse button is held, even for Ctrl+C.
        QCOMPARE(listKeyCommand(Qt::Key_C, Qt::ControlModifier, Qt::LeftButton),
                 ListKeyCommand::None);

        // Copy and then cut of the same file: the later command replaces the earlier one, which
        // still holds a single entry.
        QTest::keyClick(detailsView(*w), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(fileListPage(*w).remembered().mode, RememberedAs::Copy);
        QTest::keyClick(detailsView(*w), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(fileListPage(*w).remembered().mode, RememberedAs::Cut);
        QCOMPARE(fileListPage(*w).remembered().entries.size(), 1);
        detailsView(*w)->clearSelection();
        QCOMPARE(rightClick(*w), menu(*w, "emptyAreaMenu"));
        QVERIFY(menu(*w, "emptyAreaMenu")->actions().at(1)->isEnabled()); // now there is something
                                                                          // to paste

        for (const auto modifiers :
             {Qt::ControlModifier | Qt::ShiftModifier, Qt::KeyboardModifiers(Qt::AltModifier)})
            QTest::keyClick(detailsView(*w), Qt::Key_V, modifiers);
        // Ctrl+Shift+V and Alt+V pasted nothing.
        QCOMPARE(listCaptions(*w), (QStringList{QStringLiteral("Z"), QStringLiteral("a.txt")}));
        QTest::keyClick(detailsView(*w), Qt::Key_V, Qt::ControlModifier);
        // A cut pasted into its own folder leaves only the copy named a(neu).txt.
        QCOMPARE(listCaptions(*w),
                 (QStringList{QStringLiteral("Z"), QStringLiteral("a(neu).txt")}));

        select(*w, QStringLiteral("a(neu).txt"));
        ui.answers = {Button::Yes};
        // Delete with Ctrl+Alt still asks, and the queued Yes lets it go ahead.
        QTest::keyClick(detailsView(*w), Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("Z")});

        enter(*w, QStringLiteral("Z"));
        // Backspace with Shift goes up to the top level, whose path label is just "Pfad: ".
        QTest::keyClick(detailsView(*w), Qt::Key_Backspace, Qt::ShiftModifier);
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: "));
        // The Delete key asked the only question of this test; neither going up nor the pastes
        // asked anything.
        QCOMPARE(ui.questions.size(), 1);
    }

    // Every item of the three menus has its command, the archive export aside.
    void everyMenuItemHasItsCommand() {
        // Enabled state is checked as it stands right after login, with no menu opened. A failing
        // item is named by its text in the message, and the skipped export item is matched by its
        // exact text, double blank included.
        auto w = makeWindow();
        for (QMenu* m : {menu(*w, "emptyAreaMenu"), menu(*w, "folderMenu"), menu(*w, "fileMenu")})
            for (QAction* a : m->actions())
                if (a->text() != QStringLiteral("Exportieren als  verschlüsseltes Dateiarchiv"))
                    QVERIFY2(a->isEnabled(), qPrintable(a->text()));
    }
};

// Builds the application object and runs every private slot, with init and cleanup around each
// test function. The moc include below is needed because the Q_OBJECT class is declared in this
// .cpp file.
QTEST_MAIN(TestEntryCommands)
#include "tst_entryCommands.moc"
