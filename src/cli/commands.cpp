#include "cli/commands.h"

#include <QTextStream>

#include <cstdio>

namespace cli {

namespace {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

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
    int (*execute)(const QStringList& args);
};

// Commands land together with the capability they drive.
const Command kCommands[] = {
    {nullptr, nullptr, nullptr},
};

int usageError(const QString& message) {
    err() << "tresorix-cli: " << message << "\n"
          << "Hilfe: tresorix-cli --help\n";
    err().flush();
    return kUsage;
}

void printHelp() {
    out() << kUsageText;
    for (const Command& c : kCommands)
        if (c.name)
            out() << "  " << c.synopsis << "\n";
    out().flush();
}

} // namespace

int run(const QStringList& arguments) {
    const QStringList args = arguments.mid(1);
    if (args.isEmpty())
        return usageError(QStringLiteral("kein Befehl angegeben"));
    const QString& first = args.front();
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        printHelp();
        return kOk;
    }
    if (first == QLatin1String("--version")) {
        out() << "tresorix-cli " << TRESORIX_VERSION << "\n";
        out().flush();
        return kOk;
    }
    for (const Command& c : kCommands)
        if (c.name && first == QLatin1String(c.name))
            return c.execute(args.mid(1));
    return usageError(QStringLiteral("unbekannter Befehl \"%1\"").arg(first));
}

} // namespace cli
