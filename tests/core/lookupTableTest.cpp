#include "vault/lookupTable.h"
#include "base/error.h"
#include "crypto/nameUnsealer.h"
#include "crypto/securityUnit.h"
#include "testSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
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
        if (unsealText(sealed, key()) == display)
            return storage;
    }
    return {};
}

class LookupTable : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("lookup")); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(LookupTable, ParsesLinesAtTheFirstEqualsSign) {
    const QString sealed = seal(QStringLiteral("Fotos")); // ends in "=="
    ASSERT_TRUE(sealed.endsWith(QLatin1String("==")));
    writeFile(path(), ("0123456789=" + sealed + "\r\nno separator here\n\r\n5=x=y\r").toLatin1());
    TLookupTable t;
    EXPECT_EQ(t.load(path()), TLookupTable::LoadState::Loaded);
    ASSERT_EQ(t.count(), 4);
    EXPECT_EQ(t.storageNameAt(0), QStringLiteral("0123456789"));
    EXPECT_EQ(t.sealedNameAt(0), sealed);
    EXPECT_EQ(t.storageNameAt(1), QString());
    EXPECT_EQ(t.sealedNameAt(1), QString());
    EXPECT_EQ(t.storageNameAt(2), QString());
    EXPECT_EQ(t.storageNameAt(3), QStringLiteral("5"));
    EXPECT_EQ(t.sealedNameAt(3), QStringLiteral("x=y"));
    EXPECT_EQ(t.storageNameOf(QStringLiteral("Fotos"), key()), QStringLiteral("0123456789"));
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
    t.append(QStringLiteral("0000000001"), QStringLiteral("AAA="));
    t.append(QStringLiteral("0000000002"), QStringLiteral("BBB="));
    t.append(QStringLiteral("0000000003"), QStringLiteral("CCC="));
    t.renameStorage(QStringLiteral("0000000002"), QStringLiteral("NEW="));
    t.removeStorage(QStringLiteral("0000000001"));
    t.save(path());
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

TEST_F(LookupTable, UnreadableTableIsEmptyAndIsNeverOverwritten) {
    struct Case {
        const char* what;
        bool needsNonRoot;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"link to a place that cannot be reached", false,
         [](const QString& p) { QFile::link(p + QStringLiteral(".offline/lookup"), p); }},
        {"file without read permission", true,
         [](const QString& p) {
             writeFile(p, "1=x\r\n");
             QFile::setPermissions(p, QFileDevice::WriteOwner);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && geteuid() == 0)
            continue; // permissions do not stop root
        QFile::remove(path());
        c.make(path());
        TLookupTable t;
        EXPECT_EQ(t.load(path()), TLookupTable::LoadState::Unreadable);
        EXPECT_TRUE(t.isEmpty());
        t.append(QStringLiteral("1234567890"), seal(QStringLiteral("x")));
        try {
            t.save(path());
            ADD_FAILURE() << "saved over an unreadable table";
        } catch (const EAppError& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("konnte nicht gelesen werden")));
        }
        EXPECT_TRUE(QFileInfo(path()).isSymLink() || QFileInfo(path()).size() == 5);
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

TEST_F(LookupTable, FailedSaveKeepsTheOldFile) {
    writeFile(path(), "1=a\r\n");
    TLookupTable t;
    t.load(path());
    t.append(QStringLiteral("2"), QStringLiteral("b"));
    // The folder is gone: nothing can be written there.
    TLookupTable other;
    EXPECT_THROW(other.save(dir.filePath(QStringLiteral("gone/lookup"))), EAppError);
    t.save(path());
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
    writeFile(path(), "1=a\r\n");
    TLookupTable t;
    t.load(path());
    EXPECT_EQ(t.storageNameForSealed(QStringLiteral("a")), QStringLiteral("1"));

    writeFile(path(), "2=bb\r\n3=c\r\n"); // another writer
    t.load(path());
    EXPECT_EQ(t.lines(), (QStringList{QStringLiteral("2=bb"), QStringLiteral("3=c")}));

    t.append(QStringLiteral("4"), QStringLiteral("d")); // not saved
    t.load(path());
    EXPECT_EQ(t.count(), 2);

    t.removeStorage(QStringLiteral("2"));
    t.load(path());
    EXPECT_EQ(t.storageNameAt(0), QStringLiteral("2"));

    t.clear();
    t.load(path());
    EXPECT_EQ(t.count(), 2);

    QFile::remove(path());
    t.load(path());
    EXPECT_TRUE(t.isEmpty());
}
