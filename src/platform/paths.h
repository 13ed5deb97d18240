// Path helpers every command uses before it touches the disk: whether a
// path names a file or a folder, folder paths built below a base, and the
// sub-folders directly inside a folder. "/" is the path delimiter. None of
// these raises or reports a failure: a path that cannot be examined counts
// as naming nothing.
#pragma once

#include <QString>
#include <QStringList>

// path with a delimiter at its end ("/" added unless it ends in "/" or "\").
QString withDelimiter(const QString& path);
// path without delimiters at its end (a lone "/" stays).
QString withoutDelimiter(const QString& path);

// The path of the per-user working folder, ending in "/": a folder of the
// user's own, never one that every user of the machine shares. POSIX:
// $XDG_RUNTIME_DIR/tresorix/, else $TMPDIR (or /tmp)/tresorix-<user id>/;
// Windows: %TEMP%\tresorix\. Nothing is created or checked here.
QString perUserWorkFolderPath();

// The path of the per-user folder for what must outlive a restart of the
// machine (records of unfinished work that the next run finishes), ending
// in "/": the user's own, never shared. POSIX: $XDG_STATE_HOME/tresorix/,
// else $HOME/.local/state/tresorix/; Windows: %LOCALAPPDATA%\tresorix\.
// Without those the working folder's path. Nothing is created or checked.
QString perUserStateFolderPath();

// True when folder belongs to the system rather than to the user running the
// program: POSIX: its real path lies under /usr or /opt, or the folder is not
// owned by this user (or does not exist); Windows: it lies under the
// program-files or Windows folders. Rights to write there do not matter.
bool isSystemFolder(const QString& folder);

// What a path names.
enum class PathKind { Nothing, File, Folder };

// True when path names an existing entry that is not a folder. Links count
// as what they point to: a link to a folder is no file, a dangling link is
// nothing.
bool isExistingFile(const QString& path);

// base, then each of parts in order, where a "/" follows base and each part
// unless the text already ends with one. With create, every missing folder
// level of the result is created; a failure to create is not reported
// (callers that care look with pathKind afterwards).
QString buildFolderPath(const QString& base, const QStringList& parts, bool create);

// PathKind::Nothing, File (the isExistingFile test) or Folder. The folder
// test is made last and wins.
PathKind pathKind(const QString& path);

// True when anything at all has this name: a file, a folder, a pipe, or a
// link (even one whose target is missing).
bool entryExists(const QString& path);

// 64-bit size from the file's directory entry; 0 for a folder or nothing.
qint64 fileSize(const QString& path);

// Appends to out the full paths (folder, "/" where missing, name) of the
// folders directly inside folder, in the order the file system lists them.
// Hidden and system folders, links to folders and the entries "." and ".."
// are left out; a missing or unreadable folder adds nothing.
void listSubfolders(const QString& folder, QStringList& out);

// Appends to names the names (not paths) of the entries directly inside
// folder that are not folders, hidden and system files included, in the
// order of enumeration. A missing or unreadable folder adds nothing.
void listFolderFiles(const QString& folder, QStringList& names);
// The same for the names that contain part (plain ASCII) only; the others
// are passed over before they are read as text, so that a large folder is
// looked through quickly.
void listFolderFilesContaining(const QString& folder, QLatin1StringView part, QStringList& names);

// In one reading of folder: the names of its entries that are not folders
// (as listFolderFiles gives them) appended to files, and the names of its
// folders and links to folders whose names do not start with "." appended
// to folders. A missing or unreadable folder adds nothing.
void listFilesAndFolders(const QString& folder, QStringList& files, QStringList& folders);

// The names of all entries directly inside folder: files, folders, links
// and anything else, hidden ones included, without "." and "..", in one
// reading of the folder. A missing or unreadable folder gives none.
QStringList listEntryNames(const QString& folder);

// The entries directly inside folder whose names the file system holds in a
// form that does not read back as text (on POSIX: bytes that are not valid
// UTF-8), shown with replacement characters. Folder listings leave them
// out; callers that must not skip anything silently name them.
QStringList listUndecodableNames(const QString& folder);
