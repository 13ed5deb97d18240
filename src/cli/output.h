// Where tresorix-cli writes: results on standard output, messages on
// standard error, and the exit statuses of the command-line contract with
// the messages that go with them.
#pragma once

#include <QString>
#include <QTextStream>

namespace cli {

// Exit statuses of the command-line contract.
enum ExitStatus { kOk = 0, kFailed = 1, kUsage = 2 };

// Results (standard output) and messages (standard error). Flush after
// writing: the streams are shared with code that writes to the same files
// directly.
QTextStream& out();
QTextStream& err();

// Prints "tresorix-cli: " message and the one-line hint to --help on
// standard error; returns kUsage.
int usageError(const QString& message);
// Prints message on standard error; returns kFailed.
int failure(const QString& message);

} // namespace cli
