// The walk through a vault folder tree: which children it visits, in which
// order, where it descends, and that the vault's own position stays.
#include "crypto/securityUnit.h"
#include "testSupport.h"
#include "vault/folderChildren.h"
#include "vault/vault.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// A vault root with, in table order: file "b", folder "sub" (file "c",
// folder "tief" with file "d"), a line without anything on disk, a line
// under another password, a second line of b's storage name, file "a",
// a link to b, folder "leer".
class FolderTreeWalk : public ::testing::Test {
protected:
    void SetUp() override {
        vault.setRoot(dir.path() + QLatin1Char('/'));
        vault.setPassword(QStringLiteral("lesen"));
        vault.loadLookup();
        const QString b = storeFile(QStringLiteral("b"));
        vault.createFolder(QStringLiteral("sub"));
        vault.enterFolder(vault.folderStorageNameOf(QStringLiteral("sub")));
        vault.loadLookup();
        storeFile(QStringLiteral("c"));
        vault.createFolder(QStringLiteral("tief"));
        vault.enterFolder(vault.folderStorageNameOf(QStringLiteral("tief")));
        vault.loadLookup();
        storeFile(QStringLiteral("d"));
        vault.moveTo({});
        vault.addEntry(vault.sealName(QStringLiteral("weg")));
        vault.addEntry(sealText(QStringLiteral("fremd"), deriveKey(QStringLiteral("anders"))));
        {
            // A second line of b's storage name.
            const auto change = vault.beginTableChange();
            vault.lookupForChange().append(b, vault.sealName(QStringLiteral("b2")));
            change->write(vault.lookupForChange());
        }
        storeFile(QStringLiteral("a"));
        QFile::link(vault.currentFolderPath() + b,
                    vault.currentFolderPath() +
                        vault.addEntry(vault.sealName(QStringLiteral("verweis"))));
        vault.createFolder(QStringLiteral("leer"));
        vault.moveTo({});
    }

    QString storeFile(const QString& name) {
        const QString storage = vault.addEntry(vault.sealName(name));
        writeFile(vault.currentFolderPath() + storage, "x");
        return storage;
    }

    // "path/name" of every visit, descending where descend says so.
    QStringList visits(const std::function<bool(const TWalkStep&)>& descend,
                       const TChildOrder& order = {}) {
        QStringList seen;
        walkVaultTree(
            vault.root(), vault.sessionKey(),
            [&](const TWalkStep& step) {
                seen << (step.displayPath + QStringList{step.child.displayName})
                            .join(QLatin1Char('/'));
                EXPECT_TRUE(QFile::exists(step.folderPath + step.child.storage));
                // The storage names lead from the start to the child's folder.
                QString folder = vault.root();
                for (const QString& storage : step.storagePath)
                    folder += storage + QLatin1Char('/');
                EXPECT_EQ(step.folderPath, folder);
                EXPECT_EQ(step.storagePath.size(), step.displayPath.size());
                return descend(step);
            },
            order);
        return seen;
    }

    QTemporaryDir dir;
    TVault vault;
};

TEST_F(FolderTreeWalk, VisitsOwnFirstLinesAndDescendsAtOnceWhereAsked) {
    EXPECT_EQ(visits([](const TWalkStep&) { return true; }),
              (QStringList{"b", "sub", "sub/c", "sub/tief", "sub/tief/d", "a", "leer"}));
    EXPECT_EQ(visits([](const TWalkStep& s) { return s.child.displayName != "tief"; }),
              (QStringList{"b", "sub", "sub/c", "sub/tief", "a", "leer"}));
    EXPECT_EQ(visits([](const TWalkStep&) { return false; }),
              (QStringList{"b", "sub", "a", "leer"}));
    EXPECT_TRUE(vault.atRoot());
}

TEST_F(FolderTreeWalk, FilesBeforeFoldersKeepsTableOrderInEachGroup) {
    EXPECT_EQ(visits([](const TWalkStep&) { return true; }, filesBeforeFolders),
              (QStringList{"b", "a", "sub", "sub/c", "sub/tief", "sub/tief/d", "leer"}));
}

TEST_F(FolderTreeWalk, IteratorMarksRepeatedStorageNames) {
    TLookupTable table;
    table.load(vault.root() + QStringLiteral("lookup"));
    TFolderChildren children(table, vault.root(), vault.sessionKey());
    QStringList repeated;
    for (TFolderChild child; children.next(&child);)
        if (child.repeated)
            repeated << child.displayName;
    EXPECT_EQ(repeated, QStringList{"b2"});
}

} // namespace
