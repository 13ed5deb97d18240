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

TNameDialog::TNameDialog(QWidget* parent, std::function<bool(const QString&)> createFolder)
    : QDialog(parent), FCreateFolder(std::move(createFolder)) {
    setObjectName(QStringLiteral("nameDialog"));
    setWindowTitle(QStringLiteral("Name vergeben"));
    setModal(false);
    if (parent)
        setFont(parent->font());
    setFixedSize(kWidth, kHeight);

    auto* prompt = new QLabel(QStringLiteral("Wie soll der Ordner heißen:"), this);
    prompt->setObjectName(QStringLiteral("promptLabel"));
    FNameEdit = new QLineEdit(this);
    FNameEdit->setObjectName(QStringLiteral("folderNameEdit"));
    FNameEdit->setAlignment(Qt::AlignCenter);
    FNameEdit->setMaxLength(255);
    FNameEdit->installEventFilter(this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* b : {ok, cancel}) {
        b->setAutoDefault(false); // Enter belongs to the field
        b->setMinimumWidth(75);
    }
    connect(ok, &QPushButton::clicked, this, &TNameDialog::okClicked);
    connect(cancel, &QPushButton::clicked, this, &TNameDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(prompt);
    layout->addWidget(FNameEdit);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

void TNameDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FNameEdit->clear();
    FNameEdit->setFocus();
    const QScreen* where = screen() ? screen() : QApplication::primaryScreen();
    const QRect area = where->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

bool TNameDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FNameEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            okClicked();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TNameDialog::okClicked() {
    const QString name = trimText(FNameEdit->text());
    if (!name.isEmpty() && FCreateFolder && !FCreateFolder(name))
        return;
    close();
}
