#include "platform/singleInstance.h"
#include "testSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kName = QStringLiteral("Tresorix");

// The guard's files in a runtime folder of the test's own, and an event
// loop for the mailbox.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override {
        if (oldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
    }
    QString socketPath() const { return runtime.filePath(kName + QStringLiteral(".sock")); }

    // Hands paths over from another thread (the sender waits for the answer
    // that this thread's event loop gives) and returns its result.
    static bool handOver(const QStringList& paths, int patienceMs = 3000) {
        auto result = std::async(std::launch::async, [&] {
            return platform::handPathsToRunningCopy(kName, paths, patienceMs);
        });
        while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return result.get();
    }

    // A socket bound at the mailbox's place by hand, as a copy that does not
    // answer (or an older program) would leave it; listening or not.
    int bindRawSocket(bool listen) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath());
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        ::unlink(address.sun_path);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        if (listen) {
            EXPECT_EQ(::listen(fd, 4), 0);
        }
        return fd;
    }

    QTemporaryDir runtime;
    QByteArray oldRuntime;
    int argc = 1;
    char arg0[8] = "test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
};

} // namespace

// The first guard holds; a second one (another copy) sees it held elsewhere,
// and holds it once the first is gone.
TEST_F(SingleInstanceTest, OnlyOneHoldsTheGuard) {
    auto first = std::make_unique<platform::TSingleInstanceGuard>(kName);
    EXPECT_TRUE(first->held());
    EXPECT_FALSE(first->heldElsewhere());
    {
        const platform::TSingleInstanceGuard second(kName);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.heldElsewhere());
    }
    first.reset();
    const platform::TSingleInstanceGuard third(kName);
    EXPECT_TRUE(third.held());
}

// A copy beside the running one (started where "other" allows it) neither
// takes the mailbox's place nor removes it when it ends: later hand-overs
// still reach the holder, which confirms them.
TEST_F(SingleInstanceTest, ACopyThatGoesAwayDoesNotBreakTheHandOver) {
    const platform::TSingleInstanceGuard holder(kName);
    platform::TPathMailbox mailbox(holder);
    ASSERT_TRUE(mailbox.listening());
    QStringList received;
    QObject::connect(&mailbox, &platform::TPathMailbox::pathsArrived,
                     [&](const QStringList& paths) { received += paths; });
    {
        const platform::TSingleInstanceGuard beside(kName);
        platform::TPathMailbox besideMailbox(beside);
        EXPECT_FALSE(besideMailbox.listening());
    }
    ASSERT_TRUE(QFile::exists(socketPath()));
    const QStringList paths{QStringLiteral("/a/Übergabe.trx"),
                            QStringLiteral("/b/zwei Wörter.txt")};
    EXPECT_TRUE(handOver(paths));
    EXPECT_EQ(received, paths);
}

// A mailbox that ends removes its own socket, never one that took its place.
TEST_F(SingleInstanceTest, AMailboxRemovesOnlyItsOwnSocket) {
    const platform::TSingleInstanceGuard holder(kName);
    {
        platform::TPathMailbox mailbox(holder);
        ASSERT_TRUE(mailbox.listening());
    }
    EXPECT_FALSE(QFile::exists(socketPath()));
    int other = -1;
    {
        platform::TPathMailbox mailbox(holder);
        ASSERT_TRUE(mailbox.listening());
        other = bindRawSocket(true);
    }
    EXPECT_TRUE(QFile::exists(socketPath()));
    ::close(other);
}

// Nothing is confirmed when nobody listens, when a socket is left without a
// listener, or when the listener never answers.
TEST_F(SingleInstanceTest, AnUndeliverableHandOverReportsFailure) {
    const QStringList paths{QStringLiteral("/a/b.txt")};
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(handOver(paths, 300));
    EXPECT_GE(clock.elapsed(), 300); // a copy still starting was waited for

    const int stale = bindRawSocket(false);
    EXPECT_FALSE(handOver(paths, 300));
    ::close(stale);

    const int silent = bindRawSocket(true);
    EXPECT_FALSE(handOver(paths, 300));
    ::close(silent);
}
