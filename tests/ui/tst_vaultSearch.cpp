// The search of the main page, headless: names found as they are typed,
// below the folder shown or everywhere, a hit followed to its folder, the
// list back on Escape, and no search or hit followed while an operation
// holds the window busy.
#include "core/scriptedUi.h"
#include "ui/busyState.h"
#include "ui/fileListView.h"
#include "ui/mainWindow.h"
#include "ui/vaultSearch.h"
#include "vault/displayPath.h"
#include "vault/vault.h"
#include "windowTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("geheim");

TVaultSearch& search(const TMainWindow& w) {
    return *control<TVaultSearch>(w, QStringLiteral("vaultSearch"));
}
QLineEdit* searchField(const TMainWindow& w) {
    return control<QLineEdit>(w, QStringLiteral("searchField"));
}
QTreeView* hitsView(const TMainWindow& w) {
    return control<QTreeView>(w, QStringLiteral("searchHits"));
}

// The hits as shown: "name | folder" a row.
QStringList shownHits(const TMainWindow& w) {
    QStringList rows;
    const QAbstractItemModel* hits = hitsView(w)->model();
    for (int row = 0; row < hits->rowCount(); ++row)
        rows << hits->index(row, 0).data().toString() + QStringLiteral(" | ") +
                    hits->index(row, 1).data().toString();
    return rows;
}

// Typed into the field as the user types; the hits once the typing pause is over.
void typeSearch(TMainWindow& w, const QString& text) {
    searchField(w)->setFocus();
    QTest::keyClicks(searchField(w), text);
    QTRY_VERIFY(search(w).showingHits());
}

} // namespace

class TestVaultSearch : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TWindowTestFolder> dir;
    TScriptedUserInterface ui;

    // A vault of this shape under kPassword (folders end in "/"), and a
    // file of another password beside them:
    //   Briefe/  Briefe/Brief an Anna.txt  Fotos/  Fotos/Urlaub/
    //   Fotos/Urlaub/Strand.JPG  Fotos/Urlaub/foto-alt/  Fotos/foto1.jpg
    //   Notizen.txt  strand-liste.txt
    // A window on it, logged in, at the folder named by at.
    std::unique_ptr<TMainWindow> windowOnVault(const QString& at = {}) {
        QDir().mkpath(dir->vaultRoot());
        const auto store = [](TVault& vault, const QString& path) {
            QStringList parts = splitVaultPath(path);
            const QString name = parts.takeLast();
            enterOrCreateVaultPath(vault, parts);
            if (path.endsWith(QLatin1Char('/'))) {
                vault.createFolder(name);
                return;
            }
            const QString storage = vault.addEntry(vault.sealName(name));
            writeFile(vault.currentFolderPath() + storage, "x");
        };
        auto vault = TVault::openAt(dir->vaultRoot(), kPassword);
        for (const char* path : {"Briefe/", "Fotos/", "Notizen.txt", "strand-liste.txt",
                                 "Briefe/Brief an Anna.txt", "Fotos/Urlaub/", "Fotos/foto1.jpg",
                                 "Fotos/Urlaub/Strand.JPG", "Fotos/Urlaub/foto-alt/"})
            store(*vault, QString::fromUtf8(path));
        auto other = TVault::openAt(dir->vaultRoot(), QStringLiteral("anderes"));
        store(*other, QStringLiteral("strand-fremd.txt"));

        auto w = dir->makeWindow(ui);
        login(*w, kPassword);
        for (const QString& folder : splitVaultPath(at))
            enter(*w, folder);
        return w;
    }

private slots:
    void init() {
        dir = std::make_unique<TWindowTestFolder>();
        ui = TScriptedUserInterface();
    }
    void cleanup() { dir.reset(); }

    void namesAreFoundAsTyped_data() {
        QTest::addColumn<QString>("at");
        QTest::addColumn<bool>("belowShown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("hits");
        const QString top = QStringLiteral("(oberste Ebene)");
        QTest::newRow("part of a name, letter case ignored, in subfolders")
            << QString() << false << "STRAND"
            << QStringList{"Strand.JPG | Fotos/Urlaub/", "strand-liste.txt | " + top};
        QTest::newRow("pattern, everywhere from a subfolder")
            << "Fotos" << false << "*.jpg"
            << QStringList{"Strand.JPG | Fotos/Urlaub/", "foto1.jpg | Fotos/"};
        QTest::newRow("everywhere: the folder shown itself too")
            << "Fotos" << false << "foto*"
            << QStringList{"Fotos | " + top, "foto-alt | Fotos/Urlaub/", "foto1.jpg | Fotos/"};
        QTest::newRow("below the folder shown")
            << "Fotos" << true << "foto*"
            << QStringList{"foto-alt | Fotos/Urlaub/", "foto1.jpg | Fotos/"};
        QTest::newRow("below the root is everywhere")
            << QString() << true << "[b]rief*"
            << QStringList{"Briefe | " + top, "Brief an Anna.txt | Briefe/"};
        QTest::newRow("a pattern matches whole names")
            << QString() << false << "brief?" << QStringList{"Briefe | " + top};
        QTest::newRow("nothing") << QString() << false << "nichts" << QStringList();
    }
    void namesAreFoundAsTyped() {
        QFETCH(QString, at);
        QFETCH(bool, belowShown);
        QFETCH(QString, typed);
        QFETCH(QStringList, hits);
        auto w = windowOnVault(at);
        const QString pathBefore = labelText(*w, QStringLiteral("pathLabel"));
        const QStringList listBefore = listCaptions(*w);
        control<QComboBox>(*w, QStringLiteral("searchScope"))->setCurrentIndex(belowShown ? 1 : 0);
        searchField(*w)->setFocus();
        QTest::keyClicks(searchField(*w), typed);
        QVERIFY(!search(*w).showingHits()); // not before the typing pause
        QTRY_VERIFY(search(*w).showingHits());
        QCOMPARE(shownHits(*w), hits);
        QCOMPARE(labelText(*w, QStringLiteral("searchNote")),
                 hits.isEmpty() ? QStringLiteral("Keine Treffer")
                                : QStringLiteral("%1 Treffer").arg(hits.size()));
        QVERIFY(fileList(*w).isHidden());
        // The list and the vault's folder stay as they were.
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), pathBefore);
        QCOMPARE(w->session().vault().position().displayNames, splitVaultPath(at));
        QCOMPARE(listCaptions(*w), listBefore);
    }

    // Another scope searches again at once; so does Return in the field.
    void scopeAndReturnSearchAtOnce() {
        auto w = windowOnVault(QStringLiteral("Fotos"));
        searchField(*w)->setText(QStringLiteral("*strand*"));
        QTest::keyClick(searchField(*w), Qt::Key_Return);
        QCOMPARE(shownHits(*w),
                 (QStringList{QStringLiteral("Strand.JPG | Fotos/Urlaub/"),
                              QStringLiteral("strand-liste.txt | (oberste Ebene)")}));
        control<QComboBox>(*w, QStringLiteral("searchScope"))->setCurrentIndex(1);
        QCOMPARE(shownHits(*w), QStringList{QStringLiteral("Strand.JPG | Fotos/Urlaub/")});
    }

    // A double-click or Enter on a hit: its folder in the list, the hit
    // selected there, the search ended.
    void chosenHitIsShownInItsFolder_data() {
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("selected");
        QTest::newRow("double-click on a file") << false << "strand.jpg"
                                                << "Pfad: Fotos/Urlaub/"
                                                << "Strand.JPG";
        QTest::newRow("Enter on a folder") << true << "briefe"
                                           << "Pfad: "
                                           << "Briefe";
        QTest::newRow("Enter on a folder below") << true << "foto-alt"
                                                 << "Pfad: Fotos/Urlaub/"
                                                 << "foto-alt";
    }
    void chosenHitIsShownInItsFolder() {
        QFETCH(bool, byEnter);
        QFETCH(QString, typed);
        QFETCH(QString, path);
        QFETCH(QString, selected);
        auto w = windowOnVault(QStringLiteral("Briefe"));
        typeSearch(*w, typed);
        QCOMPARE(shownHits(*w).size(), 1);
        QTreeView* view = hitsView(*w);
        const QModelIndex hit = view->model()->index(0, 0);
        if (byEnter) {
            QTest::keyClick(searchField(*w), Qt::Key_Down);
            QCOMPARE(view->currentIndex(), hit);
            QTest::keyClick(view, Qt::Key_Return);
        } else {
            const QPoint at = view->visualRect(hit).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        }
        QVERIFY(!search(*w).showingHits());
        QVERIFY(!fileList(*w).isHidden());
        QCOMPARE(searchField(*w)->text(), QString());
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), path);
        QCOMPARE(fileList(*w).selectedCaptions(), QStringList{selected});
        QCOMPARE(fileList(*w).currentEntry()->caption, selected);
        QCOMPARE(labelText(*w, QStringLiteral("entryNameLabel")), selected);
    }

    // A hit whose entry went away since the search is not followed: the
    // hits are searched again.
    void vanishedHitIsSearchedAgain() {
        auto w = windowOnVault();
        typeSearch(*w, QStringLiteral("*.jpg"));
        const TFoundEntry gone = search(*w).hits().front();
        QVERIFY(QFile::remove(w->session().vault().folderPathAt(gone.folder) + gone.storageName));
        search(*w).goToHit(0);
        QCOMPARE(shownHits(*w), QStringList{QStringLiteral("foto1.jpg | Fotos/")});
        QVERIFY(w->session().vault().atRoot());
    }

    // Escape, in the field or in the hits, ends the search: the list as it was.
    void escapeBringsTheListBack_data() {
        QTest::addColumn<bool>("fromHits");
        QTest::newRow("in the field") << false;
        QTest::newRow("in the hits") << true;
    }
    void escapeBringsTheListBack() {
        QFETCH(bool, fromHits);
        auto w = windowOnVault(QStringLiteral("Fotos"));
        select(*w, QStringLiteral("foto1.jpg"));
        const QStringList listBefore = listCaptions(*w);
        typeSearch(*w, QStringLiteral("*"));
        QVERIFY(fileList(*w).isHidden());
        QTest::keyClick(fromHits ? static_cast<QWidget*>(hitsView(*w)) : searchField(*w),
                        Qt::Key_Escape);
        QVERIFY(!search(*w).showingHits());
        QVERIFY(!fileList(*w).isHidden());
        QCOMPARE(searchField(*w)->text(), QString());
        QCOMPARE(listCaptions(*w), listBefore);
        QCOMPARE(fileList(*w).selectedCaptions(), QStringList{QStringLiteral("foto1.jpg")});
        QCOMPARE(labelText(*w, QStringLiteral("pathLabel")), QStringLiteral("Pfad: Fotos/"));
        // Emptying the field does the same.
        typeSearch(*w, QStringLiteral("foto"));
        searchField(*w)->clear();
        QVERIFY(!search(*w).showingHits() && !fileList(*w).isHidden());
    }

    void ctrlFPutsTheKeyboardIntoTheField() {
        auto w = windowOnVault();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        detailsView(*w)->setFocus();
        QTest::keyClick(detailsView(*w), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(searchField(*w)->hasFocus());
    }

    // While an operation holds the window busy, the search waits for its
    // end, and no hit is followed; a logout ends the search.
    void noSearchWhileBusy() {
        auto w = windowOnVault();
        TBusyState* busy = w->findChild<TBusyState*>();
        QVERIFY(busy);
        {
            const TBusyState::THold operation(*busy);
            searchField(*w)->setText(QStringLiteral("*.jpg"));
            search(*w).searchNow();
            QVERIFY(!search(*w).showingHits());
            QVERIFY(search(*w).hits().empty());
        }
        // At the end of the operation, at once.
        QCOMPARE(shownHits(*w), (QStringList{QStringLiteral("Strand.JPG | Fotos/Urlaub/"),
                                             QStringLiteral("foto1.jpg | Fotos/")}));
        {
            const TBusyState::THold operation(*busy);
            QVERIFY(!hitsView(*w)->isEnabled());
            search(*w).goToHit(0);
            QVERIFY(search(*w).showingHits());
            QVERIFY(w->session().vault().atRoot());
        }
        QVERIFY(hitsView(*w)->isEnabled());
        w->logOut();
        QVERIFY(!search(*w).showingHits());
        QCOMPARE(searchField(*w)->text(), QString());
    }
};

QTEST_MAIN(TestVaultSearch)
#include "tst_vaultSearch.moc"
