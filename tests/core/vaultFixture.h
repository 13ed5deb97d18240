// A vault in a temporary folder for the core tests: made under its password,
// files stored into it as a quiet import stores them, and read back by vault
// path or by display path.
#pragma once

#include "scriptedUi.h"
#include "vault/vault.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testsupport {

// Makes vault the vault "[hortbox]/" in folder (created) under password.
void makeVault(TVault& vault, const QString& folder, const QString& password);

// Stores content as displayName into the vault's current folder through a
// quiet import of a plain file written in scratch (removed again); the
// stored file's vault path.
QString storeFile(TVault& vault, TUserInterface& ui, const QString& scratch,
                  const QString& displayName, const QByteArray& content);

// The plain content of the stored file at displayPath ("Ordner/a.txt")
// below the root of the vault at mainFolder under password, read through a
// vault of its own (into scratch); "<missing>" when there is no such file
// (a folder of that name does not count).
QByteArray storedContent(const QString& mainFolder, const QString& password,
                         const QString& displayPath, const QString& scratch);

} // namespace testsupport

// A fixture with a new vault under the password "geheim", at its root.
class VaultFixture : public ::testing::Test {
protected:
    static inline const QString kPassword = QStringLiteral("geheim");

    void SetUp() override;
    // Stores content as displayName in the current folder; its vault path.
    QString store(const QString& displayName, const QByteArray& content);
    // The plain content of the vault file at vaultPath under password.
    QByteArray plainOf(const QString& vaultPath, const QString& password = kPassword);
    // The plain content of the stored file at displayPath below the root,
    // under password ("" for the vault's own); "<missing>" when there is none.
    QByteArray stored(const QString& displayPath, const QString& password = {});
    // One level down into the folder displayName, its table loaded.
    void enter(const QString& displayName);

    QTemporaryDir root;
    TScriptedUserInterface ui;
    TVault vault{&ui};
};
