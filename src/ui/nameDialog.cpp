#include "ui/nameDialog.h"

#include "app/session.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 290;
constexpr int kHeight = 118;
} // namespace

TfrmName::TfrmName(QWidget* parent, std::function<bool(const QString&)> createFolder)
    : QDialog(parent), FCreateFolder(std::move(createFolder)) {
    setWindowTitle(QStringLiteral("Name vergeben"));
    setModal(false);
    if (parent)
        setFont(parent->font());
    setFixedSize(kWidth, kHeight);

    Label1 = new QLabel(QStringLiteral("Wie soll der Ordner heißen:"), this);
    edtName = new QLineEdit(this);
    edtName->setAlignment(Qt::AlignCenter);
    edtName->setMaxLength(255);
    edtName->installEventFilter(this);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button2 = new QPushButton(QStringLiteral("Abbrechen"), this);
    for (QPushButton* b : {Button1, Button2}) {
        b->setAutoDefault(false); // Enter belongs to the field
        b->setMinimumWidth(75);
    }
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(Label1);
    layout->addWidget(edtName);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button2);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
}

void TfrmName::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    edtName->clear();
    edtName->setFocus();
    const QScreen* where = screen() ? screen() : QApplication::primaryScreen();
    const QRect area = where->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

bool TfrmName::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtName && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button1Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmName::Button1Click() {
    const QString name = trimText(edtName->text());
    if (!name.isEmpty() && FCreateFolder && !FCreateFolder(name))
        return;
    close();
}

void TfrmName::Button2Click() {
    close();
}
