// A user interface for tests: answers come from a script, everything shown
// is recorded.
#pragma once

#include "base/userInterface.h"

#include <QList>
#include <QPair>

#include <deque>

class TScriptedUserInterface : public TUserInterface {
public:
    std::deque<Button> answers;
    std::deque<std::optional<QString>> inputs;
    std::deque<QStringList> fileChoices;
    std::deque<std::optional<QString>> folderChoices;
    std::deque<std::optional<QString>> fileToWriteChoices;

    QStringList messages;
    QStringList questions;
    QList<Look> looks; // of every question
    // Caption and prompt of every input box, caption of every chooser.
    QStringList dialogs;
    int passwordBoxes = 0; // how many of the input boxes masked a password
    QList<QPair<int, QString>> copyProgress;
    QList<QPair<int, QString>> allProgress;
    int eventsProcessed = 0;

    // The n-th question or message shown (0: the first). When there is none,
    // a text that says so: a comparison with it fails that check alone
    // instead of ending the test program.
    QString question(qsizetype n = 0) const { return entry(questions, n, "question"); }
    QString message(qsizetype n = 0) const { return entry(messages, n, "message"); }

    void showMessage(const QString& text) override { messages << text; }
    Button ask(const QString& text, const Buttons& buttons, Look look = Look::Plain) override {
        questions << text;
        looks << look;
        if (answers.empty())
            return buttons.contains(Button::Cancel) ? Button::Cancel : Button::No;
        const Button b = answers.front();
        answers.pop_front();
        return b;
    }
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString&) override {
        dialogs << caption + QStringLiteral(" / ") + prompt;
        return pop(inputs, std::optional<QString>());
    }
    std::optional<QString> inputPassword(const QString& caption, const QString& prompt) override {
        ++passwordBoxes;
        return inputBox(caption, prompt, QString());
    }
    QStringList chooseFiles(const QString& caption) override {
        dialogs << caption;
        return pop(fileChoices, QStringList());
    }
    std::optional<QString> chooseFolder(const QString& caption) override {
        dialogs << caption;
        return pop(folderChoices, std::optional<QString>());
    }
    std::optional<QString> chooseFileToWrite(const QString& caption) override {
        dialogs << caption;
        return pop(fileToWriteChoices, std::optional<QString>());
    }
    void progressCopy(int percent, const QString& text) override {
        copyProgress.append({percent, text});
    }
    void progressAll(int percent, const QString& text) override {
        allProgress.append({percent, text});
    }
    void processEvents() override { ++eventsProcessed; }

private:
    static QString entry(const QStringList& list, qsizetype n, const char* kind) {
        if (n >= 0 && n < list.size())
            return list.at(n);
        return QStringLiteral("<no %1 #%2 (%3 shown)>")
            .arg(QLatin1String(kind))
            .arg(n)
            .arg(list.size());
    }
    template <class T> static T pop(std::deque<T>& queue, T fallback) {
        if (!queue.empty()) {
            fallback = std::move(queue.front());
            queue.pop_front();
        }
        return fallback;
    }
};
