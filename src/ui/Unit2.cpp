/*
 * Builds the main window around a stacked page control that holds one login page: a password field
 * with hidden echo and a Login button between two stretches.
 */
#include "ui/Unit2.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Tresorix"));
    resize(445, 300);
    PageControl1 = new QStackedWidget(this);
    setCentralWidget(PageControl1);

    auto* pageLogin = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(pageLogin);
    layout->addStretch();
    layout->addWidget(new QLabel(QStringLiteral("Kennwort:"), pageLogin));
    edtKennwort = new QLineEdit(pageLogin);
    edtKennwort->setEchoMode(QLineEdit::Password);
    layout->addWidget(edtKennwort);
    btnLogin = new QPushButton(QStringLiteral("Login"), pageLogin);
    layout->addWidget(btnLogin);
    layout->addStretch();
    // The login page is the first one added, so the stacked widget shows it at start.
    PageControl1->addWidget(pageLogin);
}
