// Private folders for the intermediate files of one archive export or
// import, and the removal of those that a run ended without removing (a
// crash, a kill).
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace platform {
class TRawFile;
}

// A folder "archiv-XXXXXX" (random letters) inside a parent folder, readable
// by the owner only, holding the lock file "in-use" for as long as the object
// lives; removed with everything in it when the object goes.
class TScratchFolder {
public:
    // Creates the folder, and the parent when missing. Raises "Datei "%s"
    // kann nicht erstellt werden. %s" when it cannot.
    explicit TScratchFolder(const QString& parent);
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    // The folder's path, ending in "/".
    const QString& path() const { return FPath; }

    // Removes the scratch folders directly inside parent whose lock file
    // exists and is held by no one: those of runs that have ended. Folders
    // of runs still going (in this or another process) stay, and so does a
    // link of such a name; failures are passed over.
    static void removeAbandoned(const QString& parent);
    // The scratch folders directly inside parent that removeAbandoned would
    // remove (paths ending in "/"), found without changing anything.
    static QStringList abandoned(const QString& parent);

private:
    QString FPath;
    std::unique_ptr<platform::TRawFile> FLock;
};
