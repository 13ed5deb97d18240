// Opening a stored file: its lock file, a plain working copy, a program on
// that copy, and the write-back of the copy when the program changed it.
#pragma once

#include "platform/launcher.h"
#include "platform/privateFolder.h"

#include <QString>

#include <functional>
#include <memory>

class TVault;
class TUserInterface;

// Starts a program on a working copy; nullptr when there is nothing to wait
// for. Raises EAppError with the platform's text when it cannot start one.
using TProgramStarter = std::function<std::unique_ptr<platform::TStartedProgram>(const QString&)>;

enum class OpenOutcome {
    Vanished,     // no vault file under that name (any more): nothing done
    Locked,       // someone holds the lock: "Datei bereits geöffnet von: …" shown
    LaunchFailed, // no program could be started: its text shown, lock released
    Unchanged,    // the program ended without changing the working copy
    WrittenBack,  // the changed working copy replaced the stored file
};

// Opens the stored file displayName of the vault's current folder: takes
// its lock file, decrypts it into the checked working folder under
// displayName (owner only, created without following links),
// starts a program on that copy with startProgram and waits for it in steps
// of 500 ms, letting the window process its events between steps (other
// commands, further opens included, may run meanwhile). When the copy's
// modification time or size changed, it is imported quietly over the stored
// file in the folder it was opened from, wherever the window is by then.
// The lock file is removed at the end and after every failure once it was
// taken. Raises EAppError for a failed decryption or write-back (the lock
// is released first).
OpenOutcome openStoredFile(TVault& vault, TUserInterface& ui, const QString& displayName,
                           platform::TPrivateFolder& workFolder,
                           const TProgramStarter& startProgram);
