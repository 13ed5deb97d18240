// The command table of tresorix-cli and its entry point.
#pragma once

#include <QStringList>

namespace cli {

// Exit statuses of the command-line contract.
enum ExitStatus { kOk = 0, kFailed = 1, kUsage = 2 };

// Runs the command line (arguments[0] is the program). Returns the exit status.
int run(const QStringList& arguments);

} // namespace cli
