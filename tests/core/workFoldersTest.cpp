#include "app/workFolders.h"
#include "platform/paths.h"
#include "testSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : FName(name), FOld(qgetenv(name)), FHad(qEnvironmentVariableIsSet(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    QByteArray FOld;
    bool FHad;
};

QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

} // namespace

TEST(WorkFolders, TempWorkFolderFollowsTempThenTmpdir) {
    QTemporaryDir a, b;
    const struct {
        const char* what;
        QByteArray temp, tmpdir;
        QString expected;
    } cases[] = {
        {"TEMP", a.path().toUtf8(), b.path().toUtf8(), a.path() + QStringLiteral("/tresorix/")},
        {"TEMP with delimiter",
         (a.path() + '/').toUtf8(),
         {},
         a.path() + QStringLiteral("/tresorix/")},
        {"TMPDIR", QByteArray(), b.path().toUtf8(), b.path() + QStringLiteral("/tresorix/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv temp("TEMP", c.temp);
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        QDir(c.expected).removeRecursively();
        EXPECT_EQ(tempWorkFolder(), c.expected);
        EXPECT_TRUE(QFileInfo(c.expected).isDir());
        // Plain working copies: nobody but the owner may look inside.
        EXPECT_EQ(QFile::permissions(c.expected) & 0x0077, 0);
    }
    ScopedEnv temp("TEMP", QByteArray());
    ScopedEnv tmpdir("TMPDIR", QByteArray());
    EXPECT_EQ(tempWorkFolder(), QStringLiteral("/tmp/tresorix/"));
}

TEST(WorkFolders, ListFolderFilesTakesFilesAndHiddenFilesOnly) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    writeFile(dir.filePath(QStringLiteral(".hidden")), "h");
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    TStringList names{QStringLiteral("kept")};
    listFolderFiles(dir.path(), names);
    EXPECT_EQ(sorted(names),
              sorted({QStringLiteral("kept"), QStringLiteral("a.txt"), QStringLiteral(".hidden")}));
    TStringList none;
    listFolderFiles(dir.filePath(QStringLiteral("missing")), none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(WorkFolders, ClearingRemovesFilesAndLinksButNotSubFolders) {
    QTemporaryDir dir;
    const QString main = dir.path() + QStringLiteral("/[hortbox]/");
    for (const char* folder : {"temp", "import"}) {
        const QString f = main + QLatin1String(folder) + QLatin1Char('/');
        QDir().mkpath(f + QStringLiteral("sub"));
        writeFile(f + QStringLiteral("copy.docx"), "x");
        writeFile(f + QStringLiteral(".hidden"), "x");
        writeFile(f + QStringLiteral("sub/inner.txt"), "x");
        QFile::link(f + QStringLiteral("sub"), f + QStringLiteral("linkToSub"));
    }
    clearWorkCopies(false, main);
    EXPECT_EQ(QDir(main + QStringLiteral("temp"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("sub")});
    EXPECT_TRUE(QFile::exists(main + QStringLiteral("temp/sub/inner.txt")));
    // The import folder is not the run's working folder.
    EXPECT_TRUE(QFile::exists(main + QStringLiteral("import/copy.docx")));
    clearImportFolder(main);
    EXPECT_EQ(QDir(main + QStringLiteral("import"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("sub")});
}

TEST(WorkFolders, ClearingThePerUserFolderLeavesTheVaultTempAlone) {
    QTemporaryDir temp, vaultDir;
    ScopedEnv env("TEMP", temp.path().toUtf8());
    const QString main = vaultDir.path() + QLatin1Char('/');
    QDir().mkpath(main + QStringLiteral("temp"));
    writeFile(main + QStringLiteral("temp/stays.txt"), "x");
    writeFile(tempWorkFolder() + QStringLiteral("goes.txt"), "x");
    clearWorkCopies(true, main);
    EXPECT_FALSE(QFile::exists(tempWorkFolder() + QStringLiteral("goes.txt")));
    EXPECT_TRUE(QFile::exists(main + QStringLiteral("temp/stays.txt")));
}
