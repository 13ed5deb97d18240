// A read-only health check of a whole vault under one password.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct TVerifyReport {
    QStringList problems; // one line each, display paths where there are any
    int folders = 0;      // vault folders looked at, the root included
    int files = 0;        // stored files whose names unseal under the key
    int foreignNames = 0; // lines whose names belong to other passwords
};

// Walks the vault below root (ending in "/") and reports, reading only:
// table lines without a file or folder, stored files and folders without a
// line, lines that do not parse or whose storage name is not ten digits,
// storage names listed twice, vault files whose framing is broken or (for
// names of this key) whose chunks do not unpad, lock files and leftover
// temporary files, the conflict copies that sync programs make of tables and
// vault files ("lookup (1)", "<storage>.sync-conflict-…", "… (conflicted
// copy …)"), an unfinished password change (its journal, "*.passwd~" files)
// with the advice to repeat it, and scratch folders of archive runs that were
// killed (and loose files in "import"). Names sealed under another key are
// counted, not reported.
// Vault files are checked from their chunk lengths and last blocks, side by
// side on a few threads, and reported after the tables' problems; with
// decryptWhole (the caller's full decryption of one vault file, raising
// EAppError when it fails) every file of this key is decrypted as well.
TVerifyReport verifyVault(const QString& root, const QByteArray& key,
                          const std::function<void(const QString& vaultPath)>& decryptWhole = {});
