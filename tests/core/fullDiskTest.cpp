// Saves on a real file system that is full, and under a file size limit:
// every file that was there before a failed save stays byte for byte, and
// the error says why in German.
#include "app/session.h"
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "ops/importRun.h"
#include "persist/streamUnit.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/lookupTable.h"
#include "vault/vaultFile.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace testsupport;

namespace {

// A tmpfs of the given size mounted on a fresh temporary folder for the life
// of the object, where the machine lets this process mount one.
class TSmallFileSystem {
public:
    explicit TSmallFileSystem(qint64 bytes) {
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tresorix-test", QFile::encodeName(FDir.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV, options.constData()) == 0)
            FMounted = true;
        else
            FReason = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TSmallFileSystem() {
        if (FMounted)
            ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    }
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

    bool mounted() const { return FMounted; }
    const QString& reason() const { return FReason; }
    QString path(const QString& relative) const { return FDir.filePath(relative); }

    // Writes a filler file until not one more byte fits.
    void fill() {
        QFile filler(path(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("f", 1) == 1) {
        }
    }

private:
    QTemporaryDir FDir;
    bool FMounted = false;
    QString FReason;
};

QMap<QString, QByteArray> filesIn(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        files.insert(name, readFile(folder + name));
    return files;
}

std::string namesOf(const QMap<QString, QByteArray>& files) {
    return files.keys().join(QLatin1Char(' ')).toStdString();
}

} // namespace

TEST(FullDisk, FailedSavesKeepEveryOldFileByteForByte) {
    TSmallFileSystem fs(1024 * 1024);
    if (!fs.mounted())
        GTEST_SKIP() << "no small file system can be mounted here: " << fs.reason().toStdString();
    QTemporaryDir outside;
    const QString root = fs.path(QStringLiteral("[hortbox]/"));
    ASSERT_TRUE(QDir().mkpath(root));

    TScriptedUserInterface ui;
    TSession session(&ui);
    session.vault().setRoot(root);
    session.vault().setPassword(QStringLiteral("geheim"));
    const QByteArray key = session.vault().sessionKey();

    // A stored file, its table and the settings. The table fills its last
    // block exactly, so that one more line needs space the disk no longer has.
    const QString plain = outside.filePath(QStringLiteral("plain"));
    writeFile(plain, pattern(3000));
    vaultfile::encryptFile(plain, root + QStringLiteral("1111111111"), key, {});
    QByteArray table =
        ("1111111111=" + session.vault().sealName(QStringLiteral("a.txt")) + QStringLiteral("\r\n"))
            .toLatin1();
    table += QByteArray(8192 - table.size() - 2, '#') + "\r\n";
    writeFile(root + QStringLiteral("lookup"), table);
    session.setOption(TSession::Option::FileDelete, true);
    session.addAcceptedPassword(QStringLiteral("geheim"));

    writeFile(plain, pattern(200 * 1024)); // the new content, from elsewhere
    fs.fill();
    const QMap<QString, QByteArray> before = filesIn(root);
    ASSERT_EQ(before.size(), 4) << namesOf(before);

    // The storage name a new import draws first.
    TVault probe;
    probe.seedStorageNames(2024);
    const QString newStorage = probe.randomStorageName();

    const struct {
        const char* what;
        QString file;
        std::function<void()> save;
    } cases[] = {
        {"replacing a stored file", QStringLiteral("1111111111"),
         [&] {
             session.vault().encryptFileToVault(plain, root + QStringLiteral("1111111111"),
                                                QStringLiteral("Verschlüsseln und Kopieren "));
         }},
        {"importing a new name: no line without its file", newStorage,
         [&] {
             session.vault().seedStorageNames(2024);
             TImportRun run(session.vault(), ui, false);
             run.importFiles({plain}, true);
             run.finish();
         }},
        {"adding a table line", QStringLiteral("lookup"),
         [&] {
             TLookupTable t;
             t.load(root + QStringLiteral("lookup"));
             t.addEntry(root, session.vault().sealName(QStringLiteral("b.txt")),
                        [] { return QStringLiteral("2222222222"); });
         }},
        {"saving the settings", QStringLiteral("setting"),
         [&] { session.setOption(TSession::Option::UseTempFolder, true); }},
        {"saving the accepted passwords", QStringLiteral("matching"),
         [&] { session.addAcceptedPassword(QStringLiteral("anders")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.save();
            ADD_FAILURE() << "no error";
        } catch (const EAppError& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Nicht "
                                               "genügend Speicherplatz auf dem Datenträger.")
                                    .arg(QDir::toNativeSeparators(root + c.file)));
        }
        const QMap<QString, QByteArray> after = filesIn(root);
        EXPECT_EQ(namesOf(after), namesOf(before));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_TRUE(after.value(it.key()) == it.value()) << it.key().toStdString();
    }
}

// Under a file size limit (the signal ignored, so that the write fails
// instead of ending the process) a settings record that does not fit is
// refused, and the old record stays whole.
TEST(FileSizeLimit, ASettingsRecordThatDoesNotFitLeavesTheOldOne) {
    QTemporaryDir dir;
    TScriptedUserInterface ui;
    TSession session(&ui);
    session.vault().setRoot(dir.path() + QLatin1Char('/'));
    const QString setting = session.vault().root() + QStringLiteral("setting");
    session.setOption(TSession::Option::FileDelete, true);
    const QByteArray before = readFile(setting);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    try {
        session.setVaultParent(QString(3000, QLatin1Char('p')));
    } catch (const EAppError& e) {
        error = e.text();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(error, QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Die Datei "
                                    "überschreitet die zulässige Dateigröße.")
                         .arg(QDir::toNativeSeparators(setting)));
    EXPECT_TRUE(readFile(setting) == before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("setting")});
}
