// The window's Qt dialogs shown for real (headless) and answered by keys.
#include "ui/qtDialogs.h"
#include "ui/qtTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <optional>

using Button = TUserInterface::Button;
using Look = TUserInterface::Look;

// Each test arms a zero-delay timer and then calls a blocking TQtDialogs method. The timer fires
// inside that dialog's modal loop, so the lambda finds the dialog through
// QApplication::activeModalWidget, reads what it shows and answers with a key or a reject.
class TestQtDialogs : public QObject {
    Q_OBJECT

private slots:
    // Enter answers with the default button: Yes for a question, No for a
    // question whose Yes deletes.
    void enterAnswersWithTheDefault_data() {
        QTest::addColumn<Look>("look");
        QTest::addColumn<Button>("answer");
        QTest::newRow("question") << Look::Question << Button::Yes;
        QTest::newRow("deletion") << Look::Deletion << Button::No;
    }
    void enterAnswersWithTheDefault() {
        QFETCH(Look, look);
        QFETCH(Button, answer);
        // The parent is a stack widget that lives for the whole test, so it outlasts the blocking
        // call made on the dialogs built from it.
        QWidget parent;
        TQtDialogs dialogs(&parent);
        // The text has a blank line and a file name in it, so comparing it with the shown text
        // catches any splitting or rewriting of the message.
        const QString text = QStringLiteral("Wollen Sie die Datei wirklich löschen?\n\nbrief.txt");
        QString shown;
        // A zero timer runs only once an event loop turns, and the first loop to turn is the modal
        // one that ask starts, so by then the box is the active modal widget.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return QApplication::exit(1); // nothing asked: the loop below ends in a failure
            shown = box->text();
            // Return triggers the box's default button, so the result compared below is whichever
            // button ask made the default for this look.
            QTest::keyClick(box, Qt::Key_Return);
        });
        QCOMPARE(dialogs.ask(text, {Button::Yes, Button::No}, look), answer);
        QCOMPARE(shown, text);
    }

    // The password box keeps its caption and prompt and masks what is typed
    // until "Passwort anzeigen" is ticked; Enter takes it, Escape cancels.
    void passwordBoxMasksUntilShown_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("Enter") << Qt::Key_Return
                               << std::optional<QString>(QStringLiteral("geheim"));
        // An empty optional is the expected result for Escape: a cancel yields no password at all,
        // not an empty one.
        QTest::newRow("Escape") << Qt::Key_Escape << std::optional<QString>();
    }
    void passwordBoxMasksUntilShown() {
        QFETCH(Qt::Key, key);
        QFETCH(std::optional<QString>, answer);
        QWidget parent;
        TQtDialogs dialogs(&parent);
        QString title, prompt;
        QList<QLineEdit::EchoMode> echoes;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return QApplication::exit(1);
            title = dialog->windowTitle();
            // These lookups depend on the object names the password dialog gives its label, edit
            // and check box.
            prompt = dialog->findChild<QLabel*>(QStringLiteral("promptLabel"))->text();
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("archivePasswordEdit"));
            auto* show = dialog->findChild<QCheckBox*>(QStringLiteral("showPasswordCheck"));
            QTest::keyClicks(edit, QStringLiteral("geheim"));
            // The echo mode is sampled after typing, after ticking and after unticking; the
            // expected Password, Normal, Password shows that the box toggles masking both ways.
            echoes << edit->echoMode();
            show->click();
            echoes << edit->echoMode();
            show->click();
            echoes << edit->echoMode();
            // The key goes to the edit that holds the typed text, so Enter has to accept, and
            // Escape has to cancel, while the field has focus.
            QTest::keyClick(edit, key);
        });
        QCOMPARE(dialogs.inputPassword(QStringLiteral("ExportFile"),
                                       QStringLiteral("Passwort für Archiv")),
                 answer);
        QCOMPARE(title, QStringLiteral("ExportFile"));
        QCOMPARE(prompt, QStringLiteral("Passwort für Archiv"));
        QCOMPARE(echoes, (QList<QLineEdit::EchoMode>{QLineEdit::Password, QLineEdit::Normal,
                                                     QLineEdit::Password}));
    }

    // The chooser of files to import offers a filter for encrypted archives;
    // the chooser of an archive to write filters them alone.
    void fileChoosersFilterArchives_data() {
        QTest::addColumn<bool>("toWrite");
        QTest::addColumn<QStringList>("filters");
        // Both rows share one archive filter string, so the import and export choosers must show
        // exactly the same text for it.
        const QString archives = QStringLiteral("Verschlüsselte Dateiarchive (*.trx)");
        QTest::newRow("import") << false
                                << QStringList{QStringLiteral("Alle Dateien (*)"), archives};
        QTest::newRow("archive export") << true << QStringList{archives};
    }
    void fileChoosersFilterArchives() {
        QFETCH(bool, toWrite);
        QFETCH(QStringList, filters);
        QWidget parent;
        TQtDialogs dialogs(&parent);
        QStringList shown;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return QApplication::exit(1);
            shown = dialog->nameFilters();
            // Rejecting closes the chooser as cancelled, so each call returns its empty result:
            // nullopt for the write chooser and an empty list for import.
            dialog->reject();
        });
        if (toWrite)
            QCOMPARE(dialogs.chooseFileToWrite(QStringLiteral("Exportieren")), std::nullopt);
        else
            QCOMPARE(dialogs.chooseFiles(QStringLiteral("Dateien importieren")), QStringList());
        QCOMPARE(shown, filters);
    }

    // Qt's own buttons speak German once its texts are installed, as the
    // program does at its start.
    void qtsOwnButtonsInGerman() {
        // The guard below removes the translator on every way out of the test, including a failed
        // QCOMPARE that returns early, so later tests see Qt's untranslated texts.
        QTranslator translator;
        QVERIFY(installGermanQtTexts(translator));
        const auto removeAgain =
            qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        // A button box with standard buttons takes its texts from Qt's installed translations, so
        // these compares check what installGermanQtTexts loaded.
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Yes | QDialogButtonBox::No);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
        // The ampersand marks the mnemonic letter, which is part of the translated text.
        QCOMPARE(box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Ja"));
        QCOMPARE(box.button(QDialogButtonBox::No)->text(), QStringLiteral("&Nein"));
    }
};

// QTEST_MAIN creates the QApplication that the dialogs need and runs every slot, feeding each test
// the rows of its _data slot.
QTEST_MAIN(TestQtDialogs)
#include "tst_qtDialogs.moc"
