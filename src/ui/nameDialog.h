// The name dialog: asks for the name of a new vault folder. One instance
// lives as long as the main window; it is shown without blocking the
// window, fixed in size and centred on the screen.
#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;

class TNameDialog : public QDialog {
    Q_OBJECT
public:
    // createFolder gets the typed name without leading and trailing blanks
    // when "OK" is clicked with something typed; it returns false when the
    // dialog is to stay open (the folder could not be handled now).
    TNameDialog(QWidget* parent, std::function<bool(const QString&)> createFolder);

protected:
    // An empty field with the keyboard focus, the dialog centred.
    void showEvent(QShowEvent* event) override;
    // Enter in the field acts as "OK" and goes no further.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "OK": creates the folder unless the name is empty, then closes.
    void okClicked();

    std::function<bool(const QString&)> FCreateFolder;
    QLineEdit* FNameEdit;
};
