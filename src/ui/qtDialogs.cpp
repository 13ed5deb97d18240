/*
 * Implements the user interface's questions with Qt's standard dialogs, each run with exec and
 * parented to the widget given at construction. ask maps the interface's buttons to message-box
 * buttons and maps the clicked one back. The input boxes, the password box and the choosers report
 * a cancel as std::nullopt or an empty list. The progress calls do nothing, and processEvents
 * hands pending events to the application.
 */
#include "ui/qtDialogs.h"

#include "ui/passwordDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

void TQtDialogs::showMessage(const QString& text) {
    // Titled with the application's name, with no icon and only an OK button.
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    FParent);
    box.exec();
}

TUserInterface::Button TQtDialogs::ask(const QString& text, const Buttons& buttons, Look look) {
    // Built up from the requested buttons; a duplicate sets the same flag again and changes
    // nothing.
    QMessageBox::StandardButtons standard;
    for (Button b : buttons) {
        switch (b) {
        case Button::Ok:
            standard |= QMessageBox::Ok;
            break;
        case Button::Yes:
            standard |= QMessageBox::Yes;
            break;
        case Button::No:
            standard |= QMessageBox::No;
            break;
        case Button::Cancel:
            standard |= QMessageBox::Cancel;
            break;
        // All has no standard button of its own. YesToAll is used for it and is relabelled "Alle"
        // below.
        case Button::All:
            standard |= QMessageBox::YesToAll;
            break;
        }
    }
    // Plain gets no icon; every other look gets the question icon.
    QMessageBox box(look == Look::Plain ? QMessageBox::NoIcon : QMessageBox::Question,
                    QApplication::applicationName(), text, standard, FParent);
    // For a deletion, No is made the default only when it is offered.
    if (look == Look::Deletion && buttons.contains(Button::No))
        box.setDefaultButton(QMessageBox::No); // Enter alone deletes nothing
    if (buttons.contains(Button::All))
        box.button(QMessageBox::YesToAll)->setText(QStringLiteral("Alle"));
    // Any result not mapped here is reported as Cancel.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Button::Yes;
    case QMessageBox::No:
        return Button::No;
    case QMessageBox::YesToAll:
        return Button::All;
    case QMessageBox::Ok:
        return Button::Ok;
    default:
        return Button::Cancel;
    }
}

std::optional<QString> TQtDialogs::inputBox(const QString& caption, const QString& prompt,
                                            const QString& value) {
    QInputDialog dialog(FParent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    dialog.setTextEchoMode(QLineEdit::Normal);
    // The input dialog's line edit is looked up among its children and, if found, capped at 255
    // characters.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(255);
    // A rejected dialog gives nullopt; an accepted empty text comes back as an empty string.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> TQtDialogs::inputPassword(const QString& caption, const QString& prompt) {
    TPasswordDialog dialog(caption, prompt, FParent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.password();
}

namespace {

// Encrypted archives are chosen like any other file to import; their own
// filter finds them quickly.
const QString kArchiveFilter = QStringLiteral("Verschlüsselte Dateiarchive (*.trx)");

} // namespace

QStringList TQtDialogs::chooseFiles(const QString& caption) {
    // "Alle Dateien" comes first, and the archive filter is the second choice. A cancel returns an
    // empty list.
    return QFileDialog::getOpenFileNames(FParent, caption, QString(),
                                         QStringLiteral("Alle Dateien (*);;") + kArchiveFilter);
}

std::optional<QString> TQtDialogs::chooseFolder(const QString& caption) {
    const QString folder = QFileDialog::getExistingDirectory(FParent, caption);
    // Qt returns an empty path on cancel, which becomes nullopt.
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> TQtDialogs::chooseFileToWrite(const QString& caption) {
    // Only archives are written through this chooser.
    const QString path = QFileDialog::getSaveFileName(FParent, caption, QString(), kArchiveFilter,
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void TQtDialogs::processEvents() {
    // Processes the pending events of the whole application, not only those of a dialog.
    QApplication::processEvents();
}
