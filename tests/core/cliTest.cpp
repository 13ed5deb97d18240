// tresorix-cli run as a separate process on a writable copy of the sample
// vault: what scripts see on standard output, standard error and in the
// exit status.
#include "app/session.h"
#include "app/workFolders.h"
#include "cliRunner.h"
#include "crypto/securityUnit.h"
#include "ops/editFolder.h"
#include "persist/codePage.h"
#include "persist/textFile.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/displayPath.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <algorithm>

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace testsupport;
using namespace clitest;

namespace {

// A reference to the header's constant, so these tests write kPassword where the value is meant.
const QString& kPassword = kSamplePassword;

// The sample vault's fixture with what these tests add to it.
class CliTest : public CliFixture {
protected:
    // A run started and not waited for (several may run at once).
    std::unique_ptr<QProcess> startCli(const QStringList& args,
                                       const QProcessEnvironment& environment) {
        // Returns without waiting, so several runs can go at once; finish must be called for each
        // to collect its status and output.
        return start(QStringLiteral(TRESORIX_CLI_PATH), args, environment);
    }
    // Runs script with /bin/sh, "$0" being tresorix-cli and "$1".. the args.
    TCliResult shell(const QString& script, const QStringList& args,
                     const QProcessEnvironment& environment, const QString& outputFile = {}) {
        // With sh -c, the word after the script becomes $0 and the rest $1 onward, so a script
        // calls tresorix-cli as "$0" and gets its arguments as "$1".
        return run(QStringLiteral("/bin/sh"),
                   QStringList{QStringLiteral("-c"), script, QStringLiteral(TRESORIX_CLI_PATH)} +
                       args,
                   environment, outputFile);
    }
    // Standard output goes to outputFile when one is given (replacing it, or
    // appending with append); result.out is empty then.
    TCliResult run(const QString& program, const QStringList& args,
                   const QProcessEnvironment& environment, const QString& outputFile = {},
                   bool append = false) {
        // Unlike cli, the program is chosen by the caller, so shell and direct runs with
        // redirected output share this path.
        auto process = start(program, args, environment, outputFile, append);
        return finish(*process);
    }

    // Writes a file below src, making its parent folders, and returns its absolute path for use as
    // an import source.
    QString source(const QString& relative, const QByteArray& content) {
        const QString path = src + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, content);
        return path;
    }
    // A path missing from the manifest gives an empty object, whose "size" and "sha256" then read
    // as 0 and "".
    QJsonObject manifestFile(const QString& displayPath) const {
        return manifest.value(QStringLiteral("files")).toObject().value(displayPath).toObject();
    }
    // Lists what is left in the CLI's working folder under tmp, hidden files included; tests
    // expect it empty after reads, so no plain content stays on disk.
    QStringList plainFilesInWorkingFolder() const {
        return QDir(tmp + QStringLiteral("/tresorix")).entryList(QDir::Files | QDir::Hidden);
    }
};

} // namespace

TEST_F(CliTest, LsRootShowsTheVisibleEntriesFoldersFirst) {
    // The sample vault at its root: one folder and three entries, one of them the orphan listed as
    // "unknown".
    const TCliResult r = cli({QStringLiteral("ls")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    // Names compare with ASCII letters folded, so "leer.bin" sorts before
    // "Notizen.txt" although a plain comparison puts it after.
    EXPECT_EQ(r.lines(), (QStringList{QStringLiteral("Fotos/"), QStringLiteral("leer.bin"),
                                      QStringLiteral("Notizen.txt"), QStringLiteral("unknown")}));

    // The slash is stripped from folder lines so they compare with the bare names in the manifest.
    QSet<QString> shown;
    for (QString line : r.lines())
        shown.insert(line.remove(QLatin1Char('/')));
    // Every name the manifest marks visible must show, and none it marks hidden may.
    for (const QJsonValue name : manifest.value(QStringLiteral("visible_at_root")).toArray())
        EXPECT_TRUE(shown.contains(name.toString())) << name.toString().toStdString();
    for (const QJsonValue name : manifest.value(QStringLiteral("hidden_at_root")).toArray())
        EXPECT_FALSE(shown.contains(name.toString())) << name.toString().toStdString();
}

TEST_F(CliTest, LsSortsAsTheDetailsViewDoes) {
    // Enough names that the order on disk cannot pass for the sorted one.
    for (const QString& name :
         {QStringLiteral("zebra.txt"), QStringLiteral("Affe.txt"), QStringLiteral("mitte.txt"),
          QStringLiteral("Äpfel.txt"), QStringLiteral("b10.txt"), QStringLiteral("B2.txt"),
          QStringLiteral("_x.txt"), QStringLiteral("a.txt")})
        source(QStringLiteral("Sortiert/") + name, name.toUtf8());
    // The two empty folders let the listing show folders sorted among themselves and ahead of all
    // files.
    QDir().mkpath(src + QStringLiteral("Sortiert/Zoo"));
    QDir().mkpath(src + QStringLiteral("Sortiert/alpha"));
    // Importing a folder without --to puts it at the root under its own name. In the order checked
    // below "b10.txt" precedes "B2.txt": after folding, the second characters '1' and '2' are
    // compared as code units and '1' is lower.
    ASSERT_EQ(cli({QStringLiteral("import"), src + QStringLiteral("Sortiert")}).status, 0);

    // ASCII letters fold to upper case, everything else compares by code
    // unit: digits one by one, "_" after the letters, "Ä" last.
    EXPECT_EQ(cli({QStringLiteral("ls"), QStringLiteral("Sortiert")}).lines(),
              (QStringList{QStringLiteral("alpha/"), QStringLiteral("Zoo/"),
                           QStringLiteral("a.txt"), QStringLiteral("Affe.txt"),
                           QStringLiteral("b10.txt"), QStringLiteral("B2.txt"),
                           QStringLiteral("mitte.txt"), QStringLiteral("zebra.txt"),
                           QStringLiteral("_x.txt"), QStringLiteral("Äpfel.txt")}));
}

TEST_F(CliTest, LsPathsAndRecursion) {
    // A path to a file lists just that file; -R with a folder prefixes each line with the folder's
    // path, while plain ls gives bare names. A leading "/" and a trailing "/" in the path are both
    // accepted.
    const struct {
        QStringList args;
        QStringList lines;
    } cases[] = {
        {{QStringLiteral("ls"), QStringLiteral("/")},
         {QStringLiteral("Fotos/"), QStringLiteral("leer.bin"), QStringLiteral("Notizen.txt"),
          QStringLiteral("unknown")}},
        {{QStringLiteral("ls"), QStringLiteral("Fotos")},
         {QStringLiteral("Urlaub 2021/"), QStringLiteral("groß.dat")}},
        {{QStringLiteral("ls"), QStringLiteral("/Fotos/Urlaub 2021/")},
         {QStringLiteral("Strand.txt")}},
        {{QStringLiteral("ls"), QStringLiteral("Notizen.txt")}, {QStringLiteral("Notizen.txt")}},
        {{QStringLiteral("ls"), QStringLiteral("-R")},
         {QStringLiteral("Fotos/"), QStringLiteral("Fotos/Urlaub 2021/"),
          QStringLiteral("Fotos/Urlaub 2021/Strand.txt"), QStringLiteral("Fotos/groß.dat"),
          QStringLiteral("leer.bin"), QStringLiteral("Notizen.txt"), QStringLiteral("unknown")}},
        {{QStringLiteral("ls"), QStringLiteral("-R"), QStringLiteral("Fotos")},
         {QStringLiteral("Fotos/Urlaub 2021/"), QStringLiteral("Fotos/Urlaub 2021/Strand.txt"),
          QStringLiteral("Fotos/groß.dat")}},
    };
    // Each case is a separate run, and SCOPED_TRACE names its arguments in any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const TCliResult r = cli(c.args);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.lines(), c.lines);
    }
}

TEST_F(CliTest, LsLongGivesPlainSizesAndLocalTimes) {
    // Every vault file written at one known instant; the CLI runs two hours
    // east of UTC.
    const QDateTime written(QDate(2021, 6, 15), QTime(14, 30, 0), Qt::UTC);
    // Every stored file gets the same modification time, so one expected local time fits every
    // file line.
    QDirIterator it(vault, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // The file is opened read-write because setFileTime needs an open file; its content is not
        // changed.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    QProcessEnvironment east = env;
    // In POSIX TZ form "CEST-2" means two hours ahead of UTC, as the sign is inverted, so 14:30
    // UTC prints as 16:30+02:00.
    east.insert(QStringLiteral("TZ"), QStringLiteral("CEST-2"));
    const TCliResult r =
        cli({QStringLiteral("ls"), QStringLiteral("-l"), QStringLiteral("-R")}, east);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    QHash<QString, QStringList> fields;
    for (const QString& line : r.lines()) {
        // Each -l line is name, size and time separated by tabs; keying the fields by name makes
        // the check independent of line order.
        const QStringList f = line.split(QLatin1Char('\t'));
        ASSERT_EQ(f.size(), 3) << line.toStdString();
        fields.insert(f[0], f);
    }
    // The seven lines are what ls -R lists: two folders, "unknown" and the manifest's files.
    EXPECT_EQ(fields.size(), 7);
    const QString localTime = QStringLiteral("2021-06-15T16:30:00+02:00");
    for (const QString& name : manifest.value(QStringLiteral("files")).toObject().keys()) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(fields.contains(name));
        // The size printed is the plain size recorded in the manifest, as a bare number of bytes.
        EXPECT_EQ(fields[name][1],
                  QString::number(manifestFile(name).value(QStringLiteral("size")).toInteger()));
        EXPECT_EQ(fields[name][2], localTime);
    }
    // Folder lines carry empty size and time fields, so they still have three fields.
    for (const QString& folder : {QStringLiteral("Fotos/"), QStringLiteral("Fotos/Urlaub 2021/")})
        EXPECT_EQ(fields.value(folder), (QStringList{folder, QString(), QString()}));
    // The orphan shows its file time but no size.
    EXPECT_EQ(fields.value(QStringLiteral("unknown")),
              (QStringList{QStringLiteral("unknown"), QString(), localTime}));
}

TEST_F(CliTest, CatWritesThePlainContent) {
    for (const QString& name : manifest.value(QStringLiteral("files")).toObject().keys()) {
        SCOPED_TRACE(name.toStdString());
        // Each stored file is read in its own run, so each starts from a fresh session.
        const TCliResult r = cli({QStringLiteral("cat"), name});
        EXPECT_EQ(r.status, 0);
        // Not a terminal: no progress bar, not even for the two chunks of "groß.dat".
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        // Length and hash are both compared, so a single wrong byte or a missing tail fails the
        // case.
        EXPECT_EQ(r.out.size(), manifestFile(name).value(QStringLiteral("size")).toInteger());
        EXPECT_EQ(sha256Hex(r.out), manifestFile(name).value(QStringLiteral("sha256")).toString());
    }
    // Reading leaves no plain copy in the working folder.
    EXPECT_EQ(plainFilesInWorkingFolder(), QStringList());
}

TEST_F(CliTest, FailuresAndWrongUsage) {
    const QString help = QStringLiteral("Hilfe: tresorix-cli --help");
    const struct {
        const char* what;
        QStringList args;
        const char* password; // nullptr: none in the environment
        int status;
        QString message;
    } cases[] = {
        {"missing file",
         {QStringLiteral("cat"), QStringLiteral("Fotos/fehlt.txt")},
         "Sommer2024",
         1,
         QStringLiteral("Nicht gefunden: Fotos/fehlt.txt")},
        {"missing folder on the way",
         {QStringLiteral("ls"), QStringLiteral("Fehlt/x")},
         "Sommer2024",
         1,
         QStringLiteral("Nicht gefunden: Fehlt")},
        {"hidden name",
         {QStringLiteral("cat"), QStringLiteral("fremd.txt")},
         "Sommer2024",
         1,
         QStringLiteral("Nicht gefunden: fremd.txt")},
        {"cat of a folder",
         {QStringLiteral("cat"), QStringLiteral("Fotos")},
         "Sommer2024",
         1,
         QStringLiteral("Ist ein Ordner: Fotos")},
        {"unknown command", {QStringLiteral("zeigen")}, "Sommer2024", 2, help},
        {"unknown option", {QStringLiteral("ls"), QStringLiteral("--lang")}, "Sommer2024", 2, help},
        {"missing argument", {QStringLiteral("cat")}, "Sommer2024", 2, help},
        {"too many arguments",
         {QStringLiteral("ls"), QStringLiteral("a"), QStringLiteral("b")},
         "Sommer2024",
         2,
         help},
        {"option without its value",
         {QStringLiteral("import"), QStringLiteral("x"), QStringLiteral("--to")},
         "Sommer2024",
         2,
         help},
        {"common option without its value", {QStringLiteral("--vault")}, "Sommer2024", 2, help},
        {"no command", {}, "Sommer2024", 2, help},
        {"unknown setting",
         {QStringLiteral("config"), QStringLiteral("farbe")},
         "Sommer2024",
         2,
         help},
        {"setting value not a boolean",
         {QStringLiteral("config"), QStringLiteral("usetemp"), QStringLiteral("ja")},
         "Sommer2024",
         2,
         help},
        {"idle minutes not a whole number",
         {QStringLiteral("config"), QStringLiteral("autolock"), QStringLiteral("5.5")},
         "Sommer2024",
         2,
         help},
        {"idle minutes below zero",
         {QStringLiteral("config"), QStringLiteral("autolock"), QStringLiteral("-1")},
         "Sommer2024",
         2,
         help},
        {"short password after trimming",
         {QStringLiteral("ls")},
         "  abc \t",
         1,
         QStringLiteral("Kennwort zu kurz!")},
        {"no password and no terminal",
         {QStringLiteral("ls")},
         nullptr,
         1,
         QStringLiteral("TRESORIX_PASSWORD")},
    };
    // Each case gets its own copy of the environment, so a removed password does not carry over to
    // the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment e = env;
        // A null password removes the variable; since runs start in a session of their own there
        // is no terminal to ask on either, and the error names TRESORIX_PASSWORD.
        if (c.password)
            e.insert(QStringLiteral("TRESORIX_PASSWORD"), QString::fromUtf8(c.password));
        else
            e.remove(QStringLiteral("TRESORIX_PASSWORD"));
        const TCliResult r = cli(c.args, e);
        // Usage errors exit 2 and point to the help, failures while working exit 1; standard
        // output stays empty in both.
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

TEST_F(CliTest, CommandHelpAndCommandList) {
    const TCliResult list = cli({QStringLiteral("--help")});
    EXPECT_EQ(list.status, 0);
    // The list of all commands must show each synopsis as written here.
    for (const char* command :
         {"ls [-l] [-R] [-0] [PATH]", "cat PATH", "import [--to PATH] [--skip-existing] SRC...",
          "config [KEY [VALUE]]", "accept-password"})
        EXPECT_TRUE(QString::fromUtf8(list.out).contains(QLatin1String(command))) << command;

    // Help for one command exits 0 and starts with the usage line.
    const TCliResult ls = cli({QStringLiteral("ls"), QStringLiteral("--help")});
    EXPECT_EQ(ls.status, 0);
    EXPECT_TRUE(ls.out.startsWith("Aufruf: tresorix-cli")) << ls.out.toStdString();
    EXPECT_TRUE(ls.out.contains("-R")) << ls.out.toStdString();
    EXPECT_TRUE(ls.out.contains("-0")) << ls.out.toStdString();
}

TEST_F(CliTest, PasswordFromTheFirstLineOfAFile) {
    const QString file = dir.filePath(QStringLiteral("kennwort.txt"));
    // The first line ends in a space and CRLF and is followed by a second line; only the first
    // line counts, trimmed, so it still logs in.
    writeFile(file, (kPassword + QStringLiteral(" \r\nzweite Zeile\r\n")).toUtf8());
    QProcessEnvironment e = env;
    e.remove(QStringLiteral("TRESORIX_PASSWORD"));
    const TCliResult r = cli({QStringLiteral("--password-file"), file, QStringLiteral("ls")}, e);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.lines().contains(QStringLiteral("Notizen.txt")));

    // Given after the command, with the vault named there as well.
    e.remove(QStringLiteral("TRESORIX_VAULT"));
    // Options after the command name are read as well; the vault comes only from --vault here,
    // because TRESORIX_VAULT was removed.
    const TCliResult after =
        cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt"), QStringLiteral("--vault"), vault,
             QStringLiteral("--password-file"), file},
            e);
    EXPECT_EQ(after.status, 0) << after.err.toStdString();
    EXPECT_EQ(
        sha256Hex(after.out),
        manifestFile(QStringLiteral("Notizen.txt")).value(QStringLiteral("sha256")).toString());
}

// A password file written as UTF-8 without a mark or in Windows-1252 gives
// the same password.
// A password file in UTF-8 without a mark (what editors here write) gives the
// password with its umlauts; one in the code page is refused (see below).
TEST_F(CliTest, PasswordFileInUtf8) {
    const QString password = QStringLiteral("Grüße2024");
    // matching holds one unsalted hashPassword line for this password, and fixedpasswords true
    // makes logging in require a match, so status 0 shows the file was read as UTF-8 with its
    // umlauts.
    writeFile(vault + QStringLiteral("matching"), (hashPassword(password) + "\r\n").toLatin1());
    ASSERT_EQ(
        cli({QStringLiteral("config"), QStringLiteral("fixedpasswords"), QStringLiteral("true")})
            .status,
        0);
    QProcessEnvironment e = env;
    e.remove(QStringLiteral("TRESORIX_PASSWORD"));
    const QString file = dir.filePath(QStringLiteral("kennwort.txt"));
    writeFile(file, password.toUtf8() + "\n");
    const TCliResult r = cli({QStringLiteral("--password-file"), file, QStringLiteral("ls")}, e);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
}

TEST_F(CliTest, ImportFilesAndFolderTrees) {
    // 100000 bytes of test pattern give x.bin a length well beyond a short text.
    const QByteArray big = pattern(100000);
    source(QStringLiteral("neu.txt"), "neu");
    source(QStringLiteral("Baum/x.bin"), big);
    source(QStringLiteral("Baum/Unter/y.txt"), "y");
    source(QStringLiteral("Baum/.versteckt/z.txt"), "z"); // hidden folders stay behind
    QDir().mkpath(src + QStringLiteral("Baum/Leer"));

    // Both sources go into Fotos/Neu, which does not yet exist and is made on the way.
    const TCliResult r =
        cli({QStringLiteral("import"), QStringLiteral("--to"), QStringLiteral("Fotos/Neu"),
             src + QStringLiteral("neu.txt"), src + QStringLiteral("Baum")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The count is 3: neu.txt, x.bin and y.txt; the hidden folder's file and the empty folder Leer
    // add nothing.
    EXPECT_EQ(r.lines(), QStringList{QStringLiteral("3")});
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    const TCliResult ls =
        cli({QStringLiteral("ls"), QStringLiteral("-R"), QStringLiteral("Fotos")});
    EXPECT_EQ(
        ls.lines(),
        (QStringList{
            QStringLiteral("Fotos/Neu/"), QStringLiteral("Fotos/Neu/Baum/"),
            QStringLiteral("Fotos/Neu/Baum/Leer/"), QStringLiteral("Fotos/Neu/Baum/Unter/"),
            QStringLiteral("Fotos/Neu/Baum/Unter/y.txt"), QStringLiteral("Fotos/Neu/Baum/x.bin"),
            QStringLiteral("Fotos/Neu/neu.txt"), QStringLiteral("Fotos/Urlaub 2021/"),
            QStringLiteral("Fotos/Urlaub 2021/Strand.txt"), QStringLiteral("Fotos/groß.dat")}));
    // The bigger file and the small one both read back byte for byte.
    EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Fotos/Neu/Baum/x.bin")}).out, big);
    EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Fotos/Neu/Baum/Unter/y.txt")}).out,
              QByteArray("y"));

    // The same tree again merges into the folders made the first time.
    const TCliResult again = cli({QStringLiteral("import"), QStringLiteral("--to"),
                                  QStringLiteral("Fotos/Neu"), src + QStringLiteral("Baum")});
    // The second run brings only Baum's two files, so it prints 2; Fotos/Neu still lists what
    // mid(1, 6) takes from the first listing, "Fotos/Neu/Baum/" through "Fotos/Neu/neu.txt", with
    // nothing doubled.
    EXPECT_EQ(again.lines(), QStringList{QStringLiteral("2")});
    EXPECT_EQ(
        cli({QStringLiteral("ls"), QStringLiteral("-R"), QStringLiteral("Fotos/Neu")}).lines(),
        ls.lines().mid(1, 6));
}

// Entries that cannot be imported (a named pipe, a name that is not UTF-8)
// are named on standard error and make the command fail after the rest is in.
TEST_F(CliTest, ImportNamesWhatItSkipsAndFails) {
    source(QStringLiteral("Mix/gut.txt"), "g");
    // A named pipe among the files; mode 0600 gives owner read and write.
    ASSERT_EQ(mkfifo(QFile::encodeName(src + QStringLiteral("Mix/pipe")).constData(), 0600), 0);
    const QByteArray badName = QFile::encodeName(src + QStringLiteral("Mix/")) + "schlecht\xff.txt";
    // The file with the odd name is made with open() because Qt's file names are text and cannot
    // hold that byte.
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const TCliResult r = cli({QStringLiteral("import"), src + QStringLiteral("Mix")});
    ::unlink(badName.constData());
    EXPECT_EQ(r.status, 1);
    // Only gut.txt counts, while the two skipped entries, named on standard error, make the status
    // 1.
    EXPECT_EQ(r.lines(), QStringList{QStringLiteral("1")});
    EXPECT_TRUE(r.err.contains(QStringLiteral("pipe"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("schlecht"))) << r.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Mix/gut.txt")}).out, QByteArray("g"));
}

TEST_F(CliTest, ImportOverAnExistingName) {
    const QString newNotes = source(QStringLiteral("Notizen.txt"), "neue Notizen");
    const QString other = source(QStringLiteral("anders.txt"), "anders");
    const QByteArray oldNotes = cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out;
    // The table is read before any import so the lines that stayed can be compared afterwards.
    const QByteArray lookupBefore = readFile(vault + QStringLiteral("lookup"));
    const struct {
        const char* what;
        QStringList flags;
        QByteArray notes;
        QString count;
        bool reported;
    } cases[] = {
        {"replaced", {}, "neue Notizen", QStringLiteral("2"), false},
        {"skipped", {QStringLiteral("--skip-existing")}, oldNotes, QStringLiteral("1"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of the sample vault, so anders.txt imported by the
        // first case is not already there for the second.
        QDir(vault).removeRecursively();
        copyTree(dataPath(QStringLiteral("sample-vault/[hortbox]")), vault);
        const TCliResult r =
            cli(QStringList{QStringLiteral("import")} + c.flags + QStringList{newNotes, other});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        // Replacing counts both files; skipping counts only anders.txt and names Notizen.txt on
        // standard error.
        EXPECT_EQ(r.lines(), QStringList{c.count});
        EXPECT_EQ(r.err.contains(QStringLiteral("Notizen.txt")), c.reported) << r.err.toStdString();
        // Without the flag the old content is overwritten; with --skip-existing it stays.
        EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out, c.notes);
        EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("anders.txt")}).out,
                  QByteArray("anders"));
        // Either way the old line keeps its storage name; only "anders.txt" is new.
        const QStringList lines = loadTextLines(vault + QStringLiteral("lookup"));
        EXPECT_EQ(lines.mid(0, lines.size() - 1), textToLines(lookupBefore));
    }
}

TEST_F(CliTest, ImportRefusesBeforeWritingAnything) {
    const QString present = source(QStringLiteral("da.txt"), "da");
    const QString archive = source(QStringLiteral("paket.trx"), "PK");
    const struct {
        const char* what;
        QString bad;
        QString message;
    } cases[] = {
        {"missing source", src + QStringLiteral("fehlt.txt"), QStringLiteral("fehlt.txt")},
        {"archive", archive, QStringLiteral("tresorix-cli archive-import")},
    };
    ASSERT_EQ(cli({QStringLiteral("ls")}).status,
              0); // the vault's own "temp" and "import" are made
    // The snapshots come after a first ls, so folders that any run makes are already in them.
    const QByteArray lookupBefore = readFile(vault + QStringLiteral("lookup"));
    const QStringList filesBefore = QDir(vault).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The valid source comes first, so an import that wrote its sources one by one would
        // already have written da.txt; the unchanged table and file list show that nothing was
        // written.
        const TCliResult r = cli({QStringLiteral("import"), QStringLiteral("--to"),
                                  QStringLiteral("Ziel"), present, c.bad});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(readFile(vault + QStringLiteral("lookup")), lookupBefore);
        EXPECT_EQ(QDir(vault).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
    }
}

TEST_F(CliTest, ConfigShowsAndWritesTheSettingsRecord) {
    // Each call is a fresh run, so it shows what the settings file holds at that moment.
    const auto shown = [this] { return cli({QStringLiteral("config")}).lines(); };
    // The sample vault's record before any change: every switch off, no path and 10 idle minutes.
    EXPECT_EQ(
        shown(),
        (QStringList{QStringLiteral("fixedpasswords=false"), QStringLiteral("filedelete=false"),
                     QStringLiteral("usetemp=false"), QStringLiteral("busethispath=false"),
                     QStringLiteral("usethispath="), QStringLiteral("autolock=10")}));

    const QString elsewhere = dir.filePath(QStringLiteral("anderswo"));
    QDir().mkpath(elsewhere);
    // "TRUE" shows that boolean values are read without regard to case; usetemp is set true and
    // then false, so it ends false.
    for (const QStringList& change :
         {QStringList{QStringLiteral("autolock"), QStringLiteral("0")},
          QStringList{QStringLiteral("filedelete"), QStringLiteral("true")},
          QStringList{QStringLiteral("usetemp"), QStringLiteral("true")},
          QStringList{QStringLiteral("busethispath"), QStringLiteral("TRUE")},
          QStringList{QStringLiteral("usethispath"), elsewhere + QStringLiteral("/")},
          QStringList{QStringLiteral("usetemp"), QStringLiteral("false")}}) {
        // A setting changed with a value prints nothing and exits 0.
        const TCliResult r = cli(QStringList{QStringLiteral("config")} + change);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // The path was given with a trailing "/" but is shown without one: elsewhere + "/" is stored
    // as elsewhere.
    EXPECT_EQ(
        shown(),
        (QStringList{QStringLiteral("fixedpasswords=false"), QStringLiteral("filedelete=true"),
                     QStringLiteral("usetemp=false"), QStringLiteral("busethispath=true"),
                     QStringLiteral("usethispath=") + elsewhere, QStringLiteral("autolock=0")}));
    // With a key alone, config prints only the value, without "key=".
    EXPECT_EQ(cli({QStringLiteral("config"), QStringLiteral("filedelete")}).lines(),
              QStringList{QStringLiteral("true")});
    EXPECT_EQ(cli({QStringLiteral("config"), QStringLiteral("autolock")}).lines(),
              QStringList{QStringLiteral("0")});

    // The record on disk is the one the settings page writes for the same
    // clicks (the path last: choosing it moves the page's vault root away).
    TScriptedUserInterface ui;
    // A session driven through the scripted user interface makes the same changes in the same
    // order on a fresh vault root, as a reference.
    TSession page(&ui);
    const QString reference = dir.filePath(QStringLiteral("ref/[hortbox]/"));
    page.openVaultRoot(reference);
    page.setAutoLockMinutes(0);
    page.setOption(TSession::Option::FileDelete, true);
    page.setOption(TSession::Option::UseTempFolder, true);
    page.setOption(TSession::Option::UseThisPath, true);
    page.setOption(TSession::Option::UseTempFolder, false);
    page.setVaultParent(elsewhere);
    // The two settings files must match byte for byte, not just in meaning.
    EXPECT_EQ(readFile(vault + QStringLiteral("setting")),
              readFile(reference + QStringLiteral("setting")));

    TSession reader(&ui);
    // A session reading the vault the CLI wrote must see the same values, down to the stored path
    // string.
    reader.openVaultRoot(vault);
    EXPECT_TRUE(reader.settings().fileDelete);
    EXPECT_FALSE(reader.settings().useTempFolder);
    EXPECT_TRUE(reader.settings().useThisPath);
    EXPECT_FALSE(reader.settings().fixedPasswords);
    EXPECT_EQ(reader.settings().autoLockMinutes, 0);
    EXPECT_EQ(reader.settingsRecord().GetString(QStringLiteral("usethispath")), elsewhere);
}

// A folder whose path the settings record cannot hold is refused with exit
// status 1; the stored value and the file stay as they were.
TEST_F(CliTest, ConfigRefusesAVaultParentTheSettingsCannotHold) {
    const QString elsewhere = dir.filePath(QStringLiteral("anderswo"));
    // A valid folder is set first so the refused one can be shown not to replace it.
    ASSERT_EQ(cli({QStringLiteral("config"), QStringLiteral("usethispath"), elsewhere}).status, 0);
    const QByteArray before = readFile(vault + QStringLiteral("setting"));
    const QString polish = dir.filePath(QStringLiteral("Łódź"));
    const TCliResult r = cli({QStringLiteral("config"), QStringLiteral("usethispath"), polish});
    EXPECT_EQ(r.status, 1);
    // The message names the refused folder with the platform's separators.
    EXPECT_TRUE(r.err.contains(QDir::toNativeSeparators(polish))) << r.err.toStdString();
    // The settings file is byte for byte what it was, and the earlier path is still the one shown.
    EXPECT_EQ(readFile(vault + QStringLiteral("setting")), before);
    EXPECT_EQ(cli({QStringLiteral("config"), QStringLiteral("usethispath")}).lines(),
              QStringList{elsewhere});
}

TEST_F(CliTest, AcceptedPasswordsAndFixedPasswords) {
    // With fixedpasswords on, a password with no line in matching is refused even though it is the
    // vault's own.
    ASSERT_EQ(
        cli({QStringLiteral("config"), QStringLiteral("fixedpasswords"), QStringLiteral("true")})
            .status,
        0);
    const TCliResult refused = cli({QStringLiteral("ls")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Kennwort wird nicht akzeptiert!")));
    EXPECT_TRUE(refused.out.isEmpty());

    const struct {
        const char* newPassword;
        int status;
        QString message;
        qsizetype hashes;
    } cases[] = {
        {" abc ", 1, QStringLiteral("Kennwort zu kurz"), 0},
        {" Sommer2024\t", 0, QStringLiteral("Kennwort wurde hinzugefügt"), 1},
    };
    // The cases run in order on one vault, so the accepted password from the second case is the
    // one the last ls logs in with.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newPassword);
        QProcessEnvironment e = env;
        e.remove(QStringLiteral("TRESORIX_PASSWORD")); // no login needed
        e.insert(QStringLiteral("TRESORIX_NEW_PASSWORD"), QString::fromUtf8(c.newPassword));
        // accept-password takes the new password from TRESORIX_NEW_PASSWORD, trimmed, and checks
        // its length before writing anything.
        const TCliResult r = cli({QStringLiteral("accept-password")}, e);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        const QString matching = vault + QStringLiteral("matching");
        // matching may not exist yet after a refusal, which counts as no lines: 0 after the short
        // password, 1 after the accepted one.
        EXPECT_EQ(QFile::exists(matching) ? loadTextLines(matching).size() : 0, c.hashes);
    }
    // A salted line, not the key.
    const QByteArray matching = readFile(vault + QStringLiteral("matching"));
    // The stored line starts with the salted scheme's prefix.
    EXPECT_TRUE(matching.startsWith("pbkdf2-sha256$")) << matching.toStdString();
    // The unsalted hash of the password appears nowhere in the file, in either case.
    EXPECT_FALSE(matching.toLower().contains(hashPassword(kPassword).toLatin1()));
    // The password that was refused at first now logs in.
    const TCliResult accepted = cli({QStringLiteral("ls")});
    EXPECT_EQ(accepted.status, 0) << accepted.err.toStdString();
    EXPECT_TRUE(accepted.lines().contains(QStringLiteral("Notizen.txt")));
}

// The command line logs in as the window does: an old line is accepted and
// replaced by a salted one; a wrong password stays refused.
TEST_F(CliTest, OldLineIsReplacedAtTheFirstLogin) {
    const QString matching = vault + QStringLiteral("matching");
    // An old unsalted line in upper case, ending in CRLF, as older vaults hold it.
    writeFile(matching, (hashPassword(kPassword).toUpper() + "\r\n").toLatin1());
    ASSERT_EQ(
        cli({QStringLiteral("config"), QStringLiteral("fixedpasswords"), QStringLiteral("true")})
            .status,
        0);
    QProcessEnvironment wrong = env;
    wrong.insert(QStringLiteral("TRESORIX_PASSWORD"), QStringLiteral("Winter2024"));
    // The wrong password fails before anything is upgraded.
    EXPECT_EQ(cli({QStringLiteral("ls")}, wrong).status, 1);
    const TCliResult r = cli({QStringLiteral("ls")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QByteArray upgraded = readFile(matching);
    EXPECT_TRUE(upgraded.startsWith("pbkdf2-sha256$")) << upgraded.toStdString();
    // The rewritten line keeps the CRLF line end.
    EXPECT_TRUE(upgraded.endsWith("\r\n"));
    EXPECT_FALSE(upgraded.toLower().contains(hashPassword(kPassword).toLatin1()));
    // After the upgrade the right password still logs in and the wrong one still fails.
    EXPECT_EQ(cli({QStringLiteral("ls")}).status, 0);
    EXPECT_EQ(cli({QStringLiteral("ls")}, wrong).status, 1);
}

TEST_F(CliTest, ExportFilesAndTrees) {
    const QString out = dir.filePath(QStringLiteral("aus"));
    QDir().mkpath(out);
    // A file of the same name is already in the target folder; export replaces it.
    writeFile(out + QStringLiteral("/Notizen.txt"), "alt");
    const TCliResult files = cli({QStringLiteral("export"), QStringLiteral("Notizen.txt"),
                                  QStringLiteral("Fotos/Urlaub 2021/Strand.txt"), out});
    ASSERT_EQ(files.status, 0) << files.err.toStdString();
    // Two files exported, so the count is 2.
    EXPECT_EQ(files.lines(), QStringList{QStringLiteral("2")});
    EXPECT_EQ(sha256OfFile(out + QStringLiteral("/Notizen.txt")),
              manifestFile(QStringLiteral("Notizen.txt"))[QStringLiteral("sha256")].toString());
    // Strand.txt is checked by its size only.
    EXPECT_EQ(readFile(out + QStringLiteral("/Strand.txt")).size(), 14);

    const TCliResult folder = cli({QStringLiteral("export"), QStringLiteral("Fotos"), out});
    // Without -r a folder is refused and nothing of it appears in the target.
    EXPECT_EQ(folder.status, 1);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/Fotos")));

    const TCliResult tree =
        cli({QStringLiteral("export"), QStringLiteral("-r"), QStringLiteral("Fotos"), out});
    ASSERT_EQ(tree.status, 0) << tree.err.toStdString();
    // With -r the folder is exported as a tree under its own name; the count covers its two files.
    EXPECT_EQ(tree.lines(), QStringList{QStringLiteral("2")});
    EXPECT_EQ(sha256OfFile(out + QStringLiteral("/Fotos/groß.dat")),
              manifestFile(QStringLiteral("Fotos/groß.dat"))[QStringLiteral("sha256")].toString());
    EXPECT_EQ(readFile(out + QStringLiteral("/Fotos/Urlaub 2021/Strand.txt")).size(), 14);

    // A target folder that does not exist makes export fail.
    EXPECT_EQ(cli({QStringLiteral("export"), QStringLiteral("Notizen.txt"),
                   dir.filePath(QStringLiteral("fehlt"))})
                  .status,
              1);
}

TEST_F(CliTest, EditWritesBackAndReleasesItsLock) {
    QProcessEnvironment editing = env;
    // The program gets the working copy's path appended after its words, which sh -c takes as $0;
    // it overwrites the copy, and edit writes that back.
    editing.insert(QStringLiteral("TRESORIX_OPEN_WITH"),
                   QStringLiteral("sh -c 'printf bearbeitet > \"$0\"'"));
    const TCliResult edit = cli({QStringLiteral("edit"), QStringLiteral("Notizen.txt")}, editing);
    ASSERT_EQ(edit.status, 0) << edit.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out,
              QByteArray("bearbeitet"));
    // A finished edit leaves no lock file in the vault folder.
    EXPECT_TRUE(QDir(vault).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());

    // A program that cannot start: exit 1, the lock goes again.
    editing.insert(QStringLiteral("TRESORIX_OPEN_WITH"), QStringLiteral("/gibt/es/nicht"));
    const TCliResult failed = cli({QStringLiteral("edit"), QStringLiteral("Notizen.txt")}, editing);
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("/gibt/es/nicht"))) << failed.err.toStdString();
    EXPECT_TRUE(QDir(vault).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());

    // A held lock: its user is named and the lock stays.
    QString notes;
    // Table lines are storage name, "=" and the sealed name; unsealing with the key from the
    // password finds the line of Notizen.txt and so its storage name.
    for (const QString& line : loadTextLines(vault + QStringLiteral("lookup")))
        if (unsealText(line.section(QLatin1Char('='), 1), deriveKey(kPassword)) ==
            QStringLiteral("Notizen.txt"))
            notes = line.section(QLatin1Char('='), 0, 0);
    ASSERT_FALSE(notes.isEmpty());
    // A lock file written by hand in the form the message reads: the user's name on its first
    // line.
    writeFile(vault + notes + QStringLiteral(".lock"), "carla\r\n");
    const TCliResult locked = cli({QStringLiteral("edit"), QStringLiteral("Notizen.txt")}, editing);
    EXPECT_EQ(locked.status, 1);
    EXPECT_TRUE(locked.err.contains(QStringLiteral("Datei bereits geöffnet von: carla")))
        << locked.err.toStdString();
    // A lock this run did not take is left in place.
    EXPECT_TRUE(QFile::exists(vault + notes + QStringLiteral(".lock")));
}

// The storage name of a stored file at the vault root.
QString rootStorageOf(const QString& vault, const QString& displayName) {
    // Only the root table is searched, and an empty string means no line unsealed to the name;
    // callers assert it is not empty.
    for (const QString& line : loadTextLines(vault + QStringLiteral("lookup")))
        if (unsealText(line.section(QLatin1Char('='), 1), deriveKey(kPassword)) == displayName)
            return line.section(QLatin1Char('='), 0, 0);
    return {};
}

// A program that hands the file on and returns at once: edit says so and
// keeps writing back every save (here one made a second later by rename)
// until a line on standard input or SIGTERM; then its copy goes.
TEST_F(CliTest, EditKeepsWritingBackWhenTheProgramReturnsAtOnce) {
    // The same run is ended once by a line on standard input and once by SIGTERM.
    for (const bool byLine : {true, false}) {
        SCOPED_TRACE(byLine ? "a line" : "SIGTERM");
        const QByteArray content = byLine ? "später gespeichert" : "beendet mit SIGTERM";
        const QString saved = dir.filePath(QStringLiteral("gespeichert"));
        QFile::remove(saved);
        QProcessEnvironment editing = env;
        // The program backgrounds a subshell and exits 0 at once; a second later the subshell
        // writes new content beside the copy, renames it over the copy, then touches saved so the
        // test knows the save happened.
        editing.insert(QStringLiteral("TRESORIX_OPEN_WITH"),
                       QStringLiteral("sh -c '(sleep 1; printf \"%1\" > \"$0.neu\"; mv \"$0.neu\" "
                                      "\"$0\"; touch \"%2\") >/dev/null 2>&1 & exit 0'")
                           .arg(QString::fromUtf8(content), saved));
        // Standard input stays open so the test can send the ending line later.
        auto edit = start(QStringLiteral(TRESORIX_CLI_PATH),
                          {QStringLiteral("edit"), QStringLiteral("Notizen.txt")}, editing, {},
                          false, true);
        QString err;
        // Standard error is polled up to 100 times at 100 ms for the notice that the program
        // returned at once.
        for (int i = 0; i < 100 && !err.contains(QStringLiteral("gleich wieder beendet")); ++i) {
            edit->waitForReadyRead(100);
            err += QString::fromUtf8(edit->readAllStandardError());
        }
        ASSERT_TRUE(err.contains(QStringLiteral("gleich wieder beendet"))) << err.toStdString();
        // Waits up to ten seconds for the subshell's marker.
        for (int i = 0; i < 100 && !QFile::exists(saved); ++i)
            QThread::msleep(100);
        ASSERT_TRUE(QFile::exists(saved));
        // Written back while the open lasts, once settled.
        QByteArray stored;
        // Write-back follows the save with a delay, so cat is retried up to 50 times, 100 ms
        // apart, until the new content shows.
        for (int i = 0; i < 50 && stored != content; ++i) {
            QThread::msleep(100);
            stored = cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out;
        }
        EXPECT_EQ(stored, content);
        // edit is still running after writing back, waiting to be ended.
        EXPECT_EQ(edit->state(), QProcess::Running);
        // A window starting meanwhile cleans up around the open, not into it.
        clearEditFolders(vault);
        // Exactly one "offen-" folder remains under temp after clearEditFolders: the one this edit
        // still uses.
        EXPECT_EQ(QDir(vault + QStringLiteral("temp"))
                      .entryList({QStringLiteral("offen-*")}, QDir::Dirs)
                      .size(),
                  1);
        if (byLine)
            edit->write("\n");
        else
            edit->terminate();
        // finish waits for edit, which ends on its own after the line or the signal.
        const TCliResult ended = finish(*edit);
        // Ending by SIGTERM still gives exit status 0.
        EXPECT_EQ(ended.status, 0) << ended.err.toStdString();
        EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out, content);
        EXPECT_TRUE(QDir(vault).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());
        // The open's folder under temp is gone as well, leaving temp empty.
        EXPECT_TRUE(QDir(vault + QStringLiteral("temp"))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

// Working copies a run kept (a write-back that failed): listed, written back
// into their folder of origin, or removed; a copy that cannot go back stays.
TEST_F(CliTest, RecoverListsAppliesAndDiscardsKeptCopies) {
    const QString notes = rootStorageOf(vault, QStringLiteral("Notizen.txt"));
    ASSERT_FALSE(notes.isEmpty());
    const QByteArray original = cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out;
    // A kept copy as such a run leaves it: its record names the stamp the
    // copy had while it was the stored file's content.
    const auto keep = [&](const QByteArray& content, const QStringList& folders = {}) {
        // Each kept copy gets a private folder of its own under the vault's temp.
        const auto work = openPrivateFolder(vault + QStringLiteral("temp/"));
        TEditFolder folder(*work, TEditFolder::Kind::Open);
        const QString copy = folder.copyFolderPath() + QStringLiteral("Notizen.txt");
        writeFile(copy, original);
        // The record is written while the copy still holds the stored content, so its stamp is
        // that of the stored content; the copy is changed only afterwards.
        folder.writeOrigin(
            {vault, folders, notes, QStringLiteral("Notizen.txt"), platform::fileStamp(copy)});
        writeFile(copy, content);
        return copy;
    };
    const auto listed = [&] { return cli({QStringLiteral("recover")}).lines(); };

    // Touched but with the stored content after all: not offered, removed.
    const QString touched = keep(original + "x");
    // "x" is appended and then cut off again, so the copy was touched but holds the stored
    // content; recover drops such a copy without listing it.
    QFile::resize(touched, original.size());
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(QFile::exists(touched));

    const QString edited = keep("nach dem Absturz");
    // A listed copy shows the display path, a tab and the copy's path.
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Notizen.txt\t") + edited});
    const TCliResult applied = cli({QStringLiteral("recover"), QStringLiteral("--apply")});
    EXPECT_EQ(applied.status, 0) << applied.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out,
              QByteArray("nach dem Absturz"));
    // After --apply the copy is gone and its content is the stored file's.
    EXPECT_FALSE(QFile::exists(edited));

    const QString discarded = keep("verworfen");
    // --discard removes the copy and leaves the stored content as it was.
    EXPECT_EQ(cli({QStringLiteral("recover"), QStringLiteral("--discard")}).status, 0);
    EXPECT_FALSE(QFile::exists(discarded));
    EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out,
              QByteArray("nach dem Absturz"));

    // A record naming a folder that is not in the vault: listed by the folder name as recorded,
    // since no display name can be found for it.
    const QString homeless = keep("Ordner weg", {QStringLiteral("0000000001")});
    EXPECT_EQ(listed(), QStringList{QStringLiteral("0000000001/Notizen.txt\t") + homeless});
    // The copy cannot be written back, so apply exits 1, names it and leaves it with its content.
    const TCliResult failed = cli({QStringLiteral("recover"), QStringLiteral("--apply")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.contains(homeless)) << failed.err.toStdString();
    EXPECT_EQ(readFile(homeless), QByteArray("Ordner weg"));

    // --apply and --discard together are a usage error.
    EXPECT_EQ(
        cli({QStringLiteral("recover"), QStringLiteral("--apply"), QStringLiteral("--discard")})
            .status,
        2);
}

// The sample vault holds one stored file without a line ("unknown" in the
// list) and one name of another password: the first is reported, the second
// only counted.
TEST_F(CliTest, VerifyReportsTheOrphanOfTheSampleVault) {
    const TCliResult r = cli({QStringLiteral("verify")});
    // The orphan is the only problem, so verify exits 1 and prints it and a summary line.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines(),
              (QStringList{QStringLiteral("Datei ohne Eintrag in der Tabelle: 0000000042"),
                           QStringLiteral("Geprüft: 3 Ordner, 4 Dateien; 1 Namen anderer "
                                          "Kennwörter; 1 Probleme")}));
    // With the orphan deleted, even --full finds nothing and prints only its summary.
    QFile::remove(vault + QStringLiteral("0000000042"));
    const TCliResult clean = cli({QStringLiteral("verify"), QStringLiteral("--full")});
    EXPECT_EQ(clean.status, 0) << clean.out.toStdString();
    EXPECT_EQ(clean.lines().size(), 1);
}

// The scratch folder of a killed archive import: commands that only read
// leave it (verify names it), the next command that writes removes it.
TEST_F(CliTest, ScratchFoldersOfKilledImportsGoAtTheNextWritingCommand) {
    // The orphan is deleted so that the scratch folder is verify's only problem.
    QFile::remove(vault + QStringLiteral("0000000042"));
    const QString scratch = vault + QStringLiteral("import/archiv-Ab12Cd/");
    QDir().mkpath(scratch + QStringLiteral("plain"));
    // The folder goes although it holds a file named in-use and plain content.
    writeFile(scratch + QStringLiteral("in-use"), {});
    writeFile(scratch + QStringLiteral("plain/geheim.txt"), "klar");
    const struct {
        const char* what;
        QStringList args;
        bool stays;
    } cases[] = {
        {"ls", {QStringLiteral("ls")}, true},
        {"cat", {QStringLiteral("cat"), QStringLiteral("Notizen.txt")}, true},
        {"verify", {QStringLiteral("verify")}, true},
        {"mkdir", {QStringLiteral("mkdir"), QStringLiteral("Neu")}, false},
    };
    // The cases run in order: three that only read, then mkdir, after which the check expects the
    // content gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TCliResult r = cli(c.args);
        EXPECT_EQ(QFile::exists(scratch + QStringLiteral("plain/geheim.txt")), c.stays);
        if (c.args.front() == QLatin1String("verify")) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.lines().contains(
                QStringLiteral("Übrig gebliebener Arbeitsordner eines abgebrochenen "
                               "Dateiarchiv-Laufs (wird beim nächsten Start gelöscht): "
                               "import/archiv-Ab12Cd/")))
                << r.out.toStdString();
        } else {
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
        }
    }
    // Not only the plain file but the whole scratch folder is gone.
    EXPECT_FALSE(QFileInfo::exists(scratch));
    // With the folder gone, verify finds nothing.
    EXPECT_EQ(cli({QStringLiteral("verify")}).status, 0);
}

// Names as stored, with control characters: one line per entry, escaped so
// that the escapes cannot be mistaken for names; -0 gives them as they are.
TEST_F(CliTest, LsEscapesControlCharactersAndGivesRawNamesWithNul) {
    const struct {
        QString name;
        QString shown;
    } names[] = {
        {QStringLiteral("Zeile\nUmbruch.txt"), QStringLiteral("Zeile\\nUmbruch.txt")},
        {QStringLiteral("Tab\tulator.txt"), QStringLiteral("Tab\\tulator.txt")},
        {QStringLiteral("Wagen\rrücklauf.txt"), QStringLiteral("Wagen\\rrücklauf.txt")},
        {QStringLiteral("Rück\\strich\\n.txt"), QStringLiteral("Rück\\\\strich\\\\n.txt")},
        {QStringLiteral("Glocke\x07\x1b.txt"), QStringLiteral("Glocke\\x07\\x1b.txt")},
        {QStringLiteral("Entf\x7f.txt"), QStringLiteral("Entf\\x7f.txt")},
        {QStringLiteral("Nächste\u0085Zeile.txt"), QStringLiteral("Nächste\\u0085Zeile.txt")},
    };
    QStringList shown, raw;
    for (const auto& n : names) {
        // The folder's own name holds a newline too, so the escaping of folder names is checked
        // along with the file names.
        source(QStringLiteral("Steuer\nzeichen/") + n.name, "x");
        shown << QStringLiteral("Steuer\\nzeichen/") + n.shown;
        raw << QStringLiteral("Steuer\nzeichen/") + n.name;
    }
    // The folder is imported at the root under its own name, newline included.
    ASSERT_EQ(cli({QStringLiteral("import"), src + QStringLiteral("Steuer\nzeichen")}).status, 0);
    const QString folder = QStringLiteral("Steuer\nzeichen");
    std::sort(shown.begin(), shown.end()); // the sorted order does not matter here
    std::sort(raw.begin(), raw.end());

    const TCliResult lines = cli({QStringLiteral("ls"), QStringLiteral("-R"), folder});
    ASSERT_EQ(lines.status, 0) << lines.err.toStdString();
    QStringList got = lines.lines();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, shown);

    const TCliResult nul =
        cli({QStringLiteral("ls"), QStringLiteral("-R"), QStringLiteral("-0"), folder});
    ASSERT_EQ(nul.status, 0) << nul.err.toStdString();
    // With -0 every name ends in a NUL, the last one too, so one byte is chopped before splitting.
    ASSERT_TRUE(nul.out.endsWith('\0'));
    QStringList items = QString::fromUtf8(nul.out.chopped(1)).split(QChar(u'\0'));
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, raw);

    // With -l a tab in a name no longer splits its line into more fields.
    for (const QString& line : cli({QStringLiteral("ls"), QStringLiteral("-l"), folder}).lines())
        EXPECT_EQ(line.split(QLatin1Char('\t')).size(), 3) << line.toStdString();
}

// cat writes straight to standard output: to a pipe, to a file it replaces,
// to a file opened for appending and after what a shell wrote before it.
TEST_F(CliTest, CatIntoFilesAndBetweenOtherOutput) {
    const QString name = QStringLiteral("Fotos/groß.dat");
    // The content as cat writes it to a pipe is the reference for the runs into files.
    const QByteArray plain = cli({QStringLiteral("cat"), name}).out;
    ASSERT_EQ(sha256Hex(plain), manifestFile(name).value(QStringLiteral("sha256")).toString());
    const QString file = dir.filePath(QStringLiteral("out.bin"));

    // The file starts longer than the content, so a run that failed to truncate it would leave a
    // tail of 'a'.
    writeFile(file, QByteArray(20 * 1024 * 1024, 'a')); // longer than the content
    TCliResult r = run(QStringLiteral(TRESORIX_CLI_PATH), {QStringLiteral("cat"), name}, env, file);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(readFile(file) == plain);

    writeFile(file, "Anfang\n");
    // Appending keeps the file's first line and adds the content after it.
    r = run(QStringLiteral(TRESORIX_CLI_PATH), {QStringLiteral("cat"), name}, env, file, true);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(readFile(file) == "Anfang\n" + plain);

    // The shell writes "Kopf" to the same file before cat and "Ende" after it, so cat must write
    // at the current position and end before "Ende" is written.
    r = shell(QStringLiteral("printf Kopf; \"$0\" cat \"$1\" && printf Ende"), {name}, env, file);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(readFile(file) == "Kopf" + plain + "Ende");
    // Writing to files also leaves no plain copy in the working folder.
    EXPECT_EQ(plainFilesInWorkingFolder(), QStringList());
}

// A damaged stored file: exit 1 and, as the damage shows in the chunk
// lengths and last blocks, nothing on standard output.
TEST_F(CliTest, CatOfADamagedStoredFileWritesNothing) {
    const QString big = vault + QStringLiteral("7987565022/9326733004"); // Fotos/groß.dat
    const QString notes = vault + QStringLiteral("5552389012");          // Notizen.txt
    // The sizes are asserted so the byte offsets used below fit the files as they are.
    ASSERT_EQ(QFileInfo(big).size(), 10485800);
    ASSERT_EQ(QFileInfo(notes).size(), 36);
    const QByteArray bigBytes = readFile(big);
    const QByteArray le15("\x0f\x00\x00\x00", 4), le32("\x20\x00\x00\x00", 4);
    // 32 bytes of CBC without a padding block, decrypting to bytes that end
    // in 0: no padding ends so.
    const QByteArray badPadding =
        encryptBytes(QByteArray(31, 'n') + '\0', deriveKey(kPassword)).left(32);
    const struct {
        const char* what;
        QString path, name;
        QByteArray content;
        QString message;
    } cases[] = {
        {"cut off in its second chunk", big, QStringLiteral("Fotos/groß.dat"),
         bigBytes.left(bigBytes.size() - 5), QStringLiteral("Stream-Lesefehler")},
        {"a chunk length that is no whole number of blocks", big, QStringLiteral("Fotos/groß.dat"),
         bigBytes.left(bigBytes.size() - 20) + le15 + bigBytes.right(16).left(15),
         QStringLiteral("ist beschädigt")},
        {"a last block without padding", notes, QStringLiteral("Notizen.txt"), le32 + badPadding,
         QStringLiteral("ist beschädigt")},
    };
    // Each case restores the file it damaged, so the next case and later tests see intact files.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray original = readFile(c.path);
        writeFile(c.path, c.content);
        const TCliResult r = cli({QStringLiteral("cat"), c.name});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        // The damage must be found before anything is written, so standard output stays empty.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.size();
        writeFile(c.path, original);
    }
}

TEST_F(CliTest, CatToAFullDeviceFails) {
    // /dev/full fails every write with no space left; the test is skipped on systems without it.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    // A small file and the bigger two-chunk one are both checked.
    for (const QString& name : {QStringLiteral("Notizen.txt"), QStringLiteral("Fotos/groß.dat")}) {
        SCOPED_TRACE(name.toStdString());
        const TCliResult r = run(QStringLiteral(TRESORIX_CLI_PATH), {QStringLiteral("cat"), name},
                                 env, QStringLiteral("/dev/full"));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("Fehler beim Schreiben auf die Standardausgabe")))
            << r.err.toStdString();
    }
}

// A password is hashed as UTF-8: bytes that are not text would be read with
// replacement characters, and different passwords would open the same names.
TEST_F(CliTest, PasswordsThatAreNotTextAreRefused) {
    const QString bytesFile = dir.filePath(QStringLiteral("bytes"));
    // "$1" holds the password's bytes; $(...) keeps them as they are.
    const QString viaEnvironment =
        QStringLiteral("TRESORIX_PASSWORD=\"$(cat \"$1\")\" exec \"$0\" ls");
    const QString viaNewPassword =
        QStringLiteral("TRESORIX_NEW_PASSWORD=\"$(cat \"$1\")\" exec \"$0\" accept-password");
    const QString viaFile = QStringLiteral("exec \"$0\" --password-file \"$1\" ls");
    const QByteArray utf16Lone("\xFF\xFES\0o\0m\0m\0e\0r\0\x00\xD8"
                               "2\0",
                               18);
    const struct {
        const char* what;
        QString script;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"environment, Latin-1 byte", viaEnvironment,
         "Sommer\xFC"
         "2024",
         1},
        {"environment, byte that is never UTF-8", viaEnvironment,
         "Sommer\xFF"
         "2024",
         1},
        {"environment, encoded surrogate", viaEnvironment,
         "Sommer\xED\xA0\x80"
         "2024",
         1},
        {"new password, Latin-1 byte", viaNewPassword,
         "Sommer\xFC"
         "2024",
         1},
        {"file without a mark, Latin-1 byte", viaFile,
         "Sommer\xFC"
         "2024\r\n",
         1},
        {"file with a UTF-8 mark, broken sequence", viaFile, "\xEF\xBB\xBFSommer\xC3(2024", 1},
        {"file in UTF-16 with a lone surrogate", viaFile, utf16Lone, 1},
        {"file with a UTF-8 mark", viaFile, "\xEF\xBB\xBFSommer2024\n", 0},
        {"file in UTF-16", viaFile,
         QByteArray("\xFF\xFES\0o\0m\0m\0e\0r\0"
                    "2\0"
                    "0\0"
                    "2\0"
                    "4\0",
                    22),
         0},
        {"environment, UTF-8", viaEnvironment, "Sommer2024", 0},
    };
    // The password is removed, so only the script gives one.
    QProcessEnvironment e = env;
    e.remove(QStringLiteral("TRESORIX_PASSWORD"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(bytesFile, c.bytes);
        // The bytes file is rewritten for each case and passed to the script as "$1".
        const TCliResult r = shell(c.script, {bytesFile}, e);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        if (c.status == 0) {
            EXPECT_TRUE(r.lines().contains(QStringLiteral("Notizen.txt")));
        } else {
            EXPECT_TRUE(r.err.contains(QStringLiteral("ist kein gültiger UTF-8-Text")))
                << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty());
        }
    }
    // No case writes matching: the accepted passwords only log in, and the refused new password
    // never reaches the write.
    EXPECT_FALSE(QFile::exists(vault + QStringLiteral("matching")));
}

// Two imports into one vault folder at the same moment, 200 files each, the
// folder made by both: every name of both is found afterwards, in one folder,
// each under a storage name of its own.
TEST_F(CliTest, TwoImportsAtOnceLoseNoName) {
    constexpr int kFiles = 200;
    QStringList expected;
    QList<QStringList> runs;
    for (const QString& side : {QStringLiteral("a"), QStringLiteral("b")}) {
        QStringList args{QStringLiteral("import"), QStringLiteral("--to"),
                         QStringLiteral("Gemeinsam")};
        for (int i = 0; i < kFiles; ++i) {
            // Names carry three digits padded with zeros: side "a" and i = 7 give "a007.txt".
            const QString name =
                QStringLiteral("%1%2.txt").arg(side).arg(i, 3, 10, QLatin1Char('0'));
            args << source(side + QLatin1Char('/') + name, name.toUtf8());
            expected << name;
        }
        runs << args;
    }
    // Both runs start before either is waited for, so their writes can overlap.
    auto first = startCli(runs[0], env);
    auto second = startCli(runs[1], env);
    // finish collects each run in turn; each must exit 0.
    for (QProcess* p : {first.get(), second.get()}) {
        const TCliResult r = finish(*p);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    }

    // Both lists are sorted, so only the set of names is compared, not the listing order.
    expected.sort();
    QStringList listed = cli({QStringLiteral("ls"), QStringLiteral("Gemeinsam")}).lines();
    listed.sort();
    EXPECT_EQ(listed, expected);
    // One folder of that name; one line per file, no storage name twice.
    EXPECT_EQ(cli({QStringLiteral("ls")}).lines().count(QStringLiteral("Gemeinsam/")), 1);
    // The folder is entered directly to read its own table, which the CLI does not print.
    TVault v;
    v.setRoot(vault);
    v.setPassword(kPassword);
    ASSERT_TRUE(enterVaultPath(v, {QStringLiteral("Gemeinsam")}));
    const QStringList lines = loadTextLines(v.currentFolderPath() + QStringLiteral("lookup"));
    QSet<QString> storageNames;
    for (const QString& line : lines)
        storageNames.insert(line.section(QLatin1Char('='), 0, 0));
    // 400 lines and 400 distinct storage names: no name was lost or given twice.
    EXPECT_EQ(lines.size(), 2 * kFiles);
    EXPECT_EQ(storageNames.size(), 2 * kFiles);
    // The first name of one run and the last of the other read back their content.
    for (const QString& name : {QStringLiteral("a000.txt"), QStringLiteral("b199.txt")})
        EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Gemeinsam/") + name}).out,
                  name.toUtf8());
}

// A vault whose table names storage names that are not ten digits (one of
// them leading out of the vault): those lines are never followed, listed or
// matched, and they stay in the table as they were.
TEST_F(CliTest, StorageNamesThatAreNotTenDigitsAreNeverFollowed) {
    const QString hostile = dir.filePath(QStringLiteral("hostile/[hortbox]/"));
    copyTree(dataPath(QStringLiteral("hostile-vault/[hortbox]")), hostile);
    const QJsonObject about =
        QJsonDocument::fromJson(readFile(dataPath(QStringLiteral("hostile-vault/manifest.json"))))
            .object();
    // A file outside the vault whose content must stay as written.
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "nicht anfassen");
    // The table is read before any command, so the kept lines can be compared afterwards.
    const QByteArray tableBefore = readFile(hostile + QStringLiteral("lookup"));
    QProcessEnvironment hostileEnv = env;
    hostileEnv.insert(QStringLiteral("TRESORIX_VAULT"), hostile);
    hostileEnv.insert(QStringLiteral("TRESORIX_PASSWORD"),
                      about[QStringLiteral("password")].toString());
    const auto run = [&](const QStringList& args) { return cli(args, hostileEnv); };

    const QJsonObject visible = about[QStringLiteral("visible")].toObject();
    // Only the names the manifest lists as visible appear, each with the content it records.
    EXPECT_EQ(run({QStringLiteral("ls")}).lines(), visible.keys());
    for (auto it = visible.begin(); it != visible.end(); ++it)
        EXPECT_EQ(run({QStringLiteral("cat"), it.key()}).out, it.value().toString().toUtf8());

    const QJsonObject notFollowed = about[QStringLiteral("not_followed")].toObject();
    for (auto it = notFollowed.begin(); it != notFollowed.end(); ++it) {
        const QString name = it.key();
        SCOPED_TRACE(name.toStdString());
        // Each name is tried both with cat and with ls -l; each must report it as not found.
        for (const QStringList& args :
             {QStringList{QStringLiteral("cat"), name},
              QStringList{QStringLiteral("ls"), QStringLiteral("-l"), name}}) {
            const TCliResult r = run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.contains(QStringLiteral("Nicht gefunden"))) << r.err.toStdString();
        }
        // Imported as a new name beside the line, never into what it names.
        const TCliResult imported =
            run({QStringLiteral("import"), source(name, "neu: " + name.toUtf8())});
        EXPECT_EQ(imported.status, 0) << imported.err.toStdString();
        EXPECT_EQ(run({QStringLiteral("cat"), name}).out, "neu: " + name.toUtf8());
    }
    // The file outside the vault and the vault file "12345" both still equal what they were
    // before.
    EXPECT_EQ(readFile(victim), QByteArray("nicht anfassen"));
    EXPECT_EQ(readFile(hostile + QStringLiteral("12345")),
              readFile(dataPath(QStringLiteral("hostile-vault/[hortbox]/12345"))));
    // The table keeps every line it had, unchanged, ahead of the new ones.
    const QByteArray tableAfter = readFile(hostile + QStringLiteral("lookup"));
    EXPECT_TRUE(tableAfter.startsWith(tableBefore));
    // The table grows only by lines appended after its old bytes.
    EXPECT_EQ(textToLines(tableAfter).size(), textToLines(tableBefore).size() + 3);
}

// Named pipes in a vault folder and in a folder being imported: listing and
// importing go on without waiting for anyone to write into them.
TEST_F(CliTest, NamedPipesHoldNothingUp) {
    // A shorter limit than the default two minutes, so a run held up by a pipe fails the test
    // sooner.
    constexpr int kTimeoutMs = 20000;
    const auto makePipe = [](const QString& path) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    // A pipe under a storage name that has a line, as a stored file would.
    TVault sealer;
    sealer.setPassword(kPassword);
    makePipe(vault + QStringLiteral("7777777777"));
    QFile table(vault + QStringLiteral("lookup"));
    ASSERT_TRUE(table.open(QIODevice::Append));
    // The line is storage name, "=" and the sealed name, ending in CRLF like the table's other
    // lines.
    table.write(("7777777777=" + sealer.sealName(QStringLiteral("Rohr")) + "\r\n").toLatin1());
    table.close();
    const TCliResult ls = cli({QStringLiteral("ls"), QStringLiteral("-l")}, kTimeoutMs);
    EXPECT_EQ(ls.status, 0) << ls.err.toStdString();
    // Listed without a size: nothing can be read from it.
    const QStringList lines = ls.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        // Two tabs after the name: the size field is empty, and the time follows.
        return l.startsWith(QStringLiteral("Rohr\t\t"));
    })) << ls.out.toStdString();
    const TCliResult cat = cli({QStringLiteral("cat"), QStringLiteral("Rohr")}, kTimeoutMs);
    // Reading the pipe fails instead of waiting for a writer.
    EXPECT_EQ(cat.status, 1);

    // A folder holding a pipe among its files: the files are imported, the
    // pipe is named and the command fails.
    source(QStringLiteral("Ordner/a.txt"), "a");
    makePipe(src + QStringLiteral("Ordner/pipe"));
    source(QStringLiteral("Ordner/b.txt"), "b");
    const TCliResult imported =
        cli({QStringLiteral("import"), src + QStringLiteral("Ordner")}, kTimeoutMs);
    EXPECT_EQ(imported.status, 1) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(QStringLiteral("pipe"))) << imported.err.toStdString();
    // The two files are there and the pipe is not.
    EXPECT_EQ(cli({QStringLiteral("ls"), QStringLiteral("Ordner")}).lines(),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

TEST_F(CliTest, ArchiveExportAndImportCarryStoredFiles) {
    QProcessEnvironment withPassword = env;
    withPassword.insert(QStringLiteral("TRESORIX_ARCHIVE_PASSWORD"), QStringLiteral("Archiv!"));
    const TCliResult exported =
        cli({QStringLiteral("archive-export"), dir.filePath(QStringLiteral("paket")),
             QStringLiteral("Notizen.txt"), QStringLiteral("/Fotos/groß.dat")},
            withPassword);
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    const QString archive = dir.filePath(QStringLiteral("paket.trx"));
    // The archive gets ".trx" appended to the name given, and its path is printed with native
    // separators.
    EXPECT_EQ(exported.lines(), QStringList{QDir::toNativeSeparators(archive)});
    // Exporting leaves no plain copy in the working folder.
    EXPECT_EQ(plainFilesInWorkingFolder(), QStringList());

    // The password from a file this time, into folders that do not exist yet.
    const QString passwordFile = source(QStringLiteral("pw.txt"), "Archiv!\n");
    const TCliResult imported =
        cli({QStringLiteral("archive-import"), QStringLiteral("--archive-password-file"),
             passwordFile, QStringLiteral("--to"), QStringLiteral("Neu/Tief"), archive});
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();
    EXPECT_EQ(imported.lines(), QStringList{QStringLiteral("2")});
    for (const QString& name : {QStringLiteral("Notizen.txt"), QStringLiteral("Fotos/groß.dat")}) {
        SCOPED_TRACE(name.toStdString());
        const TCliResult r =
            cli({QStringLiteral("cat"), QStringLiteral("Neu/Tief/") + name.section('/', -1)});
        EXPECT_EQ(sha256Hex(r.out), manifestFile(name).value(QStringLiteral("sha256")).toString());
    }

    // Again: replaced by default, left and named with --skip-existing.
    const TCliResult again =
        cli({QStringLiteral("archive-import"), QStringLiteral("--to"), QStringLiteral("Neu/Tief"),
             QStringLiteral("--skip-existing"), archive},
            withPassword);
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    // With --skip-existing nothing is imported, the count is 0, and the skipped names are given on
    // standard error.
    EXPECT_EQ(again.lines(), QStringList{QStringLiteral("0")});
    EXPECT_TRUE(
        again.err.contains(QStringLiteral("Übersprungen, bereits vorhanden: Neu/Tief/Notizen.txt")))
        << again.err.toStdString();
    const TCliResult replaced = cli({QStringLiteral("archive-import"), QStringLiteral("--to"),
                                     QStringLiteral("Neu/Tief"), archive},
                                    withPassword);
    // Without the flag both files are replaced and counted.
    EXPECT_EQ(replaced.lines(), QStringList{QStringLiteral("2")});
    EXPECT_EQ(cli({QStringLiteral("ls"), QStringLiteral("Neu/Tief")}).lines(),
              (QStringList{QStringLiteral("groß.dat"), QStringLiteral("Notizen.txt")}));
}

TEST_F(CliTest, ArchiveImportRefusalsAndFailures) {
    QProcessEnvironment withPassword = env;
    withPassword.insert(QStringLiteral("TRESORIX_ARCHIVE_PASSWORD"), QStringLiteral("falsch"));
    const QByteArray lookupBefore = readFile(vault + QStringLiteral("lookup"));
    const TCliResult wrong = cli({QStringLiteral("archive-import"), QStringLiteral("--to"),
                                  QStringLiteral("Neu"), dataPath(QStringLiteral("sample.trx"))},
                                 withPassword);
    EXPECT_EQ(wrong.status, 1);
    // A wrong archive password gives that message alone and writes nothing to the table.
    EXPECT_EQ(wrong.err.trimmed(), QStringLiteral("Passwort ungültig"));
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_EQ(readFile(vault + QStringLiteral("lookup")), lookupBefore);

    // Unsafe entries are named, the rest imported, and the exit status says so.
    withPassword.insert(QStringLiteral("TRESORIX_ARCHIVE_PASSWORD"), QString());
    const TCliResult unsafe =
        cli({QStringLiteral("archive-import"), QStringLiteral("--to"), QStringLiteral("Neu"),
             dataPath(QStringLiteral("archives/path-traversal.trx"))},
            withPassword);
    EXPECT_EQ(unsafe.status, 1);
    // Only the one safe entry is imported; the four unsafe names are each reported, with their
    // control characters escaped.
    EXPECT_EQ(unsafe.lines(), QStringList{QStringLiteral("1")});
    for (const char* name :
         {"../ausbruch.txt", "/absolut.txt", "C:laufwerk.txt", "zeile\\nbruch.txt"})
        EXPECT_TRUE(
            unsafe.err.contains(QStringLiteral("Nicht importiert: ") + QString::fromUtf8(name)))
            << name << "\n"
            << unsafe.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("ls"), QStringLiteral("Neu")}).lines(),
              QStringList{QStringLiteral("eins.txt")});

    // An archive cut right after a whole entry: damaged, nothing of it imported.
    const QByteArray tableOfNeu =
        cli({QStringLiteral("ls"), QStringLiteral("-l"), QStringLiteral("Neu")}).out;
    const TCliResult cut =
        cli({QStringLiteral("archive-import"), QStringLiteral("--to"), QStringLiteral("Neu/Cut"),
             dataPath(QStringLiteral("archives/cut-after-entry.trx"))},
            withPassword);
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(cut.err.contains(QStringLiteral("beschädigt")) &&
                cut.err.contains(QStringLiteral("nichts importiert")))
        << cut.err.toStdString();
    EXPECT_TRUE(cut.out.isEmpty());
    EXPECT_EQ(cli({QStringLiteral("ls"), QStringLiteral("-l"), QStringLiteral("Neu")}).out,
              tableOfNeu);

    // Two stored files of one name: refused before the archive password is
    // asked, both named, nothing written.
    source(QStringLiteral("zweite/Notizen.txt"), "zweite");
    // A second Notizen.txt, in Fotos, so two stored files to export share one name.
    ASSERT_EQ(cli({QStringLiteral("import"), QStringLiteral("--to"), QStringLiteral("Fotos"),
                   src + QStringLiteral("zweite/Notizen.txt")})
                  .status,
              0);
    const TCliResult twice =
        cli({QStringLiteral("archive-export"), dir.filePath(QStringLiteral("x")),
             QStringLiteral("Notizen.txt"), QStringLiteral("Fotos/Notizen.txt")});
    EXPECT_EQ(twice.status, 1);
    EXPECT_TRUE(twice.err.contains(QStringLiteral("\"Notizen.txt\" und \"Fotos/Notizen.txt\"")))
        << twice.err.toStdString();
    // The clash is found before any archive password is sought, so its absence is not reported.
    EXPECT_FALSE(twice.err.contains(QStringLiteral("Kein Archivpasswort")));

    const struct {
        const char* what;
        QStringList args;
        int status;
        QString message;
    } cases[] = {
        {"no archive password",
         {QStringLiteral("archive-import"), dataPath(QStringLiteral("sample.trx"))},
         1,
         QStringLiteral("Kein Archivpasswort")},
        {"missing archive",
         {QStringLiteral("archive-import"), src + QStringLiteral("fehlt.trx")},
         1,
         QStringLiteral("fehlt.trx")},
        {"a folder exported",
         {QStringLiteral("archive-export"), dir.filePath(QStringLiteral("x")),
          QStringLiteral("Fotos")},
         1,
         QStringLiteral("Es können nur Dateien exportiert werden!")},
        {"a missing file exported",
         {QStringLiteral("archive-export"), dir.filePath(QStringLiteral("x")),
          QStringLiteral("Fotos/fehlt.txt")},
         1,
         QStringLiteral("Nicht gefunden: Fotos/fehlt.txt")},
        {"no archive named", {QStringLiteral("archive-import")}, 2, QStringLiteral("--help")},
        {"no file named",
         {QStringLiteral("archive-export"), dir.filePath(QStringLiteral("x"))},
         2,
         QStringLiteral("--help")},
    };
    // The fixture's environment has no TRESORIX_ARCHIVE_PASSWORD, so the first case finds no
    // archive password.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TCliResult r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // No case, refused or failed, leaves an archive behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.trx"))));
}

// find lists the display paths whose names match, in the order of ls -R,
// folders with "/" at their end; nothing found is no failure.
TEST_F(CliTest, FindListsMatchingPathsBelowAFolderOrEverywhere) {
    // Matching is by the entry's own name without regard to case, as "*.TXT" and "GROß.*" show;
    // "*" does not list the orphan "unknown".
    const struct {
        QStringList args;
        QStringList lines;
    } cases[] = {
        {{QStringLiteral("find"), QStringLiteral("*")},
         {QStringLiteral("Fotos/"), QStringLiteral("Fotos/Urlaub 2021/"),
          QStringLiteral("Fotos/Urlaub 2021/Strand.txt"), QStringLiteral("Fotos/groß.dat"),
          QStringLiteral("leer.bin"), QStringLiteral("Notizen.txt")}},
        {{QStringLiteral("find"), QStringLiteral("Fotos"), QStringLiteral("*.TXT")},
         {QStringLiteral("Fotos/Urlaub 2021/Strand.txt")}},
        {{QStringLiteral("find"), QStringLiteral("/"), QStringLiteral("urlaub*")},
         {QStringLiteral("Fotos/Urlaub 2021/")}},
        {{QStringLiteral("find"), QStringLiteral("GROß.*")}, {QStringLiteral("Fotos/groß.dat")}},
        {{QStringLiteral("find"), QStringLiteral("Fotos/Urlaub 2021"), QStringLiteral("nichts")},
         {}},
    };
    // A search that finds nothing still exits 0 with empty output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const TCliResult r = cli(c.args);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_EQ(r.lines(), c.lines);
    }
}

TEST_F(CliTest, FindEscapesAsLsDoesAndRefusesWhatItCannotSearch) {
    source(QStringLiteral("Zeile\nUmbruch/Tab\tulator.txt"), "x");
    ASSERT_EQ(cli({QStringLiteral("import"), src + QStringLiteral("Zeile\nUmbruch")}).status, 0);
    // A found path is escaped as ls escapes it, newline and tab included.
    const TCliResult lines = cli({QStringLiteral("find"), QStringLiteral("*u*")});
    ASSERT_EQ(lines.status, 0) << lines.err.toStdString();
    EXPECT_TRUE(lines.lines().contains(QStringLiteral("Zeile\\nUmbruch/Tab\\tulator.txt")))
        << lines.out.toStdString();
    const TCliResult nul =
        cli({QStringLiteral("find"), QStringLiteral("-0"), QStringLiteral("tab*")});
    ASSERT_EQ(nul.status, 0) << nul.err.toStdString();
    // With -0 the path comes raw and ends in a NUL.
    EXPECT_EQ(nul.out, QStringLiteral("Zeile\nUmbruch/Tab\tulator.txt").toUtf8() + '\0');

    const struct {
        QStringList args;
        int status;
        QString message;
    } refused[] = {
        {{QStringLiteral("find"), QStringLiteral("Notizen.txt"), QStringLiteral("*")},
         1,
         QStringLiteral("Kein Ordner: Notizen.txt")},
        {{QStringLiteral("find"), QStringLiteral("Fotos/fehlt"), QStringLiteral("*")},
         1,
         QStringLiteral("Nicht gefunden: Fotos/fehlt")},
        {{QStringLiteral("find")}, 2, QStringLiteral("--help")},
        {{QStringLiteral("find"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         2,
         QStringLiteral("--help")},
        {{QStringLiteral("find"), QStringLiteral("[z-a]")}, 2, QStringLiteral("Ungültiges Muster")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const TCliResult r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}
