// The command table of tresorix-cli and its entry point.
#pragma once

#include <QStringList>

namespace cli {

// Exit statuses of the command-line contract.
enum ExitStatus { kOk = 0, kFailed = 1, kUsage = 2 };

// Runs the command line (arguments[0] is the program). Returns the exit status.
int run(const QStringList& arguments);

struct TGlobalOptions;

// The commands. Each gets the common options given before it and its own
// arguments (after the command name) and returns the exit status.
int runLs(const TGlobalOptions& global, const QStringList& args);
int runFind(const TGlobalOptions& global, const QStringList& args);
int runCat(const TGlobalOptions& global, const QStringList& args);
int runImport(const TGlobalOptions& global, const QStringList& args);
int runConfig(const TGlobalOptions& global, const QStringList& args);
int runAcceptPassword(const TGlobalOptions& global, const QStringList& args);
int runExport(const TGlobalOptions& global, const QStringList& args);
int runArchiveExport(const TGlobalOptions& global, const QStringList& args);
int runArchiveImport(const TGlobalOptions& global, const QStringList& args);
int runEdit(const TGlobalOptions& global, const QStringList& args);
int runRecover(const TGlobalOptions& global, const QStringList& args);
int runVerify(const TGlobalOptions& global, const QStringList& args);
int runPasswd(const TGlobalOptions& global, const QStringList& args);
int runMkdir(const TGlobalOptions& global, const QStringList& args);
int runRm(const TGlobalOptions& global, const QStringList& args);
int runMv(const TGlobalOptions& global, const QStringList& args);
int runCp(const TGlobalOptions& global, const QStringList& args);
int runMount(const TGlobalOptions& global, const QStringList& args);

} // namespace cli
