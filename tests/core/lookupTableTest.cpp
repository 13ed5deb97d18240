#include "vault/lookupTable.h"
#include "base/error.h"
#include "crypto/nameUnsealer.h"
#include "crypto/securityUnit.h"
#include "failingWrites.h"
#include "persist/textFile.h"
#include "platform/fileLock.h"
#include "testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

const QByteArray& key() {
    static const QByteArray k = deriveKey(QStringLiteral("geheim"));
    return k;
}
QString seal(const QString& s) {
    return sealText(s, key());
}
QString sealOther(const QString& s) {
    return sealText(s, deriveKey(QStringLiteral("anders")));
}

// The reference meaning of a search: scan the lines in order, unseal each
// and take the first that matches.
QString scanStorageNameOf(const QStringList& lines, const QString& display) {
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString storage = eq < 0 ? QString() : line.left(eq);
        const QString sealed = eq < 0 ? QString() : line.mid(eq + 1);
        if (isTenDigitStorageName(storage) && unsealText(sealed, key()) == display)
            return storage;
    }
    return {};
}

// How many open descriptors of this process name the file at path.
int descriptorsOn(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (!target.isEmpty() && QFile::symLinkTarget(fds.filePath(fd)) == target)
            ++count;
    return count;
}

class LookupTable : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("lookup")); }
    QString folder() const { return dir.path() + QLatin1Char('/'); }
    // A transaction that writes t whole, with its lines as they are.
    void rewriteWhole(TLookupTable& t) {
        t.update(folder(), [](TLookupTable& u) {
            u.append(QStringLiteral("9999999999"), QStringLiteral("x"));
            u.removeStorage(QStringLiteral("9999999999"));
        });
    }
    void expectUnreadableAndNeverOverwritten();
    QTemporaryDir dir;
};

} // namespace

TEST_F(LookupTable, ParsesLinesAtTheFirstEqualsSign) {
    const QString sealed = seal(QStringLiteral("Fotos")); // ends in "=="
    ASSERT_TRUE(sealed.endsWith(QLatin1String("==")));
    writeFile(path(),
              ("0123456789=" + sealed + "\r\nno separator here\n\r\n5555555555=x=y\r").toLatin1());
    TLookupTable t;
    EXPECT_EQ(t.load(path()), TLookupTable::LoadState::Loaded);
    EXPECT_EQ(t.lines(), (QStringList{QStringLiteral("0123456789=") + sealed,
                                      QStringLiteral("no separator here"), QString(),
                                      QStringLiteral("5555555555=x=y")}));
    // Only lines with a storage name are entries.
    ASSERT_EQ(t.count(), 2);
    EXPECT_EQ(t.storageNameAt(0), QStringLiteral("0123456789"));
    EXPECT_EQ(t.sealedNameAt(0), sealed);
    EXPECT_EQ(t.storageNameAt(1), QStringLiteral("5555555555"));
    EXPECT_EQ(t.sealedNameAt(1), QStringLiteral("x=y"));
    EXPECT_EQ(t.storageNameOf(QStringLiteral("Fotos"), key()), QStringLiteral("0123456789"));
}

// A line is followed only when its storage name is ten digits; any other
// line stays in the file as it is but no search, index or name reaches it.
TEST_F(LookupTable, LinesWithoutATenDigitStorageNameAreKeptButNeverFollowed) {
    const QString hostile[] = {
        QStringLiteral("../../victim.txt"), QStringLiteral("..\\..\\victim.txt"),
        QStringLiteral("/etc/passwd"),      QStringLiteral("12345"),
        QStringLiteral("55555555550"),      QStringLiteral(" 5555555555"),
        QStringLiteral("555555555a"),       QString(),
    };
    for (const QString& storage : hostile) {
        SCOPED_TRACE(storage.toStdString());
        const QString sealed = seal(QStringLiteral("Opfer.txt"));
        const QByteArray bytes = (storage + QLatin1Char('=') + sealed + QStringLiteral("\r\n") +
                                  QStringLiteral("1111111111=") + seal(QStringLiteral("Gut.txt")) +
                                  QStringLiteral("\r\n"))
                                     .toLatin1();
        writeFile(path(), bytes);
        TLookupTable t;
        t.load(path());
        EXPECT_EQ(t.lines().size(), 2);
        ASSERT_EQ(t.count(), 1);
        EXPECT_EQ(t.storageNameAt(0), QStringLiteral("1111111111"));
        EXPECT_EQ(t.storageNameOf(QStringLiteral("Opfer.txt"), key()), QString());
        EXPECT_EQ(t.storageNameForSealed(sealed), QString());
        EXPECT_FALSE(t.sealedNameExists(sealed));
        EXPECT_FALSE(t.storageNameExists(storage));
        EXPECT_EQ(t.indexOfStorage(storage), -1);
        EXPECT_EQ(t.sealedNameOf(storage), QString());
        EXPECT_FALSE(t.removeStorage(storage));
        EXPECT_FALSE(t.renameStorage(storage, QStringLiteral("x")));
        // Written back unchanged, before and after the entries around it change.
        rewriteWhole(t);
        EXPECT_EQ(readFile(path()), bytes);
        t.update(folder(), [](TLookupTable& u) {
            u.append(QStringLiteral("2222222222"), seal(QStringLiteral("Neu.txt")));
            u.removeStorage(QStringLiteral("1111111111"));
        });
        EXPECT_TRUE(readFile(path()).startsWith(bytes.left(bytes.indexOf('\n') + 1)));
        EXPECT_EQ(t.storageNameOf(QStringLiteral("Neu.txt"), key()), QStringLiteral("2222222222"));
    }
}

TEST_F(LookupTable, MissingFileIsAnEmptyTableAndCreatesNothing) {
    TLookupTable t;
    t.append(QStringLiteral("1"), QStringLiteral("x"));
    EXPECT_EQ(t.load(path()), TLookupTable::LoadState::Missing);
    EXPECT_TRUE(t.isEmpty());
    EXPECT_FALSE(t.sealedNameExists(QString()));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(LookupTable, SaveWritesCrLfLinesInOrderAndKeepsChanges) {
    TLookupTable t;
    t.update(folder(), [](TLookupTable& u) {
        u.append(QStringLiteral("0000000001"), QStringLiteral("AAA="));
        u.append(QStringLiteral("0000000002"), QStringLiteral("BBB="));
        u.append(QStringLiteral("0000000003"), QStringLiteral("CCC="));
        u.renameStorage(QStringLiteral("0000000002"), QStringLiteral("NEW="));
        u.removeStorage(QStringLiteral("0000000001"));
    });
    EXPECT_EQ(readFile(path()), QByteArray("0000000002=NEW=\r\n0000000003=CCC=\r\n"));
    TLookupTable back;
    back.load(path());
    EXPECT_EQ(back.lines(), t.lines());
}

// Duplicate names, foreign-password entries and broken lines: the indexed
// searches must give exactly the first match a scan in table order gives.
TEST_F(LookupTable, SearchesAgreeWithAScanInTableOrder) {
    const QStringList lines = {
        QStringLiteral("1111111111=") + sealOther(QStringLiteral("a.txt")),
        QStringLiteral("garbage line"),
        QStringLiteral("../../x=") + seal(QStringLiteral("b.txt")),
        QStringLiteral("2222222222=") + seal(QStringLiteral("a.txt")),
        QStringLiteral("3333333333=") + seal(QStringLiteral("b.txt")),
        QStringLiteral("4444444444=") + seal(QStringLiteral("a.txt")),
        QStringLiteral("2222222222=") + seal(QStringLiteral("c.txt")),
        QStringLiteral("5555555555=") + seal(QStringLiteral("A.TXT")),
        QStringLiteral("6666666666="),
    };
    writeFile(path(), (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    TLookupTable t;
    t.load(path());
    const QString names[] = {QStringLiteral("a.txt"),   QStringLiteral("A.TXT"),
                             QStringLiteral("b.txt"),   QStringLiteral("c.txt"),
                             QStringLiteral("missing"), QString()};
    for (const QString& n : names)
        EXPECT_EQ(t.storageNameOf(n, key()), scanStorageNameOf(lines, n)) << n.toStdString();
    EXPECT_EQ(t.storageNameOf(QStringLiteral("a.txt"), key()), QStringLiteral("2222222222"));
    EXPECT_EQ(t.sealedNameOf(QStringLiteral("2222222222")), seal(QStringLiteral("a.txt")));
    EXPECT_EQ(t.storageNameForSealed(seal(QStringLiteral("c.txt"))), QStringLiteral("2222222222"));
    EXPECT_EQ(t.storageNameForSealed(QStringLiteral("nope")), QString());
    EXPECT_EQ(t.displayNameAt(0, key()), QString()); // foreign password

    // Changes keep the indexes right: removing the first "2222222222" line
    // uncovers the second one.
    t.removeStorage(QStringLiteral("2222222222"));
    EXPECT_EQ(t.storageNameOf(QStringLiteral("a.txt"), key()), QStringLiteral("4444444444"));
    EXPECT_EQ(t.sealedNameOf(QStringLiteral("2222222222")), seal(QStringLiteral("c.txt")));
    t.append(QStringLiteral("7777777777"), seal(QStringLiteral("new")));
    EXPECT_EQ(t.storageNameOf(QStringLiteral("new"), key()), QStringLiteral("7777777777"));
    t.renameStorage(QStringLiteral("7777777777"), seal(QStringLiteral("renamed")));
    EXPECT_EQ(t.storageNameOf(QStringLiteral("new"), key()), QString());
    EXPECT_EQ(t.storageNameOf(QStringLiteral("renamed"), key()), QStringLiteral("7777777777"));
}

// The first searches after a load or a change scan the entries, later ones
// ask indexes: every search, early or late, gives the first match.
TEST_F(LookupTable, EarlyAndLateSearchesGiveTheFirstMatch) {
    const QString a = seal(QStringLiteral("a.txt")), b = seal(QStringLiteral("b.txt"));
    writeFile(path(), (QStringLiteral("1111111111=") + b + QStringLiteral("\r\nbroken\r\n") +
                       QStringLiteral("2222222222=") + a + QStringLiteral("\r\n3333333333=") + a +
                       QStringLiteral("\r\n2222222222=") + b + QStringLiteral("\r\n"))
                          .toLatin1());
    TLookupTable t;
    t.load(path());
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(t.storageNameForSealed(a), QStringLiteral("2222222222"));
        EXPECT_EQ(t.sealedNameOf(QStringLiteral("2222222222")), a);
        EXPECT_EQ(t.indexOfStorage(QStringLiteral("3333333333")), round <= 6 ? 2 : 1);
        EXPECT_FALSE(t.storageNameExists(QStringLiteral("4444444444")));
        EXPECT_FALSE(t.sealedNameExists(QStringLiteral("nope")));
        if (round == 6) {
            // A change: scans again, then indexes again.
            ASSERT_TRUE(t.removeStorage(QStringLiteral("1111111111")));
            t.append(QStringLiteral("1111111111"), b);
        }
    }
    EXPECT_EQ(t.storageNameForSealed(b), QStringLiteral("2222222222"));
    ASSERT_TRUE(t.removeStorage(QStringLiteral("2222222222")));
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(t.storageNameForSealed(a), QStringLiteral("3333333333"));
        EXPECT_EQ(t.sealedNameOf(QStringLiteral("2222222222")), b);
        EXPECT_EQ(t.indexOfStorage(QStringLiteral("2222222222")), 1);
        EXPECT_EQ(t.indexOfStorage(QStringLiteral("1111111111")), 2);
    }
    EXPECT_EQ(t.lines().size(), 4);
}

// A table that cannot be read loads as empty and no update writes over it.
void LookupTable::expectUnreadableAndNeverOverwritten() {
    TLookupTable t;
    EXPECT_EQ(t.load(path()), TLookupTable::LoadState::Unreadable);
    EXPECT_TRUE(t.isEmpty());
    try {
        t.update(folder(), [](TLookupTable& u) {
            u.append(QStringLiteral("1234567890"), seal(QStringLiteral("x")));
        });
        ADD_FAILURE() << "saved over an unreadable table";
    } catch (const EAppError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("konnte nicht gelesen werden")));
    }
}

TEST_F(LookupTable, ALinkToAPlaceThatCannotBeReachedIsUnreadableAndNeverOverwritten) {
    QFile::link(path() + QStringLiteral(".offline/lookup"), path());
    expectUnreadableAndNeverOverwritten();
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
}

TEST_F(LookupTable, AFileWithoutReadPermissionIsUnreadableAndNeverOverwritten) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    writeFile(path(), "1=x\r\n");
    QFile::setPermissions(path(), QFileDevice::WriteOwner);
    expectUnreadableAndNeverOverwritten();
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readFile(path()), QByteArray("1=x\r\n"));
}

TEST_F(LookupTable, FailedSaveKeepsTheOldFile) {
    writeFile(path(), "1=a\r\n");
    TLookupTable t;
    t.load(path());
    // The folder is gone: nothing can be written there.
    TLookupTable other;
    EXPECT_THROW(
        other.update(dir.filePath(QStringLiteral("gone/")),
                     [](TLookupTable& u) { u.append(QStringLiteral("2"), QStringLiteral("b")); }),
        EAppError);
    t.update(folder(), [](TLookupTable& u) { u.append(QStringLiteral("2"), QStringLiteral("b")); });
    EXPECT_EQ(readFile(path()), QByteArray("1=a\r\n2=b\r\n"));
    // No temporary files are left beside the table.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("lookup")});
}

TEST(StorageName, IsStorageName) {
    const struct {
        QString text;
        bool expected;
    } cases[] = {{QStringLiteral("0123456789"), true},
                 {QStringLiteral("012345678a"), false},
                 {QStringLiteral("lookup"), false},
                 {QString(), true},
                 {QStringLiteral("１２"), false}}; // full-width digits are not storage names
    for (const auto& c : cases)
        EXPECT_EQ(isStorageName(c.text), c.expected) << c.text.toStdString();
}

// The batch unsealer used for whole tables gives what unsealText gives, for
// good names, foreign ones and damaged texts alike.
TEST(NameUnsealer, AgreesWithUnsealText) {
    const QString cases[] = {seal(QStringLiteral("Bericht.docx")),
                             seal(QString()),
                             seal(QStringLiteral("Übersicht 2021.xlsx")),
                             sealOther(QStringLiteral("fremd.txt")),
                             QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="),
                             QStringLiteral("Zm9v"),
                             QStringLiteral("!!!!"),
                             QString(),
                             seal(QStringLiteral("x")).left(20)};
    crypto::TNameUnsealer unsealer(key());
    for (const QString& c : cases)
        EXPECT_EQ(unsealer.unseal(c), unsealText(c, key())) << c.toStdString();
}

// Loading again keeps the table only while neither the file nor the table
// changed; any change on either side reads the file again.
TEST_F(LookupTable, LoadingAgainSeesEveryChange) {
    writeFile(path(), "1111111111=a\r\n");
    TLookupTable t;
    t.load(path());
    EXPECT_EQ(t.storageNameForSealed(QStringLiteral("a")), QStringLiteral("1111111111"));

    writeFile(path(), "2222222222=bb\r\n3333333333=c\r\n"); // another writer
    t.load(path());
    EXPECT_EQ(t.lines(),
              (QStringList{QStringLiteral("2222222222=bb"), QStringLiteral("3333333333=c")}));

    t.append(QStringLiteral("4444444444"), QStringLiteral("d")); // not saved
    t.load(path());
    EXPECT_EQ(t.count(), 2);

    t.removeStorage(QStringLiteral("2222222222"));
    t.load(path());
    EXPECT_EQ(t.storageNameAt(0), QStringLiteral("2222222222"));

    t.clear();
    t.load(path());
    EXPECT_EQ(t.count(), 2);

    QFile::remove(path());
    t.load(path());
    EXPECT_TRUE(t.isEmpty());
}

namespace {

// Storage names handed out in a fixed order, for tests that need to know them.
std::function<QString()> namesInOrder(QStringList names) {
    auto queue = std::make_shared<QStringList>(std::move(names));
    return [queue] { return queue->takeFirst(); };
}

} // namespace

// Whatever way the last line of a table ends (or does not), an added line
// stands on a line of its own and every earlier line reads as before. A
// table that cannot take an 8-bit line as it is (UTF-16) is rewritten whole.
TEST_F(LookupTable, AnAddedLineNeverJoinsTheLastOne) {
    const QByteArray line = "1111111111=AAAA";
    const struct {
        const char* what;
        QByteArray before;
        bool appended; // the old bytes stay in front, as they were
    } cases[] = {
        {"empty file", "", true},
        {"CR LF at the end", line + "\r\n", true},
        {"no line end at the end", line, true},
        {"LF at the end", line + "\n", true},
        {"CR at the end", line + "\r", true},
        {"UTF-8 mark, no line end", "\xEF\xBB\xBF" + line, true},
        {"garbage without a line end", QByteArray("\x00\xFF\x80garbage", 10), true},
        {"UTF-16 LE with mark",
         QByteArray("\xFF\xFE", 2) +
             QByteArray::fromRawData(reinterpret_cast<const char*>(u"1111111111=AAAA\r\n"), 34),
         false},
        {"UTF-16 BE with mark, no line end",
         QByteArray("\xFE\xFF\x00"
                    "1\x00"
                    "1\x00"
                    "1\x00"
                    "1\x00"
                    "1\x00"
                    "1\x00"
                    "1\x00"
                    "1\x00"
                    "1\x00"
                    "1\x00"
                    "=\x00"
                    "A",
                    26),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path());
        writeFile(path(), c.before);
        const QStringList linesBefore = textToLines(c.before);
        TLookupTable t;
        t.load(path());
        const QString added = t.addEntry(dir.path() + QLatin1Char('/'), QStringLiteral("BBBB"),
                                         namesInOrder({QStringLiteral("2222222222")}));
        EXPECT_EQ(added, QStringLiteral("2222222222"));
        const QByteArray after = readFile(path());
        EXPECT_EQ(textToLines(after), linesBefore + QStringList{QStringLiteral("2222222222=BBBB")});
        if (c.appended) {
            EXPECT_TRUE(after.startsWith(c.before));
        } else { // written whole, in the 8-bit code page
            EXPECT_EQ(after, linesToText(linesBefore + QStringList{"2222222222=BBBB"}));
        }
        // The table kept in memory is what reading the file gives.
        TLookupTable again;
        again.load(path());
        EXPECT_EQ(again.lines(), t.lines());
    }
}

// Two tables of one folder, as two programs hold them: each change is made
// on what the file holds at that moment, so no one's entry is lost.
TEST_F(LookupTable, ChangesOfTwoHoldersOfOneTableAllReachTheFile) {
    const QString folder = dir.path() + QLatin1Char('/');
    TLookupTable first, second;
    first.load(path());
    second.load(path());
    first.addEntry(folder, QStringLiteral("A"), namesInOrder({QStringLiteral("1111111111")}));
    second.addEntry(folder, QStringLiteral("B"), namesInOrder({QStringLiteral("2222222222")}));
    first.addEntry(folder, QStringLiteral("C"), namesInOrder({QStringLiteral("3333333333")}));
    second.removeEntry(folder, QStringLiteral("1111111111"));
    first.addEntry(folder, QStringLiteral("D"), namesInOrder({QStringLiteral("4444444444")}));
    EXPECT_EQ(readFile(path()), QByteArray("2222222222=B\r\n3333333333=C\r\n4444444444=D\r\n"));
    EXPECT_EQ(first.lines(), loadTextLines(path()));
    // A storage name another holder took meanwhile is not taken again.
    second.addEntry(folder, QStringLiteral("E"),
                    namesInOrder({QStringLiteral("4444444444"), QStringLiteral("5555555555")}));
    EXPECT_EQ(second.storageNameForSealed(QStringLiteral("E")), QStringLiteral("5555555555"));
}

// A new storage name is one that no line and nothing in the folder has;
// names that are not ten digits are never taken.
TEST_F(LookupTable, ANewStorageNameIsFreeInTheTableAndOnDisk) {
    const QString folder = dir.path() + QLatin1Char('/');
    writeFile(path(), "1111111111=A\r\n");
    writeFile(folder + QStringLiteral("2222222222"), "a stored file without a line");
    QDir().mkdir(folder + QStringLiteral("3333333333"));
    QFile::link(folder + QStringLiteral("nowhere"), folder + QStringLiteral("4444444444"));
    TLookupTable t;
    t.load(path());
    const QString name =
        t.addEntry(folder, QStringLiteral("B"),
                   namesInOrder({QStringLiteral("1111111111"), QStringLiteral("2222222222"),
                                 QStringLiteral("3333333333"), QStringLiteral("4444444444"),
                                 QStringLiteral("12345"), QStringLiteral("5555555555")}));
    EXPECT_EQ(name, QStringLiteral("5555555555"));
}

// A folder entry is made together with its folder, under the lock; a second
// one for the same name is not made while the first names a folder.
TEST_F(LookupTable, AFolderEntryComesWithItsFolderOnce) {
    const QString folder = dir.path() + QLatin1Char('/');
    TLookupTable t;
    t.load(path());
    // The name of a stored file does not stop a folder of the same name.
    t.addEntry(folder, QStringLiteral("F"), namesInOrder({QStringLiteral("1111111111")}));
    writeFile(folder + QStringLiteral("1111111111"), "file");
    const auto kind = TLookupTable::EntryKind::Folder;
    EXPECT_EQ(
        t.addEntry(folder, QStringLiteral("F"), namesInOrder({QStringLiteral("2222222222")}), kind),
        QStringLiteral("2222222222"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("2222222222")).isDir());
    TLookupTable other; // another program that read the table before
    EXPECT_EQ(other.addEntry(folder, QStringLiteral("F"),
                             namesInOrder({QStringLiteral("3333333333")}), kind),
              QString());
    EXPECT_EQ(loadTextLines(path()).size(), 2);
}

// While another program holds the table lock, a change waits for it.
TEST_F(LookupTable, AChangeWaitsForTheTableLock) {
    const QString folder = dir.path() + QLatin1Char('/');
    QString reason;
    auto held = platform::TFileLock::acquire(path() + QStringLiteral(".lock"), 1000, &reason);
    ASSERT_TRUE(held) << reason.toStdString();
    std::atomic<bool> added{false};
    std::thread writer([&] {
        TLookupTable t;
        t.addEntry(folder, QStringLiteral("A"), namesInOrder({QStringLiteral("1111111111")}));
        added = true;
    });
    // The writer waits on the lock once it holds the lock file open beside us.
    ASSERT_TRUE(waitUntil([&] { return descriptorsOn(path() + QStringLiteral(".lock")) >= 2; }))
        << "the writer never reached the lock";
    EXPECT_FALSE(added);
    EXPECT_FALSE(QFile::exists(path()));
    held.reset();
    writer.join();
    EXPECT_TRUE(added);
    EXPECT_EQ(readFile(path()), QByteArray("1111111111=A\r\n"));
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".lock"))); // gone with the lock
}

// A write that fails part-way (a full disk) leaves the table file byte for
// byte and the table in memory as it was, whether a line was being appended
// or the whole table written.
TEST_F(LookupTable, AFailedWriteLeavesTheTableAsItWas) {
    const QString folder = dir.path() + QLatin1Char('/');
    const QByteArray before = "1111111111=A\r\n2222222222=B"; // no line end: two writes wanted
    const QByteArray utf16 =
        QByteArray("\xFF\xFE", 2) +
        QByteArray::fromRawData(reinterpret_cast<const char*>(u"1111111111=A\r\n"), 28);
    const struct {
        const char* what;
        QByteArray content;
        std::function<void(TLookupTable&)> change;
        bool tableKept; // an added entry goes again; other changes stay in memory
    } cases[] = {
        {"appending a line", before,
         [&](TLookupTable& t) {
             t.addEntry(folder, QStringLiteral("C"), namesInOrder({QStringLiteral("3333333333")}));
         },
         true},
        {"rewriting a UTF-16 table to add a line", utf16,
         [&](TLookupTable& t) {
             t.addEntry(folder, QStringLiteral("C"), namesInOrder({QStringLiteral("3333333333")}));
         },
         true},
        {"removing a line", before,
         [&](TLookupTable& t) { t.removeEntry(folder, QStringLiteral("1111111111")); }, false},
        {"writing the table whole", before,
         [&](TLookupTable& t) {
             t.update(folder, [](TLookupTable& u) {
                 u.append(QStringLiteral("3333333333"), QStringLiteral("C"));
             });
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path(), c.content);
        TLookupTable t;
        t.load(path());
        const QStringList linesBefore = t.lines();
        {
            TFailingWrites full(0);
            try {
                c.change(t);
                ADD_FAILURE() << "no error";
            } catch (const EAppError& e) {
                EXPECT_TRUE(e.text().startsWith(QStringLiteral("Datei \"%1\" kann nicht erstellt "
                                                               "werden. Nicht genügend "
                                                               "Speicherplatz auf dem Datenträger.")
                                                    .arg(QDir::toNativeSeparators(path()))))
                    << e.text().toStdString();
            }
            EXPECT_GT(full.writes(), 0);
        }
        EXPECT_EQ(readFile(path()), c.content);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("lookup")});
        if (c.tableKept) {
            EXPECT_EQ(t.lines(), linesBefore);
        }
    }
}

// Tables from 2,048 entries on are unsealed in parts on several threads:
// every entry of every part gets its own name.
TEST(LookupTableUnsealing, EveryEntryOfALargeTableIsUnsealed) {
    for (const int n : {2047, 2048, 4099}) {
        SCOPED_TRACE(n);
        TLookupTable t;
        for (int i = 0; i < n; ++i)
            t.append(QString::number(1000000000 + i), seal(QStringLiteral("Datei %1").arg(i)));
        QStringList wrong;
        for (int i = 0; i < n; ++i)
            if (t.displayNameAt(i, key()) != QStringLiteral("Datei %1").arg(i))
                wrong << QString::number(i);
        EXPECT_EQ(wrong, QStringList());
        EXPECT_EQ(t.storageNameOf(QStringLiteral("Datei %1").arg(n - 1), key()),
                  QString::number(1000000000 + n - 1));
    }
}

// Leftovers of crashed writers go with the first transaction of a table
// object that may add lines to the folder; one that only removes or
// rewrites lines leaves them, and the folder is still swept after it.
TEST_F(LookupTable, LeftoversGoWhenLinesMayBeAddedNotWhenLinesOnlyGo) {
    const QString folder = dir.path() + QLatin1Char('/');
    const QString leftovers[] = {folder + QStringLiteral("1111111111.tmp~0badc0de"),
                                 folder + QStringLiteral("lookup.tmp~12345678")};
    writeFile(path(), "1111111111=A\r\n2222222222=B\r\n3333333333=C\r\n");
    for (const QString& leftover : leftovers)
        writeFile(leftover, "halb");
    TLookupTable t;
    EXPECT_TRUE(t.removeEntry(folder, QStringLiteral("1111111111")));
    t.update(
        folder, [](TLookupTable& u) { u.renameStorage(QStringLiteral("2222222222"), "D"); }, {},
        TLookupTable::Leftovers::Kept);
    EXPECT_EQ(readFile(path()), QByteArray("2222222222=D\r\n3333333333=C\r\n"));
    for (const QString& leftover : leftovers)
        EXPECT_TRUE(QFile::exists(leftover)) << leftover.toStdString();

    t.addEntry(folder, QStringLiteral("E"), namesInOrder({QStringLiteral("4444444444")}));
    for (const QString& leftover : leftovers)
        EXPECT_FALSE(QFile::exists(leftover)) << leftover.toStdString();
    EXPECT_EQ(readFile(path()), QByteArray("2222222222=D\r\n3333333333=C\r\n4444444444=E\r\n"));
}

// A table changed line by line for a long time gathers its lines into one
// text now and then: lines, searches, unsealed names and the file written
// stay what the changes made them, whether the indexes were built or not.
TEST_F(LookupTable, ManyChangesKeepEveryLineAndSearchRight) {
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        expected << QStringLiteral("%1=").arg(1000000000 + i) + seal(QStringLiteral("n%1").arg(i));
        if (i % 10 == 0)
            expected << QStringLiteral("kaputt %1").arg(i); // kept, never an entry
    }
    writeFile(path(), linesToText(expected));
    TLookupTable t;
    t.load(path());
    t.unsealAll(key());
    const auto storageOf = [](int i) { return QString::number(1000000000 + i); };
    const auto lineOf = [&](int i) {
        for (qsizetype line = 0; line < expected.size(); ++line)
            if (expected[line].startsWith(storageOf(i) + QLatin1Char('=')))
                return line;
        return qsizetype(-1);
    };
    // All in one transaction, which writes what the changes made.
    t.update(folder(), [&](TLookupTable& u) {
        // Enough changes of long names for their old text to be most of the table's,
        // several times over.
        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE(round);
            const int i = round % 40;
            const QString name = QStringLiteral("umbenannt-%1-").arg(round) + QString(60, u'x');
            EXPECT_TRUE(u.renameStorage(storageOf(i), seal(name)));
            expected[lineOf(i)] = storageOf(i) + QLatin1Char('=') + seal(name);
            for (int search = 0; search < 10; ++search) // builds the indexes
                EXPECT_EQ(u.storageNameForSealed(seal(name)), storageOf(i));
            EXPECT_EQ(u.storageNameOf(name, key()), storageOf(i));
            EXPECT_EQ(u.displayNameAt(u.indexOfStorage(storageOf(i)), key()), name);
        }
        for (int round = 0; round < 2000; ++round) {
            const int i = round % 40;
            const QString name = QStringLiteral("zweimal-%1-").arg(round) + QString(60, u'y');
            EXPECT_TRUE(u.renameStorage(storageOf(i), seal(name)));
            expected[lineOf(i)] = storageOf(i) + QLatin1Char('=') + seal(name);
        }
        EXPECT_TRUE(u.moveStorage(storageOf(3), QStringLiteral("2000000003")));
        expected[lineOf(3)].replace(0, 10, QStringLiteral("2000000003"));
        EXPECT_TRUE(u.removeStorage(storageOf(5)));
        expected.removeAt(lineOf(5));
        EXPECT_EQ(u.lines(), expected);
        EXPECT_EQ(u.count(), 39);
        for (int i : {0, 7, 39})
            EXPECT_EQ(u.sealedNameOf(storageOf(i)), expected[lineOf(i)].mid(11));
        EXPECT_EQ(u.storageNameOf(QStringLiteral("zweimal-1999-") + QString(60, u'y'), key()),
                  storageOf(39));
    });
    EXPECT_EQ(readFile(path()), linesToText(expected));
}
