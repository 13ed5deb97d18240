// Only regular files are opened: a named pipe (or a folder) under a name the
// program reads or writes is refused at once with a German reason, never
// waited on.
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "persist/streamUnit.h"
#include "persist/textFile.h"
#include "platform/rawFile.h"
#include "platform/systemReason.h"
#include "testSupport.h"
#include "vault/lookupTable.h"
#include "vault/vaultFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;
using platform::TRawFile;

namespace {

// Opens the other end of a pipe when a test has waited on it for too long,
// so that a blocked open returns and the test can fail instead of hanging.
class TPipeRescue {
public:
    explicit TPipeRescue(const QString& pipe) : FPipe(QFile::encodeName(pipe)) {
        FThread = std::thread([this] {
            std::unique_lock<std::mutex> lock(FMutex);
            if (FStop.wait_for(lock, std::chrono::seconds(10), [this] { return FDone; }))
                return;
            while (!FDone) {
                FRescued = true;
                for (const int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
                    const int fd = ::open(FPipe.constData(), flags);
                    if (fd >= 0)
                        ::close(fd);
                }
                FStop.wait_for(lock, std::chrono::milliseconds(100));
            }
        });
    }
    ~TPipeRescue() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FStop.notify_all();
        FThread.join();
    }
    bool rescued() const { return FRescued; }

private:
    QByteArray FPipe;
    std::mutex FMutex;
    std::condition_variable FStop;
    bool FDone = false;
    std::atomic<bool> FRescued{false};
    std::thread FThread;
};

} // namespace

TEST(RegularFilesOnly, APipeIsRefusedAtOnce) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("lookup"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray key = deriveKey(QStringLiteral("geheim"));
    const QString notRegular = platform::notRegularFileReason();
    const QString cannotOpen = QStringLiteral("Datei %1 kann nicht geöffnet werden. %2")
                                   .arg(QDir::toNativeSeparators(pipe), notRegular);

    const struct {
        const char* what;
        std::function<void()> check;
    } cases[] = {
        {"open for reading, appending, replacing",
         [&] {
             for (const auto mode : {TRawFile::Mode::ReadExisting, TRawFile::Mode::AppendExisting,
                                     TRawFile::Mode::CreateTruncate}) {
                 QString reason;
                 EXPECT_EQ(TRawFile::open(pipe, mode, TRawFile::Permissions::Normal, &reason),
                           nullptr);
                 EXPECT_EQ(reason, notRegular);
             }
         }},
        {"read whole",
         [&] {
             QByteArray content;
             QString reason;
             EXPECT_FALSE(platform::readRegularFile(pipe, &content, &reason));
             EXPECT_EQ(reason, notRegular);
         }},
        {"plain file to import", [&] { EXPECT_EQ(platform::openPlainFile(pipe), nullptr); }},
        {"size of a vault file", [&] { EXPECT_EQ(vaultfile::plainSize(pipe, key), -1); }},
        {"decrypting a vault file",
         [&] {
             try {
                 vaultfile::decryptFile(pipe, dir.filePath(QStringLiteral("out")), key, {});
                 ADD_FAILURE() << "no error";
             } catch (const EAppError& e) {
                 EXPECT_EQ(e.text(), cannotOpen);
             }
         }},
        {"text file",
         [&] {
             try {
                 loadTextLines(pipe);
                 ADD_FAILURE() << "no error";
             } catch (const EAppError& e) {
                 EXPECT_EQ(e.text(), cannotOpen);
             }
         }},
        {"settings record", [&] { EXPECT_THROW(memoryStreamFromFile(pipe), EAppError); }},
        {"table",
         [&] {
             TLookupTable t;
             EXPECT_EQ(t.load(pipe), TLookupTable::LoadState::Unreadable);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPipeRescue rescue(pipe);
        c.check();
        EXPECT_FALSE(rescue.rescued()) << "waited on the pipe";
    }
}

TEST(RegularFilesOnly, AFolderIsNoFileToRead) {
    QTemporaryDir dir;
    QString reason;
    EXPECT_EQ(TRawFile::open(dir.path(), TRawFile::Mode::ReadExisting,
                             TRawFile::Permissions::Normal, &reason),
              nullptr);
    EXPECT_EQ(reason, platform::notRegularFileReason());
    EXPECT_EQ(platform::openPlainFile(dir.path()), nullptr);
}

// A link placed under a vault file's name is not read through: the size a
// listing shows and the check of verify see no file there, however sound
// the vault file it points at is.
TEST(RegularFilesOnly, ALinkAmongVaultFilesIsNotFollowed) {
    QTemporaryDir dir;
    const QByteArray key = deriveKey(QStringLiteral("geheim"));
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    writeFile(plain, "Inhalt");
    const QString stored = dir.filePath(QStringLiteral("1111111111"));
    vaultfile::encryptFile(plain, stored, key, {});
    const QString link = dir.filePath(QStringLiteral("2222222222"));
    ASSERT_TRUE(QFile::link(stored, link));

    EXPECT_EQ(vaultfile::plainSize(stored, key), 6);
    EXPECT_EQ(vaultfile::checkFile(stored, key), vaultfile::TCheck::Sound);
    EXPECT_EQ(vaultfile::plainSize(link, key), -1);
    EXPECT_EQ(vaultfile::checkFile(link, key), vaultfile::TCheck::Unreadable);
    EXPECT_EQ(
        TRawFile::open(link, TRawFile::Mode::ReadShared, TRawFile::Permissions::Normal, nullptr),
        nullptr);
}
