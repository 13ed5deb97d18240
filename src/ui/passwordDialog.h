// The password box: a caption, a prompt and one field whose text is masked
// until "Passwort anzeigen" is ticked; OK and Abbrechen.
#pragma once

#include <QDialog>

class QLineEdit;

class TPasswordDialog : public QDialog {
    Q_OBJECT
public:
    TPasswordDialog(const QString& caption, const QString& prompt, QWidget* parent = nullptr);

    QString password() const;

private:
    QLineEdit* FPasswordEdit;
};
