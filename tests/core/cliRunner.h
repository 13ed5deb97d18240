// tresorix-cli run as a separate process on a writable copy of the sample
// vault: the fixture that the command-line tests share, with its runner
// (standard output, standard error and the exit status of one run, ended
// after a time limit).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace clitest {

// The password of the sample vault.
inline const QString kSamplePassword = QStringLiteral("Sommer2024");

struct TCliResult {
    int status = -1; // the exit status; -1 after a crash or the time limit
    QByteArray out;
    QString err;
    // Standard output one line an item, without the end of the last line.
    QStringList lines() const;
};

// A copy of the folder tree from, every file of it writable.
void copyTree(const QString& from, const QString& to);

// A writable copy of the sample vault, the environment that points the CLI
// at it (TRESORIX_VAULT and TRESORIX_PASSWORD set, no other TRESORIX_
// variable, working folders inside the temporary folder) and a source
// folder to import from. Runs start in the temporary folder, in a session
// of their own (no controlling terminal to ask for anything).
class CliFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static constexpr int kTimeLimitMs = 120000;

    TCliResult cli(const QStringList& args, int timeoutMs = kTimeLimitMs);
    TCliResult cli(const QStringList& args, const QProcessEnvironment& environment,
                   int timeoutMs = kTimeLimitMs);
    // Standard output goes to outputFile when one is given (replacing it, or
    // appending with append); the result's out is empty then.
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& args,
                                    const QProcessEnvironment& environment,
                                    const QString& outputFile = {}, bool append = false,
                                    bool keepInputOpen = false);
    // Waits for a started run; past the time limit it is killed and the
    // test fails.
    static TCliResult finish(QProcess& process, int timeoutMs = kTimeLimitMs);

    QTemporaryDir dir;
    QString vault; // the vault root, ending in "/"
    QString tmp, src;
    QJsonObject manifest; // what the sample vault holds
    QProcessEnvironment env;
};

} // namespace clitest
