// The one way the core talks to the user: messages, questions, input boxes,
// choosers, the two progress bars and "let the window process its events".
// The window implements it with dialogs, the CLI with terminal prompts and
// flags, the tests with scripted answers.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class TUserInterface {
public:
    enum class Button { Ok, Yes, No, Cancel, All };
    // A plain box without an icon, one of the question kind, or a question
    // whose Yes deletes something: there No is the default answer.
    enum class Look { Plain, Question, Deletion };
    using Buttons = QList<Button>;

    virtual ~TUserInterface() = default;

    // A modal message with an OK button.
    virtual void showMessage(const QString& text) = 0;
    // A question with the given buttons; returns the one pressed.
    virtual Button ask(const QString& text, const Buttons& buttons, Look look = Look::Plain) = 0;
    // An input box with caption, prompt and one field (at most 255 characters).
    // Empty optional when cancelled.
    virtual std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                            const QString& value) = 0;
    // A password box with caption, prompt and one field (at most 255
    // characters) whose text is masked; empty optional when cancelled. Front
    // ends without such a box ask through inputBox.
    virtual std::optional<QString> inputPassword(const QString& caption, const QString& prompt) {
        return inputBox(caption, prompt, QString());
    }
    // File-open dialog with multiple selection; empty list when cancelled.
    virtual QStringList chooseFiles(const QString& caption) = 0;
    // Folder chooser; empty optional when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& caption) = 0;
    // File dialog for one path to write to: the typed name need not exist and
    // an existing file is taken without asking. Empty optional when
    // cancelled, which is all a front end without such a dialog can answer.
    virtual std::optional<QString> chooseFileToWrite(const QString& caption) {
        (void)caption;
        return std::nullopt;
    }

    // Progress of the current file (progressCopy/lblProgressCopy), 0..100.
    virtual void progressCopy(int percent, const QString& text) = 0;
    // Progress of the whole run (progressAll/lblProgressAll), 0..100.
    virtual void progressAll(int percent, const QString& text) = 0;
    // Let the window process pending events (repaint, clicks, keys).
    virtual void processEvents() = 0;
};

// A user interface that answers nothing and shows nothing: for batch work
// where every question has been decided beforehand.
class TSilentUserInterface : public TUserInterface {
public:
    void showMessage(const QString&) override {}
    Button ask(const QString&, const Buttons& buttons, Look = Look::Plain) override {
        return buttons.contains(Button::Cancel) ? Button::Cancel : Button::No;
    }
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QStringList chooseFiles(const QString&) override { return {}; }
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
    void progressCopy(int, const QString&) override {}
    void progressAll(int, const QString&) override {}
    void processEvents() override {}
};
