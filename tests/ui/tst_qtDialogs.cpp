// The window's Qt dialogs shown for real (headless) and answered by keys.
#include "ui/qtDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using Button = TUserInterface::Button;
using Look = TUserInterface::Look;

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
        QWidget parent;
        TQtDialogs dialogs(&parent);
        const QString text = QStringLiteral("Wollen Sie die Datei wirklich löschen?\n\nbrief.txt");
        QString shown;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return QApplication::exit(1); // nothing asked: the loop below ends in a failure
            shown = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        QCOMPARE(dialogs.ask(text, {Button::Yes, Button::No}, look), answer);
        QCOMPARE(shown, text);
    }
};

QTEST_MAIN(TestQtDialogs)
#include "tst_qtDialogs.moc"
