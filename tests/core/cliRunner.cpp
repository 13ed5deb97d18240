/*
 * Builds a writable copy of the sample vault for each CLI test and runs tresorix-cli against it as
 * a child process. SetUp copies the vault into a temporary folder and checks that the manifest's
 * password is kSamplePassword. It then builds an environment that holds only the TRESORIX_
 * variables it sets itself and keeps every temporary folder inside the test folder. TearDown
 * undoes only the two variables SetUp put into the test process itself. cli is start followed by
 * finish; start only launches, so a test can keep several runs going, or write to one, before
 * calling finish for each.
 */
#include "cliRunner.h"

#include "testSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace testsupport;

namespace clitest {

// Keeps empty lines inside the output and drops only the empty piece that the final newline
// leaves, so "a\n\nb\n" gives a, "" and b, while empty output gives one empty item removed, an
// empty list.
QStringList TCliResult::lines() const {
    QStringList result = QString::fromUtf8(out).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.back().isEmpty())
        result.removeLast();
    return result;
}

// The files keep their relative layout, and empty folders and hidden entries are copied too.
void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The part of the source path after from is appended to to: with from "/d/v" and entry
        // "/d/v/x/y" the target is to + "/x/y".
        const QString target = to + source.mid(from.size());
        // Folders are made even when empty, so the copy keeps folders that hold no file.
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else {
            // ASSERT_TRUE returns from copyTree alone, not from the calling test; the failure is
            // still recorded and names the source.
            ASSERT_TRUE(QFile::copy(source, target)) << source.toStdString();
            // A copy can come out read-only when its source is; owner write is added so commands
            // can rewrite and delete vault files in the copy.
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        }
    }
}

void CliFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    // The root ends in "/" so tests build vault file paths by appending names, as vault +
    // "lookup".
    vault = dir.filePath(QStringLiteral("[hortbox]/"));
    copyTree(dataPath(QStringLiteral("sample-vault/[hortbox]")), vault);
    manifest =
        QJsonDocument::fromJson(readFile(dataPath(QStringLiteral("sample-vault/manifest.json"))))
            .object();
    // Every expectation about listings and content assumes this manifest and this password, so
    // setup stops here if they disagree.
    ASSERT_EQ(manifest.value(QStringLiteral("password")).toString(), kSamplePassword);
    tmp = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    env = QProcessEnvironment::systemEnvironment();
    // Variables inherited from the surrounding shell are removed first, so a run sees only the
    // vault and password set below.
    for (const char* name : {"TRESORIX_VAULT", "TRESORIX_PASSWORD", "TRESORIX_NEW_PASSWORD",
                             "TRESORIX_ARCHIVE_PASSWORD", "TRESORIX_OPEN_WITH"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("TRESORIX_VAULT"), vault);
    env.insert(QStringLiteral("TRESORIX_PASSWORD"), kSamplePassword);
    // The temporary folders point into the test folder, so working copies land under tmp, where
    // tests look for plain files left behind.
    env.insert(QStringLiteral("TEMP"), tmp);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp);
    // Sessions opened in this process keep their working folder here too.
    qputenv("TEMP", tmp.toUtf8());
    qputenv("XDG_RUNTIME_DIR", tmp.toUtf8());
    src = dir.filePath(QStringLiteral("in/"));
    QDir().mkpath(src);
}

// Only what SetUp put into this process is removed; env is a copy held by the fixture and needs no
// undoing.
void CliFixture::TearDown() {
    qunsetenv("TEMP");
    qunsetenv("XDG_RUNTIME_DIR");
}

TCliResult CliFixture::cli(const QStringList& args, int timeoutMs) {
    return cli(args, env, timeoutMs);
}

TCliResult CliFixture::cli(const QStringList& args, const QProcessEnvironment& environment,
                           int timeoutMs) {
    // TRESORIX_CLI_PATH is a build-time macro naming the program under test.
    auto process = start(QStringLiteral(TRESORIX_CLI_PATH), args, environment);
    return finish(*process, timeoutMs);
}

std::unique_ptr<QProcess> CliFixture::start(const QString& program, const QStringList& args,
                                            const QProcessEnvironment& environment,
                                            const QString& outputFile, bool append,
                                            bool keepInputOpen) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(args);
    process->setProcessEnvironment(environment);
    if (!outputFile.isEmpty())
        process->setStandardOutputFile(outputFile,
                                       append ? QIODevice::Append : QIODevice::Truncate);
    // Runs start in the test folder, which is where tests write path.txt and other files a run
    // picks up from its working directory.
    process->setWorkingDirectory(dir.path());
#ifdef Q_OS_UNIX
    // A session of its own: no controlling terminal to ask for anything.
    process->setChildProcessModifier([] { ::setsid(); });
#endif
    process->start();
    // Closing the write channel gives the child end of input at once, so no command waits on
    // standard input; tests that answer later pass keepInputOpen.
    if (!keepInputOpen)
        process->closeWriteChannel();
    return process;
}

TCliResult CliFixture::finish(QProcess& process, int timeoutMs) {
    TCliResult result;
    // On time-out the child is killed and reaped so it cannot outlive the test; the result keeps
    // status -1 and empty output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "tresorix-cli did not finish: "
                      << process.arguments().join(' ').toStdString();
        return result;
    }
    // A crash is not a normal exit, so it gives -1 just as a time-out does, never a misleading
    // exit code.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace clitest
