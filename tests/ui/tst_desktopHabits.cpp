// What users of a desktop program expect of the window, headless with
// scripted answers: the keys of the list, commands for one entry standing
// still while several are selected, the status bar, the hint for a password
// that names nothing here, the first password typed twice, the message at
// the end of an export, the menus, and the desktop's font and palette.
#include "core/scriptedUi.h"
#include "ops/openFiles.h"
#include "ui/fileCommands.h"
#include "ui/fileListPage.h"
#include "ui/fileListView.h"
#include "ui/listKeys.h"
#include "ui/mainWindow.h"
#include "ui/widgetLook.h"
#include "vault/vault.h"
#include "windowTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using Button = TUserInterface::Button;

namespace {

const QString kSamplePassword = QStringLiteral("Sommer2024");

QString statusText(const TMainWindow& w) {
    return labelText(w, QStringLiteral("listStatusLabel"));
}

QAction* action(const TMainWindow& w, const QString& name) {
    return control<QAction>(w, name);
}

QStringList tenDigitNames(const QString& folder) {
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (name.size() == 10 && name.toULongLong() > 0)
            names << name;
    return names;
}

} // namespace

class TestDesktopHabits : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TWindowTestFolder> dir;
    TScriptedUserInterface ui;

    std::unique_ptr<TMainWindow> sampleWindow(const QString& password = kSamplePassword) {
        dir->copySampleVault();
        auto w = dir->makeWindow(ui);
        login(*w, password);
        return w;
    }
    // A window on an empty vault, logged in (the password repeated alike).
    std::unique_ptr<TMainWindow> emptyWindow() {
        auto w = dir->makeWindow(ui);
        login(*w, QStringLiteral("geheim"));
        return w;
    }
    // Files stored in the window's current folder by a drop on the list.
    void store(TMainWindow& w, const QStringList& names) {
        QList<QPair<QString, QByteArray>> files;
        for (const QString& name : names)
            files.append({name, name.toUtf8()});
        dir->store(w, files);
    }

private slots:
    void init() {
        dir = std::make_unique<TWindowTestFolder>();
        ui = TScriptedUserInterface();
    }
    void cleanup() { dir.reset(); }

    // ---- keys ---------------------------------------------------------------

    void keyTable_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<ListKeyCommand>("command");
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        QTest::newRow("Enter") << int(Qt::Key_Return) << none << ListKeyCommand::Open;
        QTest::newRow("Enter of the number block")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
            << ListKeyCommand::Open;
        QTest::newRow("Shift+Enter")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier)
            << ListKeyCommand::None;
        QTest::newRow("F2") << int(Qt::Key_F2) << none << ListKeyCommand::Rename;
        QTest::newRow("Ctrl+F2") << int(Qt::Key_F2) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                 << ListKeyCommand::None;
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::AltModifier)
                                  << ListKeyCommand::GoUp;
        QTest::newRow("Left") << int(Qt::Key_Left) << none << ListKeyCommand::None;
        QTest::newRow("Ctrl+Alt+Left")
            << int(Qt::Key_Left) << (Qt::ControlModifier | Qt::AltModifier) << ListKeyCommand::None;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << ListKeyCommand::GoUp;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << none << ListKeyCommand::DeleteSelected;
    }
    void keyTable() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(ListKeyCommand, command);
        QCOMPARE(listKeyCommand(key, modifiers, Qt::NoButton), command);
    }

    // Enter enters a folder and opens a file, Alt+Left goes up, F2 renames
    // a file or a folder; with two entries selected Enter and F2 do nothing.
    void enterF2AndAltLeftOnTheList() {
        auto w = emptyWindow();
        createFolder(*w, QStringLiteral("Akten"));
        store(*w, {QStringLiteral("brief.txt"), QStringLiteral("plan.txt")});
        QTreeWidget* view = detailsView(*w);

        select(*w, QStringLiteral("Akten"));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: Akten/"));
        QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: "));

        select(*w, QStringLiteral("brief.txt"));
        ui.inputs = {QStringLiteral("Brief an Anna.txt")};
        QTest::keyClick(view, Qt::Key_F2);
        QCOMPARE(ui.dialogs, QStringList{QStringLiteral(
                                 "Datei umbenennen / Geben Sie den neuen Dateiname ein: ")});
        select(*w, QStringLiteral("Akten"));
        ui.inputs = {QStringLiteral("Ablage")};
        QTest::keyClick(view, Qt::Key_F2);
        QCOMPARE(ui.dialogs.value(1),
                 QStringLiteral("Ordner umbenennen / Geben Sie den neuen Ordnername ein: "));
        QCOMPARE(listCaptions(*w),
                 (QStringList{QStringLiteral("Ablage"), QStringLiteral("Brief an Anna.txt"),
                              QStringLiteral("plan.txt")}));

        // Two selected: neither opens nor renames.
        select(*w, QStringLiteral("Ablage"));
        selectAlso(*w, QStringLiteral("plan.txt"));
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClick(view, Qt::Key_F2);
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: "));
        QCOMPARE(ui.dialogs.size(), 2);
        QCOMPARE(w->openFiles().count(), 0);

        // Enter on a file opens it in its program, as a double-click does;
        // also when it stays selected alone after the other one went.
        qputenv("TRESORIX_OPEN_WITH", "true");
        view->selectionModel()->select(view->model()->index(rowOf(*w, QStringLiteral("Ablage")), 0),
                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        QCOMPARE(fileList(*w).selectedCaptions(), QStringList{QStringLiteral("plan.txt")});
        QVERIFY(!fileList(*w).currentEntry()); // a deselection leaves none current
        QTest::keyClick(view, Qt::Key_Return);
        qunsetenv("TRESORIX_OPEN_WITH");
        QCOMPARE(w->openFiles().count(), 1);
        QVERIFY(
            w->openFiles().openFiles().front().displayPath.endsWith(QStringLiteral("plan.txt")));
        QVERIFY(ui.messages.isEmpty());
    }

    // ---- commands for one entry ------------------------------------------

    void singleEntryCommandsStandStillForSeveral_data() {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("one file") << QStringList{"Notizen.txt"} << true;
        QTest::newRow("one folder") << QStringList{"Fotos"} << true;
        QTest::newRow("two files") << QStringList{"Notizen.txt", "leer.bin"} << false;
        QTest::newRow("a folder and a file") << QStringList{"Fotos", "leer.bin"} << false;
    }
    void singleEntryCommandsStandStillForSeveral() {
        QFETCH(QStringList, selection);
        QFETCH(bool, enabled);
        auto w = sampleWindow();
        select(*w, selection.front());
        for (const QString& also : selection.mid(1))
            selectAlso(*w, also);
        for (const QString& name : {QStringLiteral("runAction"), QStringLiteral("renameFileAction"),
                                    QStringLiteral("renameFolderAction")})
            QVERIFY2(action(*w, name)->isEnabled() == enabled, qPrintable(name));
        // Every other command goes on taking the whole selection.
        QVERIFY(action(*w, QStringLiteral("deleteAction"))->isEnabled());
        QVERIFY(action(*w, QStringLiteral("exportAction"))->isEnabled());
        // One again: on again.
        select(*w, selection.front());
        QVERIFY(action(*w, QStringLiteral("runAction"))->isEnabled());
        QVERIFY(action(*w, QStringLiteral("renameFolderAction"))->isEnabled());
    }

    // ---- status bar -------------------------------------------------------

    void statusBarCountsTheFolderShown() {
        auto w = sampleWindow();
        QCOMPARE(statusText(*w), QStringLiteral("4 Einträge"));
        select(*w, QStringLiteral("Notizen.txt"));
        QCOMPARE(statusText(*w), QStringLiteral("4 Einträge, 1 ausgewählt"));
        selectAlso(*w, QStringLiteral("leer.bin"));
        QCOMPARE(statusText(*w), QStringLiteral("4 Einträge, 2 ausgewählt"));
        detailsView(*w)->clearSelection();
        QCOMPARE(statusText(*w), QStringLiteral("4 Einträge"));
        // The parent entry is not counted, also when selected.
        enter(*w, QStringLiteral("Fotos"));
        QCOMPARE(statusText(*w), QStringLiteral("2 Einträge"));
        select(*w, QStringLiteral("..."));
        QCOMPARE(statusText(*w), QStringLiteral("2 Einträge"));
        select(*w, QStringLiteral("groß.dat"));
        QCOMPARE(statusText(*w), QStringLiteral("2 Einträge, 1 ausgewählt"));
        // The vault's folder, from the start to the end; its tooltip names
        // it whole also where the label has no room for all of it.
        const QString vaultFolder = QDir::toNativeSeparators(dir->vaultRoot().chopped(1));
        QCOMPARE(labelText(*w, QStringLiteral("vaultFolderLabel")), vaultFolder);
        QCOMPARE(control<QLabel>(*w, QStringLiteral("vaultFolderLabel"))->toolTip(),
                 QStringLiteral("Ordner des Sicherungscontainers: ") + vaultFolder);
        action(*w, QStringLiteral("logoutAction"))->trigger();
        QCOMPARE(statusText(*w), QString());
        QCOMPARE(labelText(*w, QStringLiteral("vaultFolderLabel")), vaultFolder);
    }

    // Any password opens the vault; where the folder's table has entries and
    // none is named under it, the status bar says so.
    void hintForAPasswordThatNamesNothingHere_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("folder"); // "": the root
        QTest::addColumn<QString>("status");
        QTest::newRow("the sample's password")
            << kSamplePassword << QString() << QStringLiteral("4 Einträge");
        QTest::newRow("another password") << QStringLiteral("Winter2024") << QString()
                                          << QStringLiteral("Keine Einträge für dieses Kennwort");
        QTest::newRow("the sample's password, sub-folder")
            << kSamplePassword << QStringLiteral("Fotos") << QStringLiteral("2 Einträge");
    }
    void hintForAPasswordThatNamesNothingHere() {
        QFETCH(QString, password);
        QFETCH(QString, folder);
        QFETCH(QString, status);
        dir->repeatFirstPassword = false; // a repeat asked would end the login
        auto w = sampleWindow(password);
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
        if (!folder.isEmpty())
            enter(*w, folder);
        QCOMPARE(statusText(*w), status);
        QCOMPARE(ui.passwordBoxes, 0); // a vault with entries: typed once
    }

    // A folder of its own password's that is empty says how many it has.
    void emptyFolderIsNoHint() {
        auto w = emptyWindow();
        QCOMPARE(statusText(*w), QStringLiteral("0 Einträge"));
        createFolder(*w, QStringLiteral("Leer"));
        enter(*w, QStringLiteral("Leer"));
        QCOMPARE(statusText(*w), QStringLiteral("0 Einträge"));
    }

    // ---- the first password of a new vault ---------------------------------

    void newVaultTakesThePasswordTypedTwice_data() {
        QTest::addColumn<std::optional<QString>>("repeated");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        QTest::newRow("alike") << std::optional<QString>(QStringLiteral("geheim")) << true << none;
        QTest::newRow("alike but for blanks")
            << std::optional<QString>(QStringLiteral(" geheim ")) << true << none;
        QTest::newRow("different")
            << std::optional<QString>(QStringLiteral("geheim1")) << false
            << QStringList{QStringLiteral("Die Passwörter stimmen nicht überein.")};
        QTest::newRow("cancelled") << std::optional<QString>() << false << none;
    }
    void newVaultTakesThePasswordTypedTwice() {
        QFETCH(std::optional<QString>, repeated);
        QFETCH(bool, loggedIn);
        QFETCH(QStringList, messages);
        dir->repeatFirstPassword = false;
        const QString file = dir->filePath(QStringLiteral("eingang/brief.txt"));
        writeFile(file, "Brief");
        // A file named on the command line is stored right after the login.
        auto w = dir->makeWindow(ui, {file});
        ui.inputs = {repeated};
        login(*w, QStringLiteral("geheim"));
        QCOMPARE(ui.dialogs,
                 QStringList{QStringLiteral("Kennwort wiederholen / Der Sicherungscontainer ist "
                                            "noch leer.\nGeben Sie das Kennwort zur Bestätigung "
                                            "noch einmal ein:")});
        QCOMPARE(ui.passwordBoxes, 1);
        QCOMPARE(ui.messages, messages);
        QCOMPARE(currentPage(*w),
                 loggedIn ? QStringLiteral("fileListPage") : QStringLiteral("loginPage"));
        if (loggedIn) {
            QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("brief.txt")});
            return;
        }
        // Nothing stored, no table; the box is empty for the next try.
        QVERIFY(tenDigitNames(dir->vaultRoot()).isEmpty());
        QVERIFY(!QFile::exists(dir->vaultRoot() + QStringLiteral("lookup")));
        QCOMPARE(control<QLineEdit>(*w, QStringLiteral("passwordEdit"))->text(), QString());
        QVERIFY(w->session().vault().password().isEmpty());
        // The next try alike goes in and stores the waiting file.
        ui.inputs = {QStringLiteral("geheim")};
        login(*w, QStringLiteral("geheim"));
        QCOMPARE(currentPage(*w), QStringLiteral("fileListPage"));
        QCOMPARE(listCaptions(*w), QStringList{QStringLiteral("brief.txt")});
        QCOMPARE(tenDigitNames(dir->vaultRoot()).size(), 1);
    }

    // ---- export -----------------------------------------------------------

    void exportEndsWithAMessageNamingTheDestination() {
        auto w = sampleWindow();
        const QString out = dir->filePath(QStringLiteral("aus"));
        QDir().mkpath(out);
        const QString nativeOut = QDir::toNativeSeparators(out);

        select(*w, QStringLiteral("Notizen.txt"));
        ui.folderChoices = {out};
        chooseMenuItem(*w, QStringLiteral("Exportieren"));
        QCOMPARE(ui.message(0), QStringLiteral("1 Datei exportiert nach:\n") + nativeOut);

        selectAlso(*w, QStringLiteral("leer.bin"));
        ui.folderChoices = {out};
        chooseMenuItem(*w, QStringLiteral("Exportieren"));
        QCOMPARE(ui.message(1), QStringLiteral("2 Dateien exportiert nach:\n") + nativeOut);

        select(*w, QStringLiteral("Fotos"));
        ui.folderChoices = {out};
        chooseMenuItem(*w, QStringLiteral("Ordner exportieren"));
        QCOMPARE(ui.message(2), QStringLiteral("1 Datei exportiert nach:\n") +
                                    QDir::toNativeSeparators(out + QStringLiteral("/Fotos")));
        QVERIFY(QFile::exists(out + QStringLiteral("/Fotos/groß.dat")));

        select(*w, QStringLiteral("Notizen.txt"));
        ui.fileToWriteChoices = {out + QStringLiteral("/paket")};
        ui.inputs = {QStringLiteral("Archiv!"), QStringLiteral("Archiv!")};
        chooseMenuItem(*w, QStringLiteral("Exportieren als  verschlüsseltes Dateiarchiv"));
        QCOMPARE(ui.message(3), QStringLiteral("Verschlüsseltes Dateiarchiv gespeichert:\n") +
                                    QDir::toNativeSeparators(out + QStringLiteral("/paket.trx")));
        QVERIFY(QFile::exists(out + QStringLiteral("/paket.trx")));
        QCOMPARE(ui.messages.size(), 4);
    }

    // A cancelled export says nothing.
    void cancelledExportSaysNothing() {
        auto w = sampleWindow();
        select(*w, QStringLiteral("Notizen.txt"));
        chooseMenuItem(*w, QStringLiteral("Exportieren"));
        select(*w, QStringLiteral("Fotos"));
        chooseMenuItem(*w, QStringLiteral("Ordner exportieren"));
        QVERIFY(ui.messages.isEmpty());
    }

    // ---- the list's header ------------------------------------------------

    void headerShowsTheOrderAndTheNamesTakeTheWidth() {
        auto w = sampleWindow();
        QHeaderView* header = detailsView(*w)->header();
        QVERIFY(header->isSortIndicatorShown());
        const auto indicator = [header] {
            return qMakePair(header->sortIndicatorSection(), header->sortIndicatorOrder());
        };
        QCOMPARE(indicator(), qMakePair(0, Qt::AscendingOrder));
        clickHeader(*w, 0);
        QCOMPARE(indicator(), qMakePair(0, Qt::DescendingOrder));
        QCOMPARE(listCaptions(*w).front(), QStringLiteral("Fotos")); // folders stay first
        QCOMPARE(listCaptions(*w).back(), QStringLiteral("leer.bin"));
        clickHeader(*w, 1);
        QCOMPARE(indicator(), qMakePair(1, Qt::AscendingOrder));
        clickHeader(*w, 1);
        QCOMPARE(indicator(), qMakePair(1, Qt::DescendingOrder));

        // A wider window: the names get the room, size and date keep theirs.
        const int size = header->sectionSize(1), date = header->sectionSize(2);
        const int name = header->sectionSize(0);
        w->resize(w->width() + 200, w->height());
        QApplication::processEvents();
        QCOMPARE(header->sectionSize(0), name + 200);
        QCOMPARE(header->sectionSize(1), size);
        QCOMPARE(header->sectionSize(2), date);
        QCOMPARE(header->sectionPosition(2) + date, header->viewport()->width());
    }

    // ---- menus and buttons ------------------------------------------------

    void menuBarHasMnemonics_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("mnemonic");
        QTest::newRow("Programm") << QStringLiteral("programMenu") << "Programm"
                                  << "Alt+P";
        QTest::newRow("Einstellungen") << QStringLiteral("settingsAction") << "Einstellungen"
                                       << "Alt+E";
        QTest::newRow("Ausloggen") << QStringLiteral("logoutAction") << "Ausloggen"
                                   << "Alt+A";
        QTest::newRow("Hilfe") << QStringLiteral("aboutAction") << "Hilfe"
                               << "Alt+H";
    }
    void menuBarHasMnemonics() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QString, mnemonic);
        auto w = dir->makeWindow(ui);
        QObject* item = w->findChild<QObject*>(name);
        QVERIFY(item);
        const QString title = qobject_cast<QMenu*>(item) ? qobject_cast<QMenu*>(item)->title()
                                                         : qobject_cast<QAction*>(item)->text();
        QCOMPARE(QString(title).remove(QLatin1Char('&')), shown);
        QCOMPARE(QKeySequence::mnemonic(title).toString(), mnemonic);
    }

    // The context menus: no empty item, no line at an end or after another.
    void contextMenusHaveNoBlankItems() {
        auto w = dir->makeWindow(ui);
        for (const char* name : {"emptyAreaMenu", "folderMenu", "fileMenu"}) {
            const QList<QAction*> items = control<QMenu>(*w, QLatin1String(name))->actions();
            QVERIFY(!items.isEmpty());
            QVERIFY2(!items.front()->isSeparator() && !items.back()->isSeparator(), name);
            for (qsizetype i = 0; i < items.size(); ++i) {
                QVERIFY2(items[i]->isSeparator() || !items[i]->text().trimmed().isEmpty(), name);
                if (i > 0)
                    QVERIFY2(!(items[i]->isSeparator() && items[i - 1]->isSeparator()), name);
            }
        }
    }

    // Every button of the window says what it does.
    void everyButtonHasATooltip() {
        auto w = sampleWindow();
        const QList<QAbstractButton*> buttons = w->findChildren<QAbstractButton*>();
        QVERIFY(buttons.contains(button(*w, QStringLiteral("importFilesButton"))));
        for (QAbstractButton* b : buttons) {
            // The buttons of dialogs name their answers; Qt's own parts of
            // widgets ("qt_...", the clear button of a field) are Qt's.
            if (b->window() != w.get() || b->objectName().startsWith(QStringLiteral("qt_")) ||
                qobject_cast<QLineEdit*>(b->parentWidget()))
                continue;
            QVERIFY2(!b->toolTip().isEmpty(), qPrintable(b->objectName()));
        }
    }

    // ---- font and palette -------------------------------------------------

    // With a dark palette and another font on the desktop, every widget of
    // the window and its name dialog shows in them: no widget keeps a
    // colour or font of its own, the larger texts grow from the desktop's.
    void followsTheDesktopsFontAndPalette() {
        const QPalette oldPalette = QApplication::palette();
        const QFont oldFont = QApplication::font();
        const QPalette dark = darkPalette();
        QFont desktopFont(QStringLiteral("DejaVu Serif"));
        desktopFont.setPointSizeF(13.5);
        QApplication::setPalette(dark);
        QApplication::setFont(desktopFont);
        const auto restore = qScopeGuard([&] {
            QApplication::setPalette(oldPalette);
            QApplication::setFont(oldFont);
        });
        auto w = sampleWindow();
        QList<QWidget*> widgets = w->findChildren<QWidget*>();
        widgets << w.get();
        for (QWidget* widget : widgets) {
            const QString what = QStringLiteral("%1 %2").arg(
                QLatin1String(widget->metaObject()->className()), widget->objectName());
            QVERIFY2(!widget->testAttribute(Qt::WA_SetPalette), qPrintable(what));
            QVERIFY2(!widget->styleSheet().contains(QStringLiteral("color")) &&
                         !widget->styleSheet().contains(QStringLiteral("background")),
                     qPrintable(what));
            QCOMPARE(widget->font().family(), desktopFont.family());
            QVERIFY2(widget->font().pointSizeF() >= desktopFont.pointSizeF(), qPrintable(what));
            const QPalette::ColorRole text = widget->foregroundRole();
            for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                QVERIFY2(widget->palette().color(group, text) == dark.color(group, text),
                         qPrintable(what));
        }
        // The information labels: window text on the palette's mid tone.
        for (const char* name : {"pathLabel", "entryNameLabel", "entrySizeLabel"}) {
            auto* label = control<QLabel>(*w, QLatin1String(name));
            QCOMPARE(label->palette().color(label->backgroundRole()), dark.color(QPalette::Mid));
            QCOMPARE(label->palette().color(label->foregroundRole()),
                     dark.color(QPalette::WindowText));
        }
        // The eye's pupil in the colour of the password box's text.
        const QImage eye =
            control<QLabel>(*w, QStringLiteral("showPasswordIcon"))->pixmap().toImage();
        QCOMPARE(eye.pixelColor(eye.width() / 2, eye.height() / 2).rgb(),
                 dark.color(QPalette::Text).rgb());
    }
};

QTEST_MAIN(TestDesktopHabits)
#include "tst_desktopHabits.moc"
