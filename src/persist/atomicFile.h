// Files that replace others only when they are complete: written beside
// the target and renamed over it by commit(); until then the old file is
// untouched.
#pragma once

#include "platform/rawFile.h"

#include <QString>

#include <memory>

// The output of a file that is written once from start to end. A file that
// replaces an existing one is written beside it and renamed over it by
// commit(). A file of a new name is written in place. Without commit the
// partial file is removed either way.
// Raises EAppError ("Datei "%s" kann nicht erstellt werden. %s") when the
// file cannot be created or the rename fails.
class TAtomicOutput {
public:
    TAtomicOutput(const QString& target, platform::TRawFile::Permissions permissions);
    ~TAtomicOutput();
    TAtomicOutput(const TAtomicOutput&) = delete;
    TAtomicOutput& operator=(const TAtomicOutput&) = delete;

    platform::TRawFile& file() { return *FFile; }
    // A replacement is flushed before the rename, so that a crash cannot
    // leave a renamed but empty file where the old one was.
    void commit();

private:
    QString FTarget;
    bool FReplacing = false;
    QString FWritten;
    std::unique_ptr<platform::TRawFile> FFile;
};
