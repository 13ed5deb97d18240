// The stored files a window or a command has open: each decrypted into a
// private folder of its own, handed to a program, and every save of that
// program written back while the open lasts. The window and `tresorix-cli
// edit` both work through TOpenFiles; they only decide when to check
// (poll) and how to let the user end an open.
//
// An open lasts until its program ends. A program that ends within three
// seconds of its start has handed the file on (to a window of its own that
// runs already, or through a wrapper script); such an open lasts until
// end() is called for it. A program the desktop started over D-Bus gives no
// process to wait for and counts as handed on at once.
//
// Every save is written back once the working copy has settled: when its
// stamp (file, size, modification time) has stayed the same for a second
// and differs from the stamp it had when last in step with its stored file.
// Programs that save by writing a new file and renaming it over the copy
// are seen the same way. Write-backs go into the folder of origin, under the
// storage name and the password the file was opened with (writeBack.h).
//
// A write-back that fails keeps the edit in the working copy and says where
// (keptCopyMessage), once per failing save; the open goes on and tries again
// at the next save and at its end. An open that ends with its last save not
// written back leaves its folder for recovery (recoverCopies.h); every other
// end removes the folder with the working copy.
#pragma once

#include "ops/editFolder.h"
#include "platform/launcher.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QFileSystemWatcher;
class TVault;
class TUserInterface;

// Starts a program on a working copy; nullptr when there is nothing to wait
// for. Raises EAppError with the platform's text when it cannot start one.
using TProgramStarter = std::function<std::unique_ptr<platform::TStartedProgram>(const QString&)>;
// Milliseconds on a clock that never goes back.
using TClock = std::function<qint64()>;

enum class OpenOutcome {
    Vanished,     // no vault file under that name (any more): nothing done
    Locked,       // someone holds the lock: "Datei bereits geöffnet von: …" shown
    LaunchFailed, // no program could be started: its text shown, lock released
    Started,      // the program runs on the working copy
};

enum class EndOutcome {
    Unchanged,   // nothing was saved
    WrittenBack, // every save is in the vault
    Kept,        // the last save could not be written back: its copy stays (message shown)
};

class TOpenFiles {
public:
    // Handed-on and settle times; the clock is steady time unless given.
    static constexpr qint64 kHandedOnMs = 3000;
    static constexpr qint64 kSettleMs = 1000;

    TOpenFiles(TUserInterface& ui, TProgramStarter startProgram, TClock clock = {});
    // Open files still open are ended as end() does.
    ~TOpenFiles();
    TOpenFiles(const TOpenFiles&) = delete;
    TOpenFiles& operator=(const TOpenFiles&) = delete;

    // Opens the stored file displayName of the vault's current folder: takes
    // its lock file, decrypts it into a new edit folder inside workFolder,
    // writes the origin record and starts the program. The lock file and the
    // folder go again after every failure; EAppError is raised for a failed
    // decryption. The open keeps the vault's password of this moment.
    OpenOutcome open(TVault& vault, const QString& displayName,
                     platform::TPrivateFolder& workFolder);

    // Checks every open: a program that ended, saves that have settled.
    // An open whose program ended after the handed-on time ends as end()
    // does. Does nothing when called again from inside itself (the window
    // processes its events while a file is written).
    void poll();
    // Writes back the latest save of every open now, settled or not.
    void writeBackAll();
    // Ends the open with this id: its latest save written back, then its
    // folder removed (or kept, see EndOutcome) and its lock file released.
    // An id that is not open (any more) gives Unchanged. Called from inside
    // poll() or another end, the open ends at the next poll() instead.
    EndOutcome end(int id);
    void endAll();

    struct TOpenFile {
        int id = 0;
        QString displayName;
        QString displayPath; // from the vault root, "/" between names
        QString copyPath;
        bool handedOn = false; // the program ended at once: the user ends the open
    };
    QList<TOpenFile> openFiles() const;
    int count() const { return int(FOpens.size()); }
    // How the last open that ended on its own or through end() ended.
    EndOutcome lastEnd() const { return FLastEnd; }

    // Called after every change of openFiles() (an open started, handed on
    // or ended).
    std::function<void()> changed;

private:
    struct TOpen;
    void checkOne(TOpen& open, qint64 now);
    // Writes the copy back when it differs from its last stamp in step;
    // false when it could not (message shown once per failing stamp).
    bool writeBackNow(TOpen& open);
    EndOutcome finish(std::size_t index);
    void notify();

    TUserInterface& FUi;
    TProgramStarter FStart;
    TClock FClock;
    std::vector<std::unique_ptr<TOpen>> FOpens;
    std::unique_ptr<QFileSystemWatcher> FWatcher;
    int FNextId = 1;
    bool FBusy = false;
    EndOutcome FLastEnd = EndOutcome::Unchanged;
};
