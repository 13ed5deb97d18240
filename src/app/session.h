// The session behind the main window and the command line: start-up (vault
// location, accepted passwords, settings, the command-line queue), the login
// check, accepted passwords, the settings and their file, and clean-up at
// exit. Its operations take their input as parameters and report through
// their results or EAppError; only the login check shows its refusals to the
// user, through TUserInterface.
#pragma once

#include "persist/settingsRecord.h"
#include "persist/stringList.h"
#include "vault/vault.h"

#include <QString>
#include <QStringList>

#include <utility>

class TUserInterface;

class TSession {
public:
    explicit TSession(TUserInterface* ui);
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    static constexpr int kDefaultAutoLockMinutes = 10;

    // The four settings that are switched on and off.
    enum class Option {
        FixedPasswords, // "fixedpasswords": only accepted passwords log in
        FileDelete,     // "filedelete": an import offers to delete its sources
        UseTempFolder,  // "usetemp": working copies in the per-user folder
        UseThisPath,    // "busethispath": the vault lies below "usethispath"
    };
    // What the settings page shows.
    struct Settings {
        bool fixedPasswords = false;
        bool fileDelete = false;
        // The stored "usetemp"; the running session keeps the value it started
        // with (workCopiesInPerUserFolder).
        bool useTempFolder = false;
        bool useThisPath = false;
        // The vault's place as the page shows it: the vault root after
        // start-up, the folder chosen by setVaultParent after that.
        QString vaultPathText;
        // "autolock": minutes without input after which the window logs out
        // (0: never); a record without it reads as the default.
        int autoLockMinutes = kDefaultAutoLockMinutes;
    };

    // Start-up in its fixed order: working folder, vault root (program folder,
    // "path.txt" in the working directory), "matching", the vault root with
    // "temp" and "import", the command-line queue, "setting", the options
    // (each one found true is set again with setOption, which writes "setting"
    // again; a failure to write is ignored here), "usethispath", "-config".
    // arguments[0] is the program itself.
    void start(const QString& programFolder, const QStringList& arguments);
    // Opens the vault root named directly (the command line's --vault): the
    // folder with "temp" and "import" is created when missing; "matching" and
    // "setting" are read from it and the settings taken over without writing
    // anything back.
    void openVaultRoot(const QString& vaultRoot);
    // Clean-up at exit (and at the window's start, for a run that crashed):
    // the run's working copies, the folders of opens and drags that no
    // running process holds and that hold no edit to recover (in both
    // working folders), then the import folder, then the abandoned scratch
    // folders of archive runs (removeAbandonedScratchFolders), then the lock
    // files that killed runs of this user left (ops/lockFile.h).
    void cleanUpAtExit();
    // Removes the scratch folders of archive imports and exports that ended
    // without removing theirs (killed, crashed): in the vault's "import" and
    // "temp" folders, and in the per-user working folder when it passes the
    // check of a private folder. Folders of runs still going stay, links are
    // not followed (ops/scratchFolder.h). Never raises.
    void removeAbandonedScratchFolders();

    enum class LoginResult { TooShort, NotAccepted, LoggedIn };
    // Sets the session password to the trimmed text and checks it; the messages
    // "Kennwort zu kurz!" and "Kennwort wird nicht akzeptiert!" go to the user.
    // With fixed passwords on, a line of "matching" must accept the password
    // (passwordCheck.h). After a successful login, old lines of "matching"
    // that hold this password's key are replaced by salted lines, in memory
    // and in the file they were read from; a file that cannot be written is
    // left as it was, without a message.
    LoginResult login(const QString& typed);

    enum class AddPasswordResult { TooShort, Added };
    // Accepts the trimmed password from now on: a salted line for it is
    // appended and "matching" rewritten with every accepted password's line.
    // TooShort (nothing changed) below 4 characters. Raises EAppError when
    // "matching" cannot be written (the password then stays accepted for
    // this run) or when no random salt can be had (nothing changed).
    AddPasswordResult addAcceptedPassword(const QString& password);

    // Stores the option's new value in the record and writes "setting".
    // Raises EAppError when "setting" cannot be written; the value then stays
    // in settings() and the record for this run. UseTempFolder does not move
    // the running session's working folder.
    void setOption(Option option, bool value);
    // Stores the idle time before the window logs out by itself (minutes,
    // 0 for never) as the whole number "autolock" in the record, after the
    // attributes there, and writes "setting". Raises EAppError as setOption
    // does.
    void setAutoLockMinutes(int minutes);
    // Makes folder the vault's parent: stores it as "usethispath", writes
    // "setting" (to the vault root in use until now) and moves the vault root
    // to folder/[hortbox]/ at once; nothing is created or reloaded there. An
    // empty folder changes nothing. Raises EAppError, changing nothing, when
    // the folder's path cannot be stored in the settings record unchanged
    // (characters outside the record's code page, the record's tag markers);
    // raises EAppError when "setting" cannot be written.
    void setVaultParent(const QString& folder);

    const Settings& settings() const { return FSettings; }
    // The settings record as read from "setting" and changed since.
    const TDataParser& settingsRecord() const { return FRecord; }
    // The lines of "matching" and those added in this run, in order (old
    // lines already replaced by their salted form included).
    const TStringList& acceptedPasswordHashes() const { return FAcceptedPasswords; }
    // The per-user working folder (ends with "/").
    const QString& perUserWorkFolder() const { return FPerUserWorkFolder; }
    // "usetemp" as it was at start: working copies of this run go to the
    // per-user folder, otherwise to the vault's "temp" folder.
    bool workCopiesInPerUserFolder() const { return FWorkCopiesInPerUserFolder; }
    // True when an argument asked for the settings group ("-config").
    bool settingsGroupVisible() const { return FSettingsGroupVisible; }

    TUserInterface* ui() const { return FUi; }

    // The session's vault: its root is set by start, openVaultRoot and
    // setVaultParent; the password by login.
    TVault& vault() { return FVault; }
    const TVault& vault() const { return FVault; }
    // The existing files named on the command line at start, waiting for
    // the first login; takeQueuedFiles hands them over once.
    const QStringList& queuedFiles() const { return FQueuedFiles; }
    QStringList takeQueuedFiles() { return std::exchange(FQueuedFiles, {}); }
    // Where working copies of this run go: the per-user folder or the
    // vault's "temp" folder (ends with "/").
    QString workFolder() const;
    // Files a second start handed over, queued behind those of the command line.
    void queueFiles(const QStringList& paths) { FQueuedFiles += paths; }

private:
    void loadMatching();
    void saveMatching();
    void replacePlainHashes(const QString& password);
    void createVaultFolders();
    void loadSettings();
    void saveSettings();

    TUserInterface* FUi;
    TVault FVault;
    QStringList FQueuedFiles;
    Settings FSettings;
    TDataParser FRecord;
    TStringList FAcceptedPasswords;
    QString FMatchingRead; // the "matching" the lines were read from
    QString FPerUserWorkFolder;
    bool FWorkCopiesInPerUserFolder = false;
    bool FSettingsGroupVisible = false;
};

// The vault root named by "path.txt" in the working directory: its trimmed
// text is the vault's parent folder when that folder exists; otherwise
// defaultRoot. An empty text names the file system's root.
QString vaultRootFromPathFile(const QString& defaultRoot);

// The folder that holds the default vault "[hortbox]": the program's own
// folder when it is the user's (not a system folder, isSystemFolder) and a
// vault lies there already or the folder can be written; otherwise the
// user's data folder ($XDG_DATA_HOME/tresorix/), as for an installed
// program, whatever its rights. Ends with "/".
QString defaultVaultParent(const QString& programFolder);

// Removes leading and trailing characters up to and including the space.
QString trimText(const QString& text);
