#include "app/workFolders.h"
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "platform/paths.h"
#include "platform/systemReason.h"
#include "testSupport.h"
#include "vault/vaultFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

QStringList entriesIn(const QString& folder) {
    return sorted(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot));
}

// The owner-and-mode bits of the entry itself (links not followed).
mode_t modeOf(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Text the message of a refused folder holds, so that each case can be told apart.
const QString kOpenToOthers = QStringLiteral("auch andere Benutzer haben Rechte daran");
const QString kNoFolder = QStringLiteral("eine Verknüpfung oder eine Datei, kein Ordner");
const QString kForeignOwner = QStringLiteral("gehört einem anderen Benutzer");

// One way another local user (or an accident) can leave the place of a
// working folder: prepare(path, elsewhere) puts it there.
struct TTakenPlace {
    const char* what;
    std::function<void(const QString& path, const QString& elsewhere)> prepare;
    QString message;
    bool needsRoot = false;
};

const TTakenPlace kTakenPlaces[] = {
    {"open to everybody",
     [](const QString& path, const QString&) {
         QDir().mkpath(path);
         ::chmod(QFile::encodeName(path).constData(), 0777);
     },
     kOpenToOthers},
    {"readable by the group",
     [](const QString& path, const QString&) {
         QDir().mkpath(path);
         ::chmod(QFile::encodeName(path).constData(), 0750);
     },
     kOpenToOthers},
    {"a link to a private folder",
     [](const QString& path, const QString& elsewhere) {
         QDir().mkpath(elsewhere);
         ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
         QFile::link(elsewhere, withoutDelimiter(path));
     },
     kNoFolder},
    {"a file", [](const QString& path, const QString&) { writeFile(withoutDelimiter(path), "x"); },
     kNoFolder},
    {"owned by another user",
     [](const QString& path, const QString&) {
         QDir().mkpath(path);
         ::chmod(QFile::encodeName(path).constData(), 0700);
         [[maybe_unused]] const int ignored =
             ::chown(QFile::encodeName(path).constData(), 4242, 4242);
     },
     kForeignOwner, true},
};

// Test names and failure messages show a place by its description.
void PrintTo(const TTakenPlace& place, std::ostream* out) {
    *out << place.what;
}

// Each test of a taken place runs once for every place of kTakenPlaces.
class TakenPlace : public ::testing::TestWithParam<TTakenPlace> {
protected:
    void SetUp() override {
        if (GetParam().needsRoot && ::geteuid() != 0)
            GTEST_SKIP() << "only root can give a folder to another user";
    }
};

std::string placeName(const ::testing::TestParamInfo<TTakenPlace>& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(WorkFolders, TakenPlace, ::testing::ValuesIn(kTakenPlaces), placeName);

// The per-user working folder is the user's own: in the runtime folder the
// desktop gives the user, else named with the user id in the temporary
// folder; never one that every user of the machine would share.
TEST(WorkFolders, PerUserWorkFolderIsTheUsersOwn) {
    QTemporaryDir a, b;
    const QString uid = QString::number(::getuid());
    const struct {
        const char* what;
        QByteArray runtime, tmpdir;
        QString expected;
    } cases[] = {
        {"runtime folder", a.path().toUtf8(), b.path().toUtf8(),
         a.path() + QStringLiteral("/tresorix/")},
        {"runtime folder with delimiter",
         (a.path() + '/').toUtf8(),
         {},
         a.path() + QStringLiteral("/tresorix/")},
        {"no runtime folder", QByteArray(), b.path().toUtf8(),
         b.path() + QStringLiteral("/tresorix-") + uid + QLatin1Char('/')},
        {"a relative runtime folder is no runtime folder", QByteArray("run/user"),
         b.path().toUtf8(), b.path() + QStringLiteral("/tresorix-") + uid + QLatin1Char('/')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        QDir(c.expected).removeRecursively();
        EXPECT_EQ(tempWorkFolder(), c.expected);
        EXPECT_TRUE(QFileInfo(c.expected).isDir());
        // Plain working copies: nobody but the owner may look inside.
        EXPECT_EQ(QFile::permissions(c.expected) & 0x0077, 0);
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    ScopedEnv tmpdir("TMPDIR", QByteArray());
    EXPECT_EQ(perUserWorkFolderPath(), QStringLiteral("/tmp/tresorix-") + uid + QLatin1Char('/'));
}

// Why a folder or file failed is told in German: the system's own text
// follows the system's language ("Permission denied"), never shown.
TEST(WorkFolders, ReasonsAreGermanNeverTheSystemsText) {
    for (int error = 1; error < 134; ++error) {
        SCOPED_TRACE(error);
        const QString reason = platform::systemReason(error);
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_NE(reason, QString::fromLocal8Bit(std::strerror(error)));
    }
    EXPECT_EQ(platform::systemReason(EACCES), QStringLiteral("Zugriff verweigert."));

    // A working folder that cannot be made says why in German.
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("datei")), "x");
    const QString below = dir.filePath(QStringLiteral("datei/tresorix/"));
    try {
        openPrivateFolder(below);
        ADD_FAILURE() << "a folder below a file was opened";
    } catch (const EAppError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("Ein Teil des Pfades ist kein Ordner.")))
            << e.text().toStdString();
    }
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
        ASSERT_TRUE(createPrivateFolder(f));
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
    ScopedEnv env("XDG_RUNTIME_DIR", temp.path().toUtf8());
    const QString main = vaultDir.path() + QLatin1Char('/');
    QDir().mkpath(main + QStringLiteral("temp"));
    writeFile(main + QStringLiteral("temp/stays.txt"), "x");
    writeFile(tempWorkFolder() + QStringLiteral("goes.txt"), "x");
    clearWorkCopies(true, main);
    EXPECT_FALSE(QFile::exists(tempWorkFolder() + QStringLiteral("goes.txt")));
    EXPECT_TRUE(QFile::exists(main + QStringLiteral("temp/stays.txt")));
}

TEST(WorkFolders, MissingFoldersAreCreatedForTheOwnerAndOwnFoldersAreTaken) {
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("a/b/tresorix/"));
    const auto made = openPrivateFolder(fresh);
    EXPECT_EQ(made->path(), fresh);
    EXPECT_EQ(modeOf(fresh), mode_t(0700));
    EXPECT_NE(openPrivateFolder(fresh), nullptr); // the second time it exists
    EXPECT_TRUE(createPrivateFolder(fresh));
}

// A folder another user could reach, or that is not a real folder of this
// user, is refused with a message that says why, and left as it is.
TEST_P(TakenPlace, FoldersOthersCanReachOrThatAreNoRealFoldersAreRefused) {
    const TTakenPlace& place = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tresorix/"));
    place.prepare(path, dir.filePath(QStringLiteral("elsewhere/")));
    const mode_t before = modeOf(path);
    try {
        openPrivateFolder(path);
        ADD_FAILURE() << "taken";
    } catch (const EAppError& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Der Arbeitsordner \"") + path))
            << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(place.message)) << e.text().toStdString();
    }
    EXPECT_FALSE(createPrivateFolder(path));
    EXPECT_EQ(modeOf(path), before);
}

// At start the per-user folder is always checked, the vault's temp folder
// only when the run works there; each refused folder is one line.
TEST(WorkFolders, StartUpCheckNamesEveryRefusedWorkingFolder) {
    QTemporaryDir temp, vaultDir;
    ScopedEnv env("XDG_RUNTIME_DIR", temp.path().toUtf8());
    const QString main = vaultDir.path() + QLatin1Char('/');
    EXPECT_EQ(checkWorkFolders(false, main), QString());
    EXPECT_EQ(modeOf(main + QStringLiteral("temp")), mode_t(0700));

    ::chmod(QFile::encodeName(main + QStringLiteral("temp")).constData(), 0777);
    EXPECT_EQ(checkWorkFolders(true, main), QString());
    const QString one = checkWorkFolders(false, main);
    EXPECT_TRUE(one.contains(main + QStringLiteral("temp/"))) << one.toStdString();
    EXPECT_EQ(one.count(QLatin1Char('\n')), 0);

    ::chmod(QFile::encodeName(temp.path() + QStringLiteral("/tresorix")).constData(), 0755);
    const QStringList both = checkWorkFolders(false, main).split(QLatin1Char('\n'));
    ASSERT_EQ(both.size(), 2);
    EXPECT_TRUE(both[0].contains(temp.path() + QStringLiteral("/tresorix/")));
    EXPECT_TRUE(both[1].contains(main + QStringLiteral("temp/")));
    for (const QString& line : both)
        EXPECT_TRUE(line.contains(kOpenToOthers)) << line.toStdString();
}

// The clean-up at exit deletes only inside folders that pass the check, and
// never through a link: a working folder that is a link to another folder
// must not cost that folder its files.
TEST_P(TakenPlace, CleanUpLeavesRefusedFoldersAndWhatLinksPointAt) {
    const struct {
        const char* what;
        std::function<void(const QString& temp, const QString& main)> clear;
        QString folder; // below "temp" (T) or the vault root (V)
    } folders[] = {
        {"per-user folder",
         [](const QString&, const QString& main) { clearWorkCopies(true, main); },
         QStringLiteral("T/tresorix/")},
        {"vault temp folder",
         [](const QString&, const QString& main) { clearWorkCopies(false, main); },
         QStringLiteral("V/temp/")},
        {"vault import folder",
         [](const QString&, const QString& main) { clearImportFolder(main); },
         QStringLiteral("V/import/")},
    };
    const TTakenPlace& place = GetParam();
    for (const auto& f : folders) {
        SCOPED_TRACE(f.what);
        QTemporaryDir dir;
        const QString temp = dir.filePath(QStringLiteral("T"));
        const QString main = dir.filePath(QStringLiteral("V/"));
        QDir().mkpath(temp);
        QDir().mkpath(main);
        ScopedEnv env("XDG_RUNTIME_DIR", temp.toUtf8());
        const QString path = dir.filePath(f.folder);
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere/"));
        place.prepare(path, elsewhere);
        // Files where the clean-up could reach them: in the folder or in
        // what it links to.
        const QString inside = QFileInfo(withoutDelimiter(path)).isDir() ? path : QString();
        if (!inside.isEmpty())
            writeFile(inside + QStringLiteral("plain.txt"), "x");
        const QStringList before = entriesIn(elsewhere);
        f.clear(temp, main);
        if (!inside.isEmpty()) {
            EXPECT_TRUE(QFile::exists(inside + QStringLiteral("plain.txt")));
        }
        EXPECT_EQ(entriesIn(elsewhere), before);
    }
}

// A working copy is a new file of the owner's only, made inside the checked
// folder: a link planted under its name is replaced, not written through, and
// a display name cannot reach out of the folder.
TEST(WorkFolders, WorkCopiesAreNewOwnerOnlyFilesThatNeverFollowLinks) {
    QTemporaryDir temp, outside;
    ScopedEnv env("XDG_RUNTIME_DIR", temp.path().toUtf8());
    const auto folder = openWorkFolder(true, QString());
    const QString target = outside.filePath(QStringLiteral("fremd.txt"));
    writeFile(target, "gehört einem anderen");
    const QString copyPath = folder->path() + QStringLiteral("Bericht.docx");
    ASSERT_TRUE(QFile::link(target, copyPath));

    const QByteArray key = deriveKey(QStringLiteral("geheim"));
    const QString plainPath = outside.filePath(QStringLiteral("plain"));
    const QString vaultPath = outside.filePath(QStringLiteral("1234567890"));
    writeFile(plainPath, pattern(100000));
    vaultfile::encryptFile(plainPath, vaultPath, key, {});
    for (int round = 0; round < 2; ++round) { // the second replaces the first copy
        SCOPED_TRACE(round);
        {
            const auto copy = createWorkCopy(*folder, QStringLiteral("Bericht.docx"));
            vaultfile::decryptFile(vaultPath, *copy, key, {});
        }
        EXPECT_FALSE(QFileInfo(copyPath).isSymLink());
        EXPECT_EQ(modeOf(copyPath), mode_t(0600));
        EXPECT_TRUE(readFile(copyPath) == pattern(100000));
        EXPECT_EQ(readFile(target), QByteArray("gehört einem anderen"));
    }

    for (const QString& name : {QStringLiteral("../entkommen.txt"), QStringLiteral("a/b.txt"),
                                QStringLiteral(".."), QString()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(createWorkCopy(*folder, name), EAppError);
    }
    EXPECT_EQ(entriesIn(folder->path()), QStringList{QStringLiteral("Bericht.docx")});
    EXPECT_EQ(entriesIn(temp.path()), QStringList{QStringLiteral("tresorix")});
}
