/*
 * Builds a modeless, fixed-size dialog with one name field, "OK" and "Abbrechen", and hands the
 * trimmed name to the createFolder callback. Enter in the field is caught by the event filter and
 * sent to okClicked, as the OK button is; "Abbrechen" only closes. Each show clears the field,
 * focuses it and centres the frame on the dialog's screen. The callback decides whether the dialog
 * closes: when it returns false, the dialog stays open with the typed name still in the field.
 */
#include "ui/nameDialog.h"

#include "app/session.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Target outer width in pixels. The field's minimum width is this less the layout's left and right
// margins; with margins of 11 each, the field is at least 268 wide.
constexpr int kWidth = 290;
} // namespace

TNameDialog::TNameDialog(QWidget* parent, std::function<bool(const QString&)> createFolder)
    : QDialog(parent), FCreateFolder(std::move(createFolder)) {
    setObjectName(QStringLiteral("nameDialog"));
    setWindowTitle(QStringLiteral("Name vergeben"));
    // Modeless, so show() returns at once and the window behind the dialog stays usable.
    setModal(false);

    auto* prompt = new QLabel(QStringLiteral("Wie soll der Ordner heißen:"), this);
    prompt->setObjectName(QStringLiteral("promptLabel"));
    FNameEdit = new QLineEdit(this);
    FNameEdit->setObjectName(QStringLiteral("folderNameEdit"));
    FNameEdit->setAlignment(Qt::AlignCenter);
    FNameEdit->setMaxLength(255);
    // The dialog filters the field's key presses itself, so Enter reaches okClicked.
    FNameEdit->installEventFilter(this);
    // The buttons in the order of the desktop's dialogs, with their own texts.
    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* b : {ok, cancel})
        b->setAutoDefault(false); // Enter belongs to the field
    connect(ok, &QPushButton::clicked, this, &TNameDialog::okClicked);
    // Cancel closes without calling createFolder. close() hides the dialog, so the same instance
    // can be shown again.
    connect(cancel, &QPushButton::clicked, this, &TNameDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(FNameEdit);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // As wide as it was drawn, higher when the desktop's font asks; the
    // user does not resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FNameEdit->setMinimumWidth(kWidth - layout->contentsMargins().left() -
                               layout->contentsMargins().right());
}

void TNameDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Cleared on every show because the dialog is reused and would otherwise still hold the last
    // name.
    FNameEdit->clear();
    FNameEdit->setFocus();
    // screen() can be null before the dialog is placed; the primary screen is used then.
    const QScreen* where = screen() ? screen() : QApplication::primaryScreen();
    const QRect area = where->geometry();
    // frameGeometry includes the window frame, so the whole frame is centred. A 1920x1080 screen
    // at 0,0 and a 310x160 frame give the position 805,460.
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

bool TNameDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FNameEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            okClicked();
            // Consumed here, so the line edit never sees the key.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TNameDialog::okClicked() {
    // A name that is empty after trimming closes the dialog without calling createFolder; so does
    // a missing callback.
    const QString name = trimText(FNameEdit->text());
    // Only a false answer from createFolder keeps the dialog open, so the user can change the
    // name.
    if (!name.isEmpty() && FCreateFolder && !FCreateFolder(name))
        return;
    close();
}
