// tresorix-cli mkdir, rm, mv and cp run as separate processes on a writable
// copy of the sample vault: standard output, standard error, the exit
// status and what the vault holds afterwards.
#include "cliRunner.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace clitest;

namespace {

// Standard output one item a line, empty lines left out.
QStringList items(const TCliResult& run) {
    // SkipEmptyParts also drops the empty piece after the final newline, so a run that printed
    // nothing gives an empty list, which rows compare against {}.
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The using-declaration makes the fixture's protected cli reachable from expectRuns, a free
// function outside the class.
class CliManageTest : public CliFixture {
public:
    using CliFixture::cli;

    // Called without a path, ls() serves as the listing of the whole vault (Rm expects exactly the
    // entries left at the root), so the empty argument stands for the root.
    QStringList ls(const QString& path = QString()) {
        return items(cli({QStringLiteral("ls"), QStringLiteral("-R"), path}));
    }
    // A failed read gives a marker instead of its empty output, so an empty stored file can never
    // pass for one that could not be read.
    QByteArray cat(const QString& path) {
        const TCliResult run = cli({QStringLiteral("cat"), path});
        return run.status == 0 ? run.out : QByteArray("<failed>");
    }
    // The vault files and folders of the vault root on disk.
    QStringList storageNamesAtRoot() const {
        // The pattern keeps names of exactly ten characters, the length of storage names, so the
        // count changes only when stored files or folders come or go.
        return QDir(vault).entryList({QStringLiteral("??????????")},
                                     QDir::AllEntries | QDir::NoDotAndDotDot);
    }
};

// Each row: the command, its status, a text standard error must hold ("":
// empty) and what it prints.
struct TCase {
    QStringList args;
    int status;
    QString err;
    QStringList out;
};

// Rows run in order against one vault, so each row sees what the earlier rows left; SCOPED_TRACE
// puts the command line into any failure.
void expectRuns(CliManageTest& test, const QList<TCase>& cases) {
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const TCliResult r = test.cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        if (c.err.isEmpty())
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        else
            EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        // Standard output is checked on every row; for commands that should print nothing the
        // expected list is empty.
        EXPECT_EQ(items(r), c.out);
    }
}

TEST_F(CliManageTest, Mkdir) {
    const QString forbidden =
        QStringLiteral("Dateiname beinhaltet Zeichen, die nicht verwendet werden dürfen!");
    // The second "mkdir Neu" fails because the first made it; "mkdir -p X/Y" succeeds twice and
    // "-p /" is accepted, while plain "mkdir /" is refused as existing.
    expectRuns(*this, {
                          {{"mkdir", "Neu"}, 0, "", {}},
                          {{"mkdir", "Neu"}, 1, "Ordner ist bereits vorhanden: Neu", {}},
                          {{"mkdir", "/"}, 1, "Ordner ist bereits vorhanden", {}},
                          {{"mkdir", "X/Y"}, 1, "Nicht gefunden: X", {}},
                          {{"mkdir", "-p", "X/Y"}, 0, "", {}},
                          {{"mkdir", "-p", "X/Y"}, 0, "", {}},
                          {{"mkdir", "-p", "/"}, 0, "", {}},
                          {{"mkdir", "Fotos/a:b"}, 1, forbidden, {}},
                          {{"mkdir", "-p", " /Z"}, 1, forbidden, {}},
                          // A folder beside a stored file of the same name.
                          {{"mkdir", "Notizen.txt"}, 0, "", {}},
                      });
    // Each level lists folders before files, so the folder "Notizen.txt/" sits among the folders
    // and the stored file of that name among the files.
    EXPECT_EQ(ls(), (QStringList{"Fotos/", "Fotos/Urlaub 2021/", "Fotos/Urlaub 2021/Strand.txt",
                                 "Fotos/groß.dat", "Neu/", "Notizen.txt/", "X/", "X/Y/", "leer.bin",
                                 "Notizen.txt", "unknown"}));
}

TEST_F(CliManageTest, Rm) {
    // Both snapshots are taken first so the failing rows can be shown to leave the listing and the
    // storage files untouched.
    const QStringList before = ls();
    const QStringList onDisk = storageNamesAtRoot();
    // Every path is checked before anything goes.
    expectRuns(*this,
               {
                   {{"rm", "Notizen.txt", "fehlt.txt"}, 1, "Nicht gefunden: fehlt.txt", {}},
                   {{"rm", "Notizen.txt", "Fotos"}, 1, "Ist ein Ordner (-r fehlt): Fotos", {}},
                   {{"rm", "/"}, 1, "Der oberste Ordner kann nicht gelöscht werden", {}},
                   {{"rm", "unknown"}, 1, "Nicht gefunden: unknown", {}},
               });
    EXPECT_EQ(ls(), before);
    EXPECT_EQ(storageNamesAtRoot(), onDisk);

    // With -r, Fotos and a path inside it may be named together; the second lies in the tree
    // removed anyway, and the run still succeeds.
    expectRuns(*this, {
                          {{"rm", "Notizen.txt", "Fotos/groß.dat"}, 0, "", {}},
                          {{"rm", "-r", "Fotos", "Fotos/Urlaub 2021"}, 0, "", {}},
                      });
    // Only the orphan "unknown" and leer.bin remain; groß.dat was inside Fotos, so the second and
    // third removals took one root storage entry between them.
    EXPECT_EQ(ls(), (QStringList{"leer.bin", "unknown"}));
    EXPECT_EQ(storageNamesAtRoot().size(), onDisk.size() - 2); // the file and the folder tree
}

TEST_F(CliManageTest, MvRenamesInItsFolderAndMovesIntoAnother) {
    // The content is read before any rename so the moved file can be compared with it at the end.
    const QByteArray notes = cat(QStringLiteral("Notizen.txt"));
    const QString forbidden =
        QStringLiteral("Dateiname beinhaltet Zeichen, die nicht verwendet werden dürfen!");
    // Notizen.txt becomes Notizen, then moves into Fotos because Fotos is a folder; Fotos later
    // becomes Bilder, so the final checks look under Bilder.
    expectRuns(*this,
               {
                   // The old extension is not appended.
                   {{"mv", "Notizen.txt", "Notizen"}, 0, "", {}},
                   {{"mv", "Notizen", "leer.bin"}, 1, "Name bereits vorhanden: leer.bin", {}},
                   {{"mv", "Notizen", "a:b"}, 1, forbidden, {}},
                   {{"mv", "Notizen", " "}, 1, forbidden, {}},
                   {{"mv", "Notizen", "Fotos"}, 0, "", {}},
                   {{"mv", "Fotos/Notizen", "Fehlt/Notizen"}, 1, "Kein vorhandener Ordner", {}},
                   {{"mv", "Fotos/groß.dat", "Fotos/Urlaub 2021"}, 0, "", {}},
                   {{"mv", "Fotos", "Bilder"}, 0, "", {}},
                   {{"mv", "Bilder", "/"}, 1, "Nur Dateien können verschoben werden", {}},
                   {{"mv", "fehlt", "x"}, 1, "Nicht gefunden: fehlt", {}},
               });
    EXPECT_EQ(ls(), (QStringList{"Bilder/", "Bilder/Urlaub 2021/", "Bilder/Urlaub 2021/groß.dat",
                                 "Bilder/Urlaub 2021/Strand.txt", "Bilder/Notizen", "leer.bin",
                                 "unknown"}));
    EXPECT_EQ(cat(QStringLiteral("Bilder/Notizen")), notes);
    // Moved into "Urlaub 2021", groß.dat must still read back at its full size.
    EXPECT_EQ(cat(QStringLiteral("Bilder/Urlaub 2021/groß.dat")).size(), 10485761);
}

TEST_F(CliManageTest, CpCopiesAsCopyAndPasteDo) {
    const QByteArray notes = cat(QStringLiteral("Notizen.txt"));
    // A copy into the folder it came from gets "(neu)" before the extension; a second such copy is
    // skipped, not numbered further, and a partly skipped run still prints what it copied and
    // exits 1.
    expectRuns(*this, {
                          {{"cp", "Notizen.txt", "leer.bin", "Fotos"},
                           0,
                           "",
                           {"Fotos/Notizen.txt", "Fotos/leer.bin"}},
                          {{"cp", "Notizen.txt", "/"}, 0, "", {"Notizen(neu).txt"}},
                          {{"cp", "Notizen.txt", "/"},
                           1,
                           "Übersprungen, bereits vorhanden: Notizen(neu).txt",
                           {}},
                          {{"cp", "Notizen.txt", "Fotos/groß.dat", "Fotos"},
                           1,
                           "Übersprungen, bereits vorhanden: Fotos/Notizen.txt",
                           {"Fotos/groß(neu).dat"}},
                          {{"cp", "Fotos", "/"}, 1, "Ist ein Ordner: Fotos", {}},
                          {{"cp", "Notizen.txt", "Fehlt"}, 1, "Kein vorhandener Ordner: Fehlt", {}},
                      });
    for (const QString& copy :
         {QStringLiteral("Fotos/Notizen.txt"), QStringLiteral("Notizen(neu).txt")})
        EXPECT_EQ(cat(copy), notes) << copy.toStdString();
    // The source stays as it was after being copied three times.
    EXPECT_EQ(cat(QStringLiteral("Notizen.txt")), notes);
    EXPECT_EQ(cat(QStringLiteral("Fotos/groß(neu).dat")).size(), 10485761);
}

TEST_F(CliManageTest, HelpListsTheCommands) {
    const TCliResult r = cli({QStringLiteral("--help")});
    EXPECT_EQ(r.status, 0);
    // The lines are joined again so each synopsis can be searched as one text.
    const QString text = items(r).join(QLatin1Char('\n'));
    for (const char* synopsis :
         {"mkdir [-p] PATH", "rm [-r] PATH...", "mv PATH NEWPATH", "cp PATH... FOLDER"})
        EXPECT_TRUE(text.contains(QLatin1String(synopsis))) << synopsis;
}

} // namespace
