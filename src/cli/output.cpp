/*
 * Defines the two streams as function-local statics created on first use, and the two helpers that
 * print an error and return its exit status.
 */
#include "cli/output.h"

#include <cstdio>

namespace cli {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

int usageError(const QString& message) {
    err() << "tresorix-cli: " << message << "\n"
          << "Hilfe: tresorix-cli --help\n";
    err().flush();
    return kUsage;
}

int failure(const QString& message) {
    err() << message << "\n";
    err().flush();
    return kFailed;
}

} // namespace cli
