// tresorix-cli run as a separate process on a writable copy of the sample
// vault: what scripts see on standard output, standard error and in the
// exit status.
#include "app/session.h"
#include "crypto/securityUnit.h"
#include "persist/codePage.h"
#include "persist/textFile.h"
#include "scriptedUi.h"
#include "testSupport.h"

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

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace testsupport;

namespace {

const QString kPassword = QStringLiteral("Sommer2024");

struct TCliResult {
    int status = -1;
    QByteArray out;
    QString err;
    QStringList lines() const {
        QStringList result = QString::fromUtf8(out).split(QLatin1Char('\n'));
        if (!result.isEmpty() && result.back().isEmpty())
            result.removeLast();
        return result;
    }
};

void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else {
            ASSERT_TRUE(QFile::copy(source, target)) << source.toStdString();
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        }
    }
}

// A writable copy of the sample vault, the environment that points the CLI
// at it (no terminal, working folders inside the temporary folder) and a
// source folder to import from.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        vault = dir.filePath(QStringLiteral("[hortbox]/"));
        copyTree(dataPath(QStringLiteral("sample-vault/[hortbox]")), vault);
        manifest = QJsonDocument::fromJson(
                       readFile(dataPath(QStringLiteral("sample-vault/manifest.json"))))
                       .object();
        ASSERT_EQ(manifest.value(QStringLiteral("password")).toString(), kPassword);
        tmp = dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"TRESORIX_VAULT", "TRESORIX_PASSWORD", "TRESORIX_NEW_PASSWORD",
                                 "TRESORIX_ARCHIVE_PASSWORD"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("TRESORIX_VAULT"), vault);
        env.insert(QStringLiteral("TRESORIX_PASSWORD"), kPassword);
        env.insert(QStringLiteral("TEMP"), tmp);
        env.insert(QStringLiteral("TMPDIR"), tmp);
        // Sessions opened in this process keep their working folder here too.
        qputenv("TEMP", tmp.toUtf8());
        src = dir.filePath(QStringLiteral("in/"));
        QDir().mkpath(src);
    }
    void TearDown() override { qunsetenv("TEMP"); }

    TCliResult cli(const QStringList& args) { return cli(args, env); }
    TCliResult cli(const QStringList& args, const QProcessEnvironment& environment) {
        QProcess process;
        process.setProgram(QStringLiteral(TRESORIX_CLI_PATH));
        process.setArguments(args);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.path());
#ifdef Q_OS_UNIX
        // A session of its own: no controlling terminal to ask for anything.
        process.setChildProcessModifier([] { ::setsid(); });
#endif
        process.start();
        process.closeWriteChannel();
        TCliResult result;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "tresorix-cli did not finish: " << args.join(' ').toStdString();
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QString source(const QString& relative, const QByteArray& content) {
        const QString path = src + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, content);
        return path;
    }
    QJsonObject manifestFile(const QString& displayPath) const {
        return manifest.value(QStringLiteral("files")).toObject().value(displayPath).toObject();
    }
    QStringList plainFilesInWorkingFolder() const {
        return QDir(tmp + QStringLiteral("/tresorix")).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir;
    QString vault, tmp, src;
    QJsonObject manifest;
    QProcessEnvironment env;
};

} // namespace

TEST_F(CliTest, LsRootShowsTheVisibleEntriesFoldersFirst) {
    const TCliResult r = cli({QStringLiteral("ls")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    // Names compare with ASCII letters folded, so "leer.bin" sorts before
    // "Notizen.txt" although a plain comparison puts it after.
    EXPECT_EQ(r.lines(), (QStringList{QStringLiteral("Fotos/"), QStringLiteral("leer.bin"),
                                      QStringLiteral("Notizen.txt"), QStringLiteral("unknown")}));

    QSet<QString> shown;
    for (QString line : r.lines())
        shown.insert(line.remove(QLatin1Char('/')));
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
    QDir().mkpath(src + QStringLiteral("Sortiert/Zoo"));
    QDir().mkpath(src + QStringLiteral("Sortiert/alpha"));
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
    QDirIterator it(vault, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    QProcessEnvironment east = env;
    east.insert(QStringLiteral("TZ"), QStringLiteral("CEST-2"));
    const TCliResult r =
        cli({QStringLiteral("ls"), QStringLiteral("-l"), QStringLiteral("-R")}, east);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    QHash<QString, QStringList> fields;
    for (const QString& line : r.lines()) {
        const QStringList f = line.split(QLatin1Char('\t'));
        ASSERT_EQ(f.size(), 3) << line.toStdString();
        fields.insert(f[0], f);
    }
    EXPECT_EQ(fields.size(), 7);
    const QString localTime = QStringLiteral("2021-06-15T16:30:00+02:00");
    for (const QString& name : manifest.value(QStringLiteral("files")).toObject().keys()) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(fields.contains(name));
        EXPECT_EQ(fields[name][1],
                  QString::number(manifestFile(name).value(QStringLiteral("size")).toInteger()));
        EXPECT_EQ(fields[name][2], localTime);
    }
    for (const QString& folder : {QStringLiteral("Fotos/"), QStringLiteral("Fotos/Urlaub 2021/")})
        EXPECT_EQ(fields.value(folder), (QStringList{folder, QString(), QString()}));
    EXPECT_EQ(fields.value(QStringLiteral("unknown")),
              (QStringList{QStringLiteral("unknown"), QString(), localTime}));
}

TEST_F(CliTest, CatWritesThePlainContent) {
    for (const QString& name : manifest.value(QStringLiteral("files")).toObject().keys()) {
        SCOPED_TRACE(name.toStdString());
        const TCliResult r = cli({QStringLiteral("cat"), name});
        EXPECT_EQ(r.status, 0);
        // Not a terminal: no progress bar, not even for the two chunks of "groß.dat".
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_EQ(r.out.size(), manifestFile(name).value(QStringLiteral("size")).toInteger());
        EXPECT_EQ(sha256Hex(r.out), manifestFile(name).value(QStringLiteral("sha256")).toString());
    }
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment e = env;
        if (c.password)
            e.insert(QStringLiteral("TRESORIX_PASSWORD"), QString::fromUtf8(c.password));
        else
            e.remove(QStringLiteral("TRESORIX_PASSWORD"));
        const TCliResult r = cli(c.args, e);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

TEST_F(CliTest, CommandHelpAndCommandList) {
    const TCliResult list = cli({QStringLiteral("--help")});
    EXPECT_EQ(list.status, 0);
    for (const char* command :
         {"ls [-l] [-R] [PATH]", "cat PATH", "import [--to PATH] [--skip-existing] SRC...",
          "config [KEY [VALUE]]", "accept-password"})
        EXPECT_TRUE(QString::fromUtf8(list.out).contains(QLatin1String(command))) << command;

    const TCliResult ls = cli({QStringLiteral("ls"), QStringLiteral("--help")});
    EXPECT_EQ(ls.status, 0);
    EXPECT_TRUE(ls.out.startsWith("Aufruf: tresorix-cli")) << ls.out.toStdString();
    EXPECT_TRUE(ls.out.contains("-R")) << ls.out.toStdString();
}

TEST_F(CliTest, PasswordFromTheFirstLineOfAFile) {
    const QString file = dir.filePath(QStringLiteral("kennwort.txt"));
    writeFile(file, (kPassword + QStringLiteral(" \r\nzweite Zeile\r\n")).toUtf8());
    QProcessEnvironment e = env;
    e.remove(QStringLiteral("TRESORIX_PASSWORD"));
    const TCliResult r = cli({QStringLiteral("--password-file"), file, QStringLiteral("ls")}, e);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.lines().contains(QStringLiteral("Notizen.txt")));

    // Given after the command, with the vault named there as well.
    e.remove(QStringLiteral("TRESORIX_VAULT"));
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
TEST_F(CliTest, PasswordFileInUtf8OrWindows1252) {
    const QString password = QStringLiteral("Grüße2024");
    writeFile(vault + QStringLiteral("matching"), (hashPassword(password) + "\r\n").toLatin1());
    ASSERT_EQ(
        cli({QStringLiteral("config"), QStringLiteral("fixedpasswords"), QStringLiteral("true")})
            .status,
        0);
    QProcessEnvironment e = env;
    e.remove(QStringLiteral("TRESORIX_PASSWORD"));
    const QString file = dir.filePath(QStringLiteral("kennwort.txt"));
    for (const QByteArray& content : {password.toUtf8(), toCodePage(password)}) {
        SCOPED_TRACE(content.toHex().toStdString());
        writeFile(file, content + "\n");
        const TCliResult r =
            cli({QStringLiteral("--password-file"), file, QStringLiteral("ls")}, e);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    }
}

TEST_F(CliTest, ImportFilesAndFolderTrees) {
    const QByteArray big = pattern(100000);
    source(QStringLiteral("neu.txt"), "neu");
    source(QStringLiteral("Baum/x.bin"), big);
    source(QStringLiteral("Baum/Unter/y.txt"), "y");
    source(QStringLiteral("Baum/.versteckt/z.txt"), "z"); // hidden folders stay behind
    QDir().mkpath(src + QStringLiteral("Baum/Leer"));

    const TCliResult r =
        cli({QStringLiteral("import"), QStringLiteral("--to"), QStringLiteral("Fotos/Neu"),
             src + QStringLiteral("neu.txt"), src + QStringLiteral("Baum")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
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
    EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Fotos/Neu/Baum/x.bin")}).out, big);
    EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Fotos/Neu/Baum/Unter/y.txt")}).out,
              QByteArray("y"));

    // The same tree again merges into the folders made the first time.
    const TCliResult again = cli({QStringLiteral("import"), QStringLiteral("--to"),
                                  QStringLiteral("Fotos/Neu"), src + QStringLiteral("Baum")});
    EXPECT_EQ(again.lines(), QStringList{QStringLiteral("2")});
    EXPECT_EQ(
        cli({QStringLiteral("ls"), QStringLiteral("-R"), QStringLiteral("Fotos/Neu")}).lines(),
        ls.lines().mid(1, 6));
}

// Entries that cannot be imported (a named pipe, a name that is not UTF-8)
// are named on standard error and make the command fail after the rest is in.
TEST_F(CliTest, ImportNamesWhatItSkipsAndFails) {
    source(QStringLiteral("Mix/gut.txt"), "g");
    ASSERT_EQ(mkfifo(QFile::encodeName(src + QStringLiteral("Mix/pipe")).constData(), 0600), 0);
    const QByteArray badName = QFile::encodeName(src + QStringLiteral("Mix/")) + "schlecht\xff.txt";
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const TCliResult r = cli({QStringLiteral("import"), src + QStringLiteral("Mix")});
    ::unlink(badName.constData());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines(), QStringList{QStringLiteral("1")});
    EXPECT_TRUE(r.err.contains(QStringLiteral("pipe"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("schlecht"))) << r.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Mix/gut.txt")}).out, QByteArray("g"));
}

TEST_F(CliTest, ImportOverAnExistingName) {
    const QString newNotes = source(QStringLiteral("Notizen.txt"), "neue Notizen");
    const QString other = source(QStringLiteral("anders.txt"), "anders");
    const QByteArray oldNotes = cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out;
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
        QDir(vault).removeRecursively();
        copyTree(dataPath(QStringLiteral("sample-vault/[hortbox]")), vault);
        const TCliResult r =
            cli(QStringList{QStringLiteral("import")} + c.flags + QStringList{newNotes, other});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.lines(), QStringList{c.count});
        EXPECT_EQ(r.err.contains(QStringLiteral("Notizen.txt")), c.reported) << r.err.toStdString();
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
    const QByteArray lookupBefore = readFile(vault + QStringLiteral("lookup"));
    const QStringList filesBefore = QDir(vault).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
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
    const auto shown = [this] { return cli({QStringLiteral("config")}).lines(); };
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral("fixedpasswords=false"),
                           QStringLiteral("filedelete=false"), QStringLiteral("usetemp=false"),
                           QStringLiteral("busethispath=false"), QStringLiteral("usethispath=")}));

    const QString elsewhere = dir.filePath(QStringLiteral("anderswo"));
    QDir().mkpath(elsewhere);
    for (const QStringList& change :
         {QStringList{QStringLiteral("filedelete"), QStringLiteral("true")},
          QStringList{QStringLiteral("usetemp"), QStringLiteral("true")},
          QStringList{QStringLiteral("busethispath"), QStringLiteral("TRUE")},
          QStringList{QStringLiteral("usethispath"), elsewhere + QStringLiteral("/")},
          QStringList{QStringLiteral("usetemp"), QStringLiteral("false")}}) {
        const TCliResult r = cli(QStringList{QStringLiteral("config")} + change);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(
        shown(),
        (QStringList{QStringLiteral("fixedpasswords=false"), QStringLiteral("filedelete=true"),
                     QStringLiteral("usetemp=false"), QStringLiteral("busethispath=true"),
                     QStringLiteral("usethispath=") + elsewhere}));
    EXPECT_EQ(cli({QStringLiteral("config"), QStringLiteral("filedelete")}).lines(),
              QStringList{QStringLiteral("true")});

    // The record on disk is the one the settings page writes for the same
    // clicks (the path last: choosing it moves the page's vault root away).
    TScriptedUserInterface ui;
    TSession page(&ui);
    const QString reference = dir.filePath(QStringLiteral("ref/[hortbox]/"));
    page.openVaultRoot(reference);
    page.setOption(TSession::Option::FileDelete, true);
    page.setOption(TSession::Option::UseTempFolder, true);
    page.setOption(TSession::Option::UseThisPath, true);
    page.setOption(TSession::Option::UseTempFolder, false);
    page.setVaultParent(elsewhere);
    EXPECT_EQ(readFile(vault + QStringLiteral("setting")),
              readFile(reference + QStringLiteral("setting")));

    TSession reader(&ui);
    reader.openVaultRoot(vault);
    EXPECT_TRUE(reader.settings().fileDelete);
    EXPECT_FALSE(reader.settings().useTempFolder);
    EXPECT_TRUE(reader.settings().useThisPath);
    EXPECT_FALSE(reader.settings().fixedPasswords);
    EXPECT_EQ(reader.settingsRecord().GetString(QStringLiteral("usethispath")), elsewhere);
}

// A folder whose path the settings record cannot hold is refused with exit
// status 1; the stored value and the file stay as they were.
TEST_F(CliTest, ConfigRefusesAVaultParentTheSettingsCannotHold) {
    const QString elsewhere = dir.filePath(QStringLiteral("anderswo"));
    ASSERT_EQ(cli({QStringLiteral("config"), QStringLiteral("usethispath"), elsewhere}).status, 0);
    const QByteArray before = readFile(vault + QStringLiteral("setting"));
    const QString polish = dir.filePath(QStringLiteral("Łódź"));
    const TCliResult r = cli({QStringLiteral("config"), QStringLiteral("usethispath"), polish});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QDir::toNativeSeparators(polish))) << r.err.toStdString();
    EXPECT_EQ(readFile(vault + QStringLiteral("setting")), before);
    EXPECT_EQ(cli({QStringLiteral("config"), QStringLiteral("usethispath")}).lines(),
              QStringList{elsewhere});
}

TEST_F(CliTest, AcceptedPasswordsAndFixedPasswords) {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newPassword);
        QProcessEnvironment e = env;
        e.remove(QStringLiteral("TRESORIX_PASSWORD")); // no login needed
        e.insert(QStringLiteral("TRESORIX_NEW_PASSWORD"), QString::fromUtf8(c.newPassword));
        const TCliResult r = cli({QStringLiteral("accept-password")}, e);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        const QString matching = vault + QStringLiteral("matching");
        EXPECT_EQ(QFile::exists(matching) ? loadTextLines(matching).size() : 0, c.hashes);
    }
    // A salted line, not the key.
    const QByteArray matching = readFile(vault + QStringLiteral("matching"));
    EXPECT_TRUE(matching.startsWith("pbkdf2-sha256$")) << matching.toStdString();
    EXPECT_FALSE(matching.toLower().contains(hashPassword(kPassword).toLatin1()));
    const TCliResult accepted = cli({QStringLiteral("ls")});
    EXPECT_EQ(accepted.status, 0) << accepted.err.toStdString();
    EXPECT_TRUE(accepted.lines().contains(QStringLiteral("Notizen.txt")));
}

// The command line logs in as the window does: an old line is accepted and
// replaced by a salted one; a wrong password stays refused.
TEST_F(CliTest, OldLineIsReplacedAtTheFirstLogin) {
    const QString matching = vault + QStringLiteral("matching");
    writeFile(matching, (hashPassword(kPassword).toUpper() + "\r\n").toLatin1());
    ASSERT_EQ(
        cli({QStringLiteral("config"), QStringLiteral("fixedpasswords"), QStringLiteral("true")})
            .status,
        0);
    QProcessEnvironment wrong = env;
    wrong.insert(QStringLiteral("TRESORIX_PASSWORD"), QStringLiteral("Winter2024"));
    EXPECT_EQ(cli({QStringLiteral("ls")}, wrong).status, 1);
    const TCliResult r = cli({QStringLiteral("ls")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QByteArray upgraded = readFile(matching);
    EXPECT_TRUE(upgraded.startsWith("pbkdf2-sha256$")) << upgraded.toStdString();
    EXPECT_TRUE(upgraded.endsWith("\r\n"));
    EXPECT_FALSE(upgraded.toLower().contains(hashPassword(kPassword).toLatin1()));
    EXPECT_EQ(cli({QStringLiteral("ls")}).status, 0);
    EXPECT_EQ(cli({QStringLiteral("ls")}, wrong).status, 1);
}

TEST_F(CliTest, ExportFilesAndTrees) {
    const QString out = dir.filePath(QStringLiteral("aus"));
    QDir().mkpath(out);
    writeFile(out + QStringLiteral("/Notizen.txt"), "alt");
    const TCliResult files = cli({QStringLiteral("export"), QStringLiteral("Notizen.txt"),
                                  QStringLiteral("Fotos/Urlaub 2021/Strand.txt"), out});
    ASSERT_EQ(files.status, 0) << files.err.toStdString();
    EXPECT_EQ(files.lines(), QStringList{QStringLiteral("2")});
    EXPECT_EQ(sha256OfFile(out + QStringLiteral("/Notizen.txt")),
              manifestFile(QStringLiteral("Notizen.txt"))[QStringLiteral("sha256")].toString());
    EXPECT_EQ(readFile(out + QStringLiteral("/Strand.txt")).size(), 14);

    const TCliResult folder = cli({QStringLiteral("export"), QStringLiteral("Fotos"), out});
    EXPECT_EQ(folder.status, 1);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/Fotos")));

    const TCliResult tree =
        cli({QStringLiteral("export"), QStringLiteral("-r"), QStringLiteral("Fotos"), out});
    ASSERT_EQ(tree.status, 0) << tree.err.toStdString();
    EXPECT_EQ(tree.lines(), QStringList{QStringLiteral("2")});
    EXPECT_EQ(sha256OfFile(out + QStringLiteral("/Fotos/groß.dat")),
              manifestFile(QStringLiteral("Fotos/groß.dat"))[QStringLiteral("sha256")].toString());
    EXPECT_EQ(readFile(out + QStringLiteral("/Fotos/Urlaub 2021/Strand.txt")).size(), 14);

    EXPECT_EQ(cli({QStringLiteral("export"), QStringLiteral("Notizen.txt"),
                   dir.filePath(QStringLiteral("fehlt"))})
                  .status,
              1);
}

TEST_F(CliTest, EditWritesBackAndReleasesItsLock) {
    QProcessEnvironment editing = env;
    editing.insert(QStringLiteral("TRESORIX_OPEN_WITH"),
                   QStringLiteral("sh -c 'printf bearbeitet > \"$0\"'"));
    const TCliResult edit = cli({QStringLiteral("edit"), QStringLiteral("Notizen.txt")}, editing);
    ASSERT_EQ(edit.status, 0) << edit.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("cat"), QStringLiteral("Notizen.txt")}).out,
              QByteArray("bearbeitet"));
    EXPECT_TRUE(QDir(vault).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());

    // A program that cannot start: exit 1, the lock goes again.
    editing.insert(QStringLiteral("TRESORIX_OPEN_WITH"), QStringLiteral("/gibt/es/nicht"));
    const TCliResult failed = cli({QStringLiteral("edit"), QStringLiteral("Notizen.txt")}, editing);
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("/gibt/es/nicht"))) << failed.err.toStdString();
    EXPECT_TRUE(QDir(vault).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());

    // A held lock: its user is named and the lock stays.
    QString notes;
    for (const QString& line : loadTextLines(vault + QStringLiteral("lookup")))
        if (unsealText(line.section(QLatin1Char('='), 1), deriveKey(kPassword)) ==
            QStringLiteral("Notizen.txt"))
            notes = line.section(QLatin1Char('='), 0, 0);
    ASSERT_FALSE(notes.isEmpty());
    writeFile(vault + notes + QStringLiteral(".lock"), "carla\r\n");
    const TCliResult locked = cli({QStringLiteral("edit"), QStringLiteral("Notizen.txt")}, editing);
    EXPECT_EQ(locked.status, 1);
    EXPECT_TRUE(locked.err.contains(QStringLiteral("Datei bereits geöffnet von: carla")))
        << locked.err.toStdString();
    EXPECT_TRUE(QFile::exists(vault + notes + QStringLiteral(".lock")));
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
    EXPECT_EQ(exported.lines(), QStringList{QDir::toNativeSeparators(archive)});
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
    EXPECT_EQ(again.lines(), QStringList{QStringLiteral("0")});
    EXPECT_TRUE(
        again.err.contains(QStringLiteral("Übersprungen, bereits vorhanden: Neu/Tief/Notizen.txt")))
        << again.err.toStdString();
    const TCliResult replaced = cli({QStringLiteral("archive-import"), QStringLiteral("--to"),
                                     QStringLiteral("Neu/Tief"), archive},
                                    withPassword);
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
    EXPECT_EQ(unsafe.lines(), QStringList{QStringLiteral("1")});
    for (const char* name :
         {"../ausbruch.txt", "/absolut.txt", "C:laufwerk.txt", "zeile\\nbruch.txt"})
        EXPECT_TRUE(
            unsafe.err.contains(QStringLiteral("Nicht importiert: ") + QString::fromUtf8(name)))
            << name << "\n"
            << unsafe.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("ls"), QStringLiteral("Neu")}).lines(),
              QStringList{QStringLiteral("eins.txt")});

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TCliResult r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.trx"))));
}
