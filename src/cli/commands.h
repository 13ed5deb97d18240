// The command table of tresorix-cli and its entry point.
#pragma once

#include "cli/command.h"

#include <QStringList>

namespace cli {

// Runs the command line (arguments[0] is the program): the common options
// before the command, --help (the overview), --version, then the command.
// Returns the exit status.
int run(const QStringList& arguments);

// The commands, each described in its own file.
extern const TCommand kLsCommand;
extern const TCommand kFindCommand;
extern const TCommand kCatCommand;
extern const TCommand kImportCommand;
extern const TCommand kEditCommand;
extern const TCommand kRecoverCommand;
extern const TCommand kExportCommand;
extern const TCommand kVerifyCommand;
extern const TCommand kPasswdCommand;
extern const TCommand kMkdirCommand;
extern const TCommand kRmCommand;
extern const TCommand kMvCommand;
extern const TCommand kCpCommand;
extern const TCommand kMountCommand;
extern const TCommand kArchiveExportCommand;
extern const TCommand kArchiveImportCommand;
extern const TCommand kConfigCommand;
extern const TCommand kAcceptPasswordCommand;

} // namespace cli
