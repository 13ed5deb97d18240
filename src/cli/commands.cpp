/*
 * Entry point of the command line. run walks the words before the command: it answers --help with
 * the overview built from kUsageText and each command's overview line, answers --version with the
 * version, and takes --vault and --password-file into TGlobalOptions. The first word that does not
 * start with a dash names the command, which is looked up by exact name in kCommands. The rest
 * goes to runCommand, which parses the command's own options.
 */
#include "cli/commands.h"

#include <utility>

namespace cli {

namespace {

const char* const kUsageText =
    "Aufruf: tresorix-cli [--vault DIR] [--password-file FILE] BEFEHL [ARGUMENTE...]\n"
    "        tresorix-cli --help | BEFEHL --help | --version\n"
    "\n"
    "Optionen:\n"
    "  --vault DIR            der Ordner des Sicherungscontainers (sonst TRESORIX_VAULT\n"
    "                         oder der Ort, den auch das Programm beim Start findet)\n"
    "  --password-file FILE   Kennwort aus der ersten Zeile von FILE\n"
    "                         (sonst TRESORIX_PASSWORD oder Eingabe am Terminal)\n"
    "\n"
    "Befehle:\n";

// In the order of the overview.
const TCommand* const kCommands[] = {&kLsCommand,
                                     &kFindCommand,
                                     &kCatCommand,
                                     &kImportCommand,
                                     &kEditCommand,
                                     &kRecoverCommand,
                                     &kExportCommand,
                                     &kVerifyCommand,
                                     &kPasswdCommand,
                                     &kMkdirCommand,
                                     &kRmCommand,
                                     &kMvCommand,
                                     &kCpCommand,
                                     &kMountCommand,
                                     &kArchiveExportCommand,
                                     &kArchiveImportCommand,
                                     &kConfigCommand,
                                     &kAcceptPasswordCommand};

void printOverview() {
    out() << kUsageText;
    for (const TCommand* command : kCommands)
        out() << command->overviewLine() << "\n";
    out() << "\nMit \"tresorix-cli BEFEHL --help\" zeigt jeder Befehl seine Optionen.\n";
    out().flush();
}

// MissingValue means the flag was the last word, with nothing left to take.
enum class Taken { No, Yes, MissingValue };

// Takes the common option name at args[i], given as "--name VALUE" or
// "--name=VALUE", into value and advances i past it.
Taken takeOption(const QStringList& args, qsizetype& i, const QString& name, QString& value) {
    const QString flag = QStringLiteral("--") + name;
    // For "--vault /v" the value is the next word and i moves by two; for "--vault=/v" it is what
    // follows the "=" and i moves by one. "--vault=" gives an empty value, which session() treats
    // as not given.
    if (args[i] == flag) {
        if (i + 1 >= args.size())
            return Taken::MissingValue;
        value = args[i + 1];
        i += 2;
        return Taken::Yes;
    }
    if (args[i].startsWith(flag + QLatin1Char('='))) {
        value = args[i].mid(flag.size() + 1);
        ++i;
        return Taken::Yes;
    }
    return Taken::No;
}

} // namespace

int run(const QStringList& arguments) {
    const QStringList args = arguments.mid(1);
    TGlobalOptions global;
    qsizetype i = 0;
    while (i < args.size()) {
        const QString& arg = args[i];
        // These are only checked before the command: after it, --help goes to the command's own
        // parser and prints that command's help.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            printOverview();
            return kOk;
        }
        if (arg == QLatin1String("--version")) {
            out() << "tresorix-cli " << TRESORIX_VERSION << "\n";
            out().flush();
            return kOk;
        }
        bool taken = false;
        // Each common option is tried at i. The first that takes it ends the loop, and continue
        // rereads args at the advanced i.
        for (const auto& [name, target] :
             {std::pair{QStringLiteral("vault"), &global.vault},
              std::pair{QStringLiteral("password-file"), &global.passwordFile}}) {
            const Taken result = takeOption(args, i, name, *target);
            if (result == Taken::MissingValue)
                return usageError(QStringLiteral("Option \"--%1\" braucht einen Wert").arg(name));
            if (result == Taken::Yes) {
                taken = true;
                break;
            }
        }
        if (taken)
            continue;
        // Any other dash word before the command is refused, so "-v" or "--verbose" ends with
        // kUsage.
        if (arg.startsWith(QLatin1Char('-')))
            return usageError(QStringLiteral("unbekannte Option \"%1\"").arg(arg));
        break;
    }
    if (i >= args.size())
        return usageError(QStringLiteral("kein Befehl angegeben"));
    // For "--vault /v ls -r", i is 2, name is "ls" and runCommand gets ["-r"].
    const QString& name = args[i];
    for (const TCommand* command : kCommands)
        if (name == QLatin1String(command->name))
            return runCommand(*command, global, args.mid(i + 1));
    return usageError(QStringLiteral("unbekannter Befehl \"%1\"").arg(name));
}

} // namespace cli
