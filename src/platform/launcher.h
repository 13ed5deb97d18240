// Opening a document with a program and waiting for that program to end:
// the program the desktop associates with the document's type, or a
// command the user named.
#pragma once

#include <QString>

#include <memory>

namespace platform {

// A program started on a document.
class TStartedProgram {
public:
    virtual ~TStartedProgram() = default;
    // Waits at most ms milliseconds; true once the program has ended.
    virtual bool waitForEnd(int ms) = 0;
};

// Starts the program for the document at path: the command line in
// TRESORIX_OPEN_WITH when it is set (see startCommandOn), otherwise the
// desktop's default application for the document's type. Returns nullptr
// when the document went to a program that runs already (there is nothing
// to wait for). Raises EAppError with the platform's text when no program
// is associated with the type or the program cannot be started.
std::unique_ptr<TStartedProgram> openWithAssociatedProgram(const QString& path);

// Starts command, split into words as a shell splits them, with path as
// its last argument; the program shares this process's terminal. Raises
// EAppError when the command is empty or cannot be started.
std::unique_ptr<TStartedProgram> startCommandOn(const QString& command, const QString& path);

// Shows the file at path selected in the desktop's file manager, or its
// folder when no file manager can select it. Failures are not reported.
void showInFileManager(const QString& path);

} // namespace platform
