// The terminal side of tresorix-cli: the user interface through which the
// core talks to the user when it runs from a command line, and reading a
// password from the terminal without echo.
#pragma once

#include "base/userInterface.h"

#include <QString>

#include <functional>
#include <optional>

namespace cli {

// Messages go to standard error, one a line. Questions are never put to the
// user: `answer` decides them (by default Cancel when offered, else No), so
// a command sets it from its flags before it calls into the core. Input
// boxes and the choosers are cancelled: commands pass what they know to the
// core's operations instead. The copy progress is drawn as a bar
// on standard error only when standard error is a terminal; the overall
// progress is not drawn (the command reports its own totals).
class TTerminalUserInterface : public TUserInterface {
public:
    TTerminalUserInterface();
    ~TTerminalUserInterface() override;

    std::function<Button(const QString& text, const Buttons& buttons)> answer;

    void showMessage(const QString& text) override;
    Button ask(const QString& text, const Buttons& buttons, Look look = Look::Plain) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& value) override;
    QStringList chooseFiles(const QString& caption) override;
    std::optional<QString> chooseFolder(const QString& caption) override;
    void progressCopy(int percent, const QString& text) override;
    void progressAll(int percent, const QString& text) override;
    void processEvents() override {}

    // Ends a progress line that is showing, so that the next text starts on
    // a line of its own. Nothing when no bar is showing.
    void finishProgress();

private:
    bool FDrawProgress;
    qsizetype FShownWidth = 0; // characters of the progress line on screen; 0: none
    int FShownPercent = -1;
};

// True when standard error is a terminal.
bool stderrIsTerminal();

// Writes prompt to the controlling terminal and reads one line from it with
// echo switched off (restored afterwards, also when the process is
// interrupted meanwhile). Never reads standard input. Empty optional when
// the process has no terminal or the read failed; the line end is not part
// of the result.
std::optional<QString> readHiddenLine(const QString& prompt);

} // namespace cli
