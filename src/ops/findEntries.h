// Searching the vault by display name: every stored file and folder below a
// vault folder whose name matches a pattern, with where it lies.
#pragma once

#include "vault/vault.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

// A shell-style pattern over one display name, letter case ignored: "*" any
// run of characters, "?" one character, "[...]" one character of a set
// ("[!...]" or "[^...]" one not in it; "a-z" a range; a "]" first in the set
// is itself), "\" takes the next character as it is. Every other character
// stands for itself; a "[" without its "]" too. The whole name must match.
class TNamePattern {
public:
    explicit TNamePattern(const QString& pattern);
    // False for a set that cannot be (a range from a later character to an
    // earlier one): such a pattern matches nothing.
    bool isValid() const;
    bool matches(const QString& name) const;

private:
    QRegularExpression FExpression;
};

// One hit: its display path from the vault root (components), its kind,
// and where it is stored: the position of the folder that holds it and its
// storage name there (what the window goes to in order to show it).
struct TFoundEntry {
    QStringList displayPath;
    bool isFolder = false;
    TFolderPosition folder;
    QString storageName;
};

// Every file and folder in the whole tree below the vault folder at below
// (not that folder itself) whose display name under the vault's password
// matches pattern. The walk reads the tables itself: vault's position and
// table stay as they are. Only entries whose names unseal are seen, and a
// storage name (ten digits) counts only as what it is on disk without
// following a link: a folder is searched, a regular file is a file,
// anything else is passed over; a storage name listed twice in a table
// counts once. Order: in each folder its sub-folders, then its files, each
// group in the Details view's name order, and every folder's hit followed
// by the hits below it (as "ls -R" lists). A table that cannot be read
// gives no hits; nothing is raised.
std::vector<TFoundEntry> findEntries(const TVault& vault, const TFolderPosition& below,
                                     const TNamePattern& pattern);
