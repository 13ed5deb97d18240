// Everything the main window knows and does apart from its widgets: start-up
// (vault location, accepted passwords, settings, the command-line queue),
// login and logout rules, the settings and their file, accepted passwords,
// and clean-up at exit. The window mirrors the check boxes from here and
// asks the user through TUserInterface.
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

    // Start-up in its fixed order: working folder, vault root (program folder,
    // "path.txt" in the working directory), "matching", the vault root with
    // "temp" and "import", the command-line queue, "setting", the check boxes
    // (each found true runs its click handler), "usethispath", "-config".
    // arguments[0] is the program itself.
    void formCreate(const QString& programFolder, const QStringList& arguments);
    // Opens the vault root named directly (the command line's --vault): the
    // folder with "temp" and "import" is created when missing; "matching" and
    // "setting" are read from it and the settings applied without writing
    // anything back.
    void openVaultRoot(const QString& vaultRoot);
    // Clean-up at exit: working copies, then the import folder.
    void formDestroy();

    enum class LoginResult { TooShort, NotAccepted, LoggedIn };
    // Sets the session password to the trimmed text and checks it; the messages
    // "Kennwort zu kurz!" and "Kennwort wird nicht akzeptiert!" go to the user.
    LoginResult login(const QString& typed);

    // "Neues Kennwort hinzufügen": asks for a password and stores its hash in
    // "matching". Raises EAppError when "matching" cannot be written.
    void btnNewPasswordClick();
    // Writes validKeys to "matching" (atomically).
    void saveMatching();

    // Settings handlers; `checked` is the box's state after the click. Each
    // stores the value and saves "setting" (EAppError when it cannot).
    void cbUseFixedPasswordsClick(bool checked);
    void cbFileDeleteClick(bool checked);
    void cbUseTempFolderClick(bool checked);
    void cbUseThisPathClick(bool checked);
    // Chooses the vault's parent folder; the vault root moves at once.
    void btnSelectPathClick();

    void loadSettings();
    void saveSettings();

    TVault vault;
    TStringList validKeys; // accepted password hashes
    TStringList fileName2Copy;
    TStringList EncFileName2Copy;
    TDataParser parser;
    QString FTempPath;
    bool bUseTempFolder = false;

    // The settings page's state.
    bool cbUseFixedPasswords = false;
    bool cbFileDelete = false;
    bool cbUseTempFolder = false;
    bool cbUseThisPath = false;
    QString edtUseThisPath;
    bool settingsGroupVisible = false;
    bool btnNewPasswordEnabled() const { return cbUseFixedPasswords; }
    bool btnSelectPathEnabled() const { return cbUseThisPath; }

    TUserInterface* ui() const { return FUi; }

    // The existing files named on the command line at start, waiting for
    // the first login; takeQueuedFiles hands them over once.
    const QStringList& queuedFiles() const { return FQueuedFiles; }
    QStringList takeQueuedFiles() { return std::exchange(FQueuedFiles, {}); }

private:
    void loadMatching();
    void createVaultFolders();
    // Runs a settings handler during start-up, where a settings file that
    // cannot be written must not stop the program from starting.
    template <class F> void duringStartup(F&& handler);

    TUserInterface* FUi;
    QStringList FQueuedFiles;
};

// The vault root named by "path.txt" in the working directory: its trimmed
// text is the vault's parent folder when that folder exists; otherwise
// defaultRoot. An empty text names the file system's root.
QString vaultRootFromPathFile(const QString& defaultRoot);

// Removes leading and trailing characters up to and including the space.
QString trimText(const QString& text);
