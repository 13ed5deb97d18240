#include "vault/passwordHints.h"
#include "testSupport.h"
#include "vault/vault.h"
#include "vaultFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kOther = QStringLiteral("anders");

} // namespace

class PasswordHintsTest : public VaultFixture {
protected:
    // Stores displayName under password, the vault's own one again afterwards.
    void storeUnder(const QString& password, const QString& displayName) {
        vault.setPassword(password);
        store(displayName, "Inhalt");
        vault.setPassword(kPassword);
    }
    void writeTable(const QByteArray& content) {
        QFile table(vault.root() + QStringLiteral("lookup"));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write(content);
    }
};

// Only a table whose entries all stay sealed under the session password
// holds names of other passwords only.
TEST_F(PasswordHintsTest, OnlyOtherPasswordsHere) {
    struct Case {
        const char* what;
        QStringList own, other;
        bool expected;
    };
    const Case cases[] = {
        {"empty table", {}, {}, false},
        {"own names", {"a.txt"}, {}, false},
        {"other names", {}, {"b.txt", "c.txt"}, true},
        {"own and other names", {"a.txt"}, {"b.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(vault.root()).removeRecursively();
        QDir().mkpath(vault.root());
        for (const QString& name : c.own)
            storeUnder(kPassword, name);
        for (const QString& name : c.other)
            storeUnder(kOther, name);
        vault.loadLookup();
        EXPECT_EQ(vault.lookup().count(), c.own.size() + c.other.size());
        EXPECT_EQ(onlyOtherPasswordsHere(vault), c.expected);
    }
}

// A line without a sealed name names nothing under any password.
TEST_F(PasswordHintsTest, LineWithoutANameIsNoneOfThisPassword) {
    writeTable("1234567890=\r\n");
    vault.loadLookup();
    ASSERT_EQ(vault.lookup().count(), 1);
    EXPECT_TRUE(onlyOtherPasswordsHere(vault));
}

TEST_F(PasswordHintsTest, VaultHasNoEntries) {
    EXPECT_TRUE(vaultHasNoEntries(vault.root())); // no table yet
    EXPECT_TRUE(vaultHasNoEntries(root.filePath(QStringLiteral("nirgends/[hortbox]/"))));
    writeTable("../../x=abc\r\nkaputt\r\n"); // lines, but no entry
    EXPECT_TRUE(vaultHasNoEntries(vault.root()));
    QFile::remove(vault.root() + QStringLiteral("lookup"));
    storeUnder(kOther, QStringLiteral("b.txt")); // any password's entry counts
    EXPECT_FALSE(vaultHasNoEntries(vault.root()));
}
