// Putting files in place: the target's name only ever carries a complete
// file, and a failure at any step leaves the target byte for byte.
#include "persist/atomicFile.h"
#include "base/error.h"
#include "crypto/securityUnit.h"
#include "failingWrites.h"
#include "persist/textFile.h"
#include "scriptedUi.h"
#include "testSupport.h"
#include "vault/vaultFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testsupport;
using platform::TRawFile;

namespace {

const QString kDiskFull = QStringLiteral("Nicht genügend Speicherplatz auf dem Datenträger.");

QStringList entriesOf(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

void expectCannotCreate(const EAppError& e, const QString& target, const QString& reason) {
    EXPECT_EQ(e.text(), QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2")
                            .arg(QDir::toNativeSeparators(target), reason));
}

const QByteArray& key() {
    static const QByteArray k = deriveKey(QStringLiteral("geheim"));
    return k;
}

// The ways the program puts a file in place, each writing new content to target.
struct TWriter {
    const char* what;
    std::function<void(const QString& target, const QString& scratch)> write;
    int writesBeforeTheFailure;
};

const TWriter kWriters[] = {
    {"text lines (lookup, matching)",
     [](const QString& target, const QString&) {
         QStringList lines;
         for (int i = 0; i < 500; ++i)
             lines << QStringLiteral("%1=%2").arg(1000000000 + i).arg(QString(40, 'x'));
         saveTextLines(target, lines);
     },
     0},
    {"bytes (setting)",
     [](const QString& target, const QString&) {
         saveFileAtomically(target, QByteArray(5000, 's'), TRawFile::Permissions::Normal);
     },
     0},
    {"vault file of two chunks, failing in the first",
     [](const QString& target, const QString& scratch) {
         const QString plain = scratch + QStringLiteral("/plain");
         writeFile(plain, pattern(vaultfile::kChunkSize + 5000));
         vaultfile::encryptFile(plain, target, key(), {});
     },
     10},
};

class AtomicOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(scratch.isValid());
    }
    QString target() const { return dir.filePath(QStringLiteral("1234567890")); }
    QTemporaryDir dir, scratch;
};

} // namespace

// A write that fails part-way (the disk fills up) while a file is replaced
// or made: the old file stays byte for byte, or no file appears; nothing is
// left beside it, and the error names the file with a German reason.
TEST_F(AtomicOutput, AFailingWriteLeavesTheTargetAsItWas) {
    for (const TWriter& w : kWriters) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(std::string(w.what) + (existed ? ", replacing" : ", new"));
            QFile::remove(target());
            if (existed)
                writeFile(target(), "the old content");
            const QStringList before = entriesOf(dir.path());
            TFailingWrites full(w.writesBeforeTheFailure);
            try {
                w.write(target(), scratch.path());
                ADD_FAILURE() << "no error";
            } catch (const EAppError& e) {
                expectCannotCreate(e, target(), kDiskFull);
            }
            EXPECT_GT(full.writes(), w.writesBeforeTheFailure);
            if (existed) {
                EXPECT_EQ(readFile(target()), QByteArray("the old content"));
            }
            EXPECT_EQ(entriesOf(dir.path()), before);
        }
    }
}

// The flush to the device comes before the rename: when it fails, the target
// has not been replaced.
TEST_F(AtomicOutput, AFailingFlushBeforeTheRenameLeavesTheTarget) {
    for (const TWriter& w : kWriters) {
        SCOPED_TRACE(w.what);
        writeFile(target(), "the old content");
        TFailingWrites failingFlush(1 << 30, true);
        try {
            w.write(target(), scratch.path());
            ADD_FAILURE() << "no error";
        } catch (const EAppError& e) {
            expectCannotCreate(e, target(), kDiskFull);
        }
        EXPECT_EQ(readFile(target()), QByteArray("the old content"));
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("1234567890")});
    }
}

// A new vault file carries its storage name only once it is complete: while
// its chunks are written, nothing under that name can be found.
TEST_F(AtomicOutput, ANewVaultFileAppearsOnlyWhenComplete) {
    struct TWatchingUi : TScriptedUserInterface {
        QString watched;
        QList<bool> seen;
        void progressCopy(int percent, const QString& text) override {
            seen << QFileInfo::exists(watched);
            TScriptedUserInterface::progressCopy(percent, text);
        }
    } ui;
    ui.watched = target();
    const QString plain = scratch.filePath(QStringLiteral("plain"));
    writeFile(plain, pattern(2 * vaultfile::kChunkSize + 1));
    vaultfile::encryptFile(plain, target(), key(), TProgress{&ui, QStringLiteral("x ")});
    EXPECT_EQ(ui.seen, (QList<bool>{false, false, false}));
    EXPECT_EQ(QFileInfo(target()).size(), 2 * (vaultfile::kChunkSize + 20) + 20);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("1234567890")});
}

// A name that was free when the writing began is never put over an entry
// that took it meanwhile: the newcomer stays, the writer fails.
TEST_F(AtomicOutput, ANewNameIsNeverPutOverAnEntryThatAppearedMeanwhile) {
    {
        TAtomicOutput out(target(), TRawFile::Permissions::Normal);
        out.writeAt(0, "mine", 4);
        writeFile(target(), "theirs");
        try {
            out.commit();
            ADD_FAILURE() << "no error";
        } catch (const EAppError& e) {
            EXPECT_TRUE(e.text().startsWith(QStringLiteral("Datei \"%1\" kann nicht erstellt")
                                                .arg(QDir::toNativeSeparators(target()))));
        }
    }
    EXPECT_EQ(readFile(target()), QByteArray("theirs"));
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("1234567890")});
}

// An output sent to another name because its own was taken claims that
// name as new, whether or not it was looked at when the writing began: an
// entry that takes the new name too stays, and the writer fails.
TEST_F(AtomicOutput, AnOutputSentToAnotherNameNeverReplacesWhatTookThatOne) {
    for (const auto known : {TAtomicOutput::Target::AsFound, TAtomicOutput::Target::New}) {
        SCOPED_TRACE(known == TAtomicOutput::Target::AsFound ? "as found" : "new");
        const QString other = dir.filePath(QStringLiteral("1234567891"));
        QFile::remove(other);
        {
            TAtomicOutput out(target(), TRawFile::Permissions::Normal, known);
            out.writeAt(0, "mine", 4);
            writeFile(other, "theirs");
            out.retarget(other);
            EXPECT_THROW(out.commitFlushed(), EAppError);
        }
        EXPECT_EQ(readFile(other), QByteArray("theirs"));
        EXPECT_FALSE(QFileInfo::exists(target()));
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("1234567891")});
    }
}

// A replaced file keeps who may read it (a file only its owner reads stays so).
TEST_F(AtomicOutput, AReplacementKeepsThePermissionBits) {
    writeFile(target(), "old");
    ASSERT_TRUE(QFile::setPermissions(target(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    saveTextLines(target(), {QStringLiteral("new")});
    EXPECT_EQ(readFile(target()), QByteArray("new\r\n"));
    EXPECT_EQ(QFile::permissions(target()) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

// What writers killed part-way leave beside their targets is removed, and
// nothing else: not a file a writer still holds, not a name of another
// pattern, not a pipe, not a link or what it points to.
TEST_F(AtomicOutput, OnlyLeftoversThatNoWriterHoldsAreRemoved) {
    const QString folder = dir.path() + QLatin1Char('/');
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    writeFile(outside, "outside");
    const struct {
        QString name;
        std::function<void(const QString&)> make;
        bool removed;
    } cases[] = {
        {QStringLiteral("1234567890.tmp~0badf00d"), [](const QString& p) { writeFile(p, "x"); },
         true},
        {QStringLiteral("lookup.tmp~12345678"), [](const QString& p) { writeFile(p, "x"); }, true},
        {QStringLiteral("1234567890.tmp~deadbeef"), [](const QString& p) { writeFile(p, "held"); },
         false},
        {QStringLiteral("notes.tmp~xyz"), [](const QString& p) { writeFile(p, "x"); }, false},
        {QStringLiteral("1234567890.tmp~0BADF00D"), [](const QString& p) { writeFile(p, "x"); },
         false},
        {QStringLiteral("1234567890"), [](const QString& p) { writeFile(p, "x"); }, false},
        {QStringLiteral("5555555555.tmp~00000000"),
         [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         false},
        {QStringLiteral("6666666666.tmp~11111111"),
         [&](const QString& p) { ASSERT_TRUE(QFile::link(outside, p)); }, false},
    };
    for (const auto& c : cases)
        c.make(folder + c.name);
    QString reason;
    auto writer =
        TRawFile::open(folder + QStringLiteral("1234567890.tmp~deadbeef"),
                       TRawFile::Mode::ReadExisting, TRawFile::Permissions::Normal, &reason);
    ASSERT_TRUE(writer) << reason.toStdString();

    removeLeftoverTempFiles(folder);

    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo(folder + c.name).isSymLink() || QFileInfo::exists(folder + c.name),
                  !c.removed)
            << c.name.toStdString();
    EXPECT_EQ(readFile(outside), QByteArray("outside"));
    writer.reset(); // the writer is gone: its file is a leftover now
    removeLeftoverTempFiles(folder);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("1234567890.tmp~deadbeef")));
}
