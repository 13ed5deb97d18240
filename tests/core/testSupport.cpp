/*
 * Supplies the core tests with shared helpers: paths into the test data folder and JSON read from
 * there, hex and SHA-256 conversions, a repeatable byte pattern, and whole-file reads and writes
 * that throw on failure. It also has helpers for tests about files that another thread or process
 * holds. vectors() parses its file once and then returns copies of that object. killChild ends and
 * reaps a child that startHoldingChild left running.
 */
#include "testSupport.h"

#include "platform/rawFile.h"
#include "vault/lookupTable.h"
#include "vault/vault.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

QString dataPath(const QString& relative) {
    // TRESORIX_TEST_DATA is a string literal that joins with "/" at compile time, so
    // dataPath("vectors.json") gives that folder followed by "/vectors.json".
    return QStringLiteral(TRESORIX_TEST_DATA "/") + relative;
}

QJsonObject jsonData(const QString& relative) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readFile(dataPath(relative)), &error);
    // The message includes the parse error's offset, so a broken data file points at the byte
    // where parsing stopped.
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(relative.toStdString() + ": " + error.errorString().toStdString() +
                                 " at offset " + std::to_string(error.offset));
    if (!document.isObject() || document.object().isEmpty())
        throw std::runtime_error(relative.toStdString() + ": no object with members");
    return document.object();
}

QJsonObject vectors() {
    // The function-local static is built on the first call only. If jsonData throws then, the next
    // call tries again, because a static whose initialisation threw counts as not yet initialised.
    static const QJsonObject v = jsonData(QStringLiteral("vectors.json"));
    return v;
}

QByteArray fromHex(const QString& hex) {
    return QByteArray::fromHex(hex.toLatin1());
}
QString toHex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QByteArray pattern(qint64 n) {
    QByteArray out(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        out[i] = char((i * 7 + 3) % 251);
    return out;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    // A short write fails the call just as a failed open does; f closes when it goes out of scope.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString sha256OfFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

void appendTableLine(TVault& vault, const QString& storage, const QString& sealed) {
    TLookupTable table;
    table.update(vault.currentFolderPath(), [&](TLookupTable& t) { t.append(storage, sealed); });
    vault.loadLookup();
}

std::unique_ptr<platform::TRawFile> plantRunFolders(const QString& parent) {
    for (const QString& run : {QStringLiteral("archiv-alt"), QStringLiteral("archiv-laeuft")}) {
        QDir().mkpath(parent + run + QStringLiteral("/plain"));
        writeFile(parent + run + QStringLiteral("/in-use"), {});
        writeFile(parent + run + QStringLiteral("/plain/geheim.txt"), "klar");
    }
    // Only the "archiv-laeuft" marker is held open, so that run looks as if it is still going
    // while "archiv-alt" looks left behind.
    return platform::TRawFile::open(parent + QStringLiteral("archiv-laeuft/in-use"),
                                    platform::TRawFile::Mode::ReadExisting,
                                    platform::TRawFile::Permissions::Normal, nullptr);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before any wait, so one that already holds returns at once; the
    // deadline is checked only between sleeps, so it can be overrun by about a millisecond plus
    // one call of condition.
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int startHoldingChild(const std::function<std::shared_ptr<void>()>& body) {
    int ready[2];
    // The pipe carries one byte from child to parent: '1' when body returned something, '0'
    // otherwise.
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        const std::shared_ptr<void> held = body();
        const char answer = held ? '1' : '0';
        (void)!::write(ready[1], &answer, 1);
        // _exit skips the exit handlers and static destructors that the child inherited from the
        // test process.
        if (!held)
            ::_exit(0);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    if (pid > 0)
        (void)!::read(ready[0], &answer, 1);
    ::close(ready[0]);
    // A child that holds nothing has ended or is about to end; waiting for it reaps it so no
    // zombie is left.
    if (pid > 0 && answer != '1') {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return answer == '1' ? int(pid) : -1;
}

void killChild(int pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

} // namespace testsupport

// Google Test uses a PrintTo overload for a value's type when it prints that value in a failure
// message.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
