// Questions, messages, input boxes and choosers as Qt dialogs in German,
// parented to the main window. The file chooser for files to import offers
// a filter for encrypted archives (*.trx); the chooser of a file to write
// is for archives alone and filters them.
#pragma once

#include "base/userInterface.h"

class QWidget;

class TQtDialogs : public TUserInterface {
public:
    explicit TQtDialogs(QWidget* parent) : FParent(parent) {}

    void showMessage(const QString& text) override;
    Button ask(const QString& text, const Buttons& buttons, Look look = Look::Plain) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& value) override;
    std::optional<QString> inputPassword(const QString& caption, const QString& prompt) override;
    QStringList chooseFiles(const QString& caption) override;
    std::optional<QString> chooseFolder(const QString& caption) override;
    std::optional<QString> chooseFileToWrite(const QString& caption) override;
    // Progress and event processing belong to the window, not to dialogs.
    void progressCopy(int, const QString&) override {}
    void progressAll(int, const QString&) override {}
    void processEvents() override;

private:
    QWidget* FParent;
};
