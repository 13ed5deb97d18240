#include "cli/commands.h"

#include "cli/options.h"

#include <algorithm>
#include <iterator>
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

struct Command {
    const char* name;
    const char* synopsis;
    const char* summary;
    int (*execute)(const TGlobalOptions& global, const QStringList& args);
};

// Commands land together with the capability they drive.
const Command kCommands[] = {
    {"ls", "ls [-l] [-R] [-0] [PATH]", "einen Ordner des Containers auflisten", runLs},
    {"find", "find [-0] [PATH] PATTERN", "Dateien und Ordner nach Namen suchen", runFind},
    {"cat", "cat PATH", "den Inhalt einer Datei ausgeben", runCat},
    {"import", "import [--to PATH] [--skip-existing] SRC...", "Dateien und Ordner importieren",
     runImport},
    {"edit", "edit PATH", "eine Datei bearbeiten und zurückschreiben", runEdit},
    {"recover", "recover [--apply | --discard]",
     "nicht zurückgeschriebene Arbeitskopien zeigen, zurückschreiben oder löschen", runRecover},
    {"export", "export [-r] PATH... DEST", "Dateien und Ordner entschlüsselt exportieren",
     runExport},
    {"verify", "verify [--full]", "den ganzen Container prüfen", runVerify},
    {"passwd", "passwd", "alles unter einem neuen Kennwort verschlüsseln", runPasswd},
    {"mkdir", "mkdir [-p] PATH", "einen Ordner anlegen", runMkdir},
    {"rm", "rm [-r] PATH...", "Dateien und Ordner löschen", runRm},
    {"mv", "mv PATH NEWPATH", "umbenennen oder in einen anderen Ordner verschieben", runMv},
    {"cp", "cp PATH... FOLDER", "Dateien in einen Ordner kopieren", runCp},
    {"mount", "mount [--read-only] MOUNTPOINT", "den Container als Ordner einbinden", runMount},
    {"archive-export", "archive-export [OPTIONEN] ARCHIVE PATH...",
     "Dateien in ein verschlüsseltes Dateiarchiv (.trx) schreiben", runArchiveExport},
    {"archive-import", "archive-import [OPTIONEN] ARCHIVE",
     "ein verschlüsseltes Dateiarchiv (.trx) importieren", runArchiveImport},
    {"config", "config [KEY [VALUE]]", "Einstellungen zeigen oder ändern", runConfig},
    {"accept-password", "accept-password", "ein akzeptiertes Kennwort hinzufügen",
     runAcceptPassword},
};

// The commands that write: what killed runs left behind goes at their start.
// The others only read (verify reports such leftovers instead).
const char* const kWritingCommands[] = {
    "import", "edit", "recover",        "passwd",         "mkdir",  "rm",
    "mv",     "cp",   "archive-export", "archive-import", "config", "accept-password"};

bool writes(const QString& command) {
    return std::any_of(std::begin(kWritingCommands), std::end(kWritingCommands),
                       [&](const char* name) { return command == QLatin1String(name); });
}

void printHelp() {
    out() << kUsageText;
    for (const Command& c : kCommands)
        out() << "  " << QString::fromUtf8(c.synopsis).leftJustified(46)
              << QString::fromUtf8(c.summary) << "\n";
    out() << "\nMit \"tresorix-cli BEFEHL --help\" zeigt jeder Befehl seine Optionen.\n";
    out().flush();
}

enum class Taken { No, Yes, MissingValue };

// Takes the common option name at args[i], given as "--name VALUE" or
// "--name=VALUE", into value and advances i past it.
Taken takeOption(const QStringList& args, qsizetype& i, const QString& name, QString& value) {
    const QString flag = QStringLiteral("--") + name;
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
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            printHelp();
            return kOk;
        }
        if (arg == QLatin1String("--version")) {
            out() << "tresorix-cli " << TRESORIX_VERSION << "\n";
            out().flush();
            return kOk;
        }
        bool taken = false;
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
        if (arg.startsWith(QLatin1Char('-')))
            return usageError(QStringLiteral("unbekannte Option \"%1\"").arg(arg));
        break;
    }
    if (i >= args.size())
        return usageError(QStringLiteral("kein Befehl angegeben"));
    const QString& command = args[i];
    global.writes = writes(command);
    for (const Command& c : kCommands)
        if (command == QLatin1String(c.name))
            return c.execute(global, args.mid(i + 1));
    return usageError(QStringLiteral("unbekannter Befehl \"%1\"").arg(command));
}

} // namespace cli
