/*
 * Builds a password box: a prompt label tied to a masked field, a check box that switches the
 * field between masked and plain text, and OK and Cancel wired to accept and reject. The caller
 * runs it and reads password() once it is accepted.
 */
#include "ui/passwordDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TPasswordDialog::TPasswordDialog(const QString& caption, const QString& prompt, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("passwordDialog"));
    setWindowTitle(caption);
    auto* label = new QLabel(prompt, this);
    label->setObjectName(QStringLiteral("promptLabel"));
    FPasswordEdit = new QLineEdit(this);
    FPasswordEdit->setObjectName(QStringLiteral("archivePasswordEdit"));
    FPasswordEdit->setEchoMode(QLineEdit::Password);
    // Capped at 255 characters, as the name and input fields are.
    FPasswordEdit->setMaxLength(255);
    // The buddy lets a mnemonic in the prompt, if there is one, move the focus to the field.
    label->setBuddy(FPasswordEdit);
    auto* show = new QCheckBox(QStringLiteral("Passwort anzeigen"), this);
    show->setObjectName(QStringLiteral("showPasswordCheck"));
    // Toggling only changes how the text is shown; the typed text stays as it is.
    connect(show, &QCheckBox::toggled, this, [this](bool shown) {
        FPasswordEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(FPasswordEdit);
    layout->addWidget(show);
    layout->addWidget(buttons);
    FPasswordEdit->setFocus();
}

// Returned as typed, without trimming.
QString TPasswordDialog::password() const {
    return FPasswordEdit->text();
}
