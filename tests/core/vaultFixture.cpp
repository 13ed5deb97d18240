/*
 * Builds test vaults and reads them back. makeVault creates a "[hortbox]/" folder and points a
 * TVault at it under a password. storeFile puts content in through a TImportRun over a plain file
 * that it writes first. storedContent reads a file back by display path through a second vault of
 * its own. VaultFixture ties these to its temporary directory, so SetUp must run before store,
 * stored or enter.
 */
#include "vaultFixture.h"

#include "ops/importRun.h"
#include "testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

void makeVault(TVault& vault, const QString& folder, const QString& password) {
    vault.setRoot(QDir(folder).filePath(QStringLiteral("[hortbox]/")));
    QDir().mkpath(vault.root());
    vault.setPassword(password);
}

QString storeFile(TVault& vault, TUserInterface& ui, const QString& scratch,
                  const QString& displayName, const QByteArray& content) {
    const QString plain = QDir(scratch).filePath(displayName);
    QDir().mkpath(QFileInfo(plain).absolutePath());
    writeFile(plain, content);
    {
        // The run lives in its own scope so that it has ended before the plain file is removed and
        // the new storage name is looked up.
        TImportRun run(vault, ui, false);
        run.importFiles({plain}, true);
    }
    QFile::remove(plain);
    // The storage name comes from the vault's current table, so the returned path lies under
    // whatever folder the vault stands in at the time.
    return vault.currentFolderPath() + vault.fileStorageNameOf(displayName);
}

QByteArray storedContent(const QString& mainFolder, const QString& password,
                         const QString& displayPath, const QString& scratch) {
    TVault v;
    v.setRoot(mainFolder);
    v.setPassword(password);
    v.loadLookup();
    QStringList parts = displayPath.split(QLatin1Char('/'));
    const QString name = parts.takeLast();
    for (const QString& part : parts) {
        const QString folder = v.folderStorageNameOf(part);
        // An empty storage name means this level lists no folder of that name, so the walk stops
        // with the marker instead of entering anything.
        if (folder.isEmpty())
            return "<missing>";
        v.enterFolder(folder);
        v.loadLookup();
    }
    // The first line of that name that is a stored file (a folder may share it).
    const QString storage = v.fileStorageNameOf(name);
    if (storage.isEmpty())
        return "<missing>";
    const QString out = QDir(scratch).filePath(QStringLiteral("out.bin"));
    v.exportVaultFile(v.currentFolderPath() + storage, out);
    return readFile(out);
}

} // namespace testsupport

void VaultFixture::SetUp() {
    ASSERT_TRUE(root.isValid());
    testsupport::makeVault(vault, root.path(), kPassword);
}

QString VaultFixture::store(const QString& displayName, const QByteArray& content) {
    return testsupport::storeFile(vault, ui, root.filePath(QStringLiteral("plain")), displayName,
                                  content);
}

QByteArray VaultFixture::plainOf(const QString& vaultPath, const QString& password) {
    const QString out = root.filePath(QStringLiteral("check.bin"));
    vault.decryptVaultFileWithPassword(vaultPath, out, QString(), password);
    return testsupport::readFile(out);
}

QByteArray VaultFixture::stored(const QString& displayPath, const QString& password) {
    // An empty password falls back to the fixture vault's own. So stored("a.txt") reads as the
    // owner, while stored("a.txt", "anders") reads under another password.
    return testsupport::storedContent(
        vault.root(), password.isEmpty() ? vault.password() : password, displayPath, root.path());
}

void VaultFixture::enter(const QString& displayName) {
    // The table is loaded right after entering, so storageNameOf and store work against the new
    // folder's lines.
    vault.enterFolder(vault.folderStorageNameOf(displayName));
    vault.loadLookup();
}
