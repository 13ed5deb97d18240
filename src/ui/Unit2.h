// The main window TfrmMain: login, main and settings pages.
#pragma once

#include <QMainWindow>

class QLineEdit;
class QPushButton;
class QStackedWidget;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);

private:
    QStackedWidget* PageControl1 = nullptr;
    QLineEdit* edtKennwort = nullptr;
    QPushButton* btnLogin = nullptr;
};
