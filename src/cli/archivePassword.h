// The archive password of archive-export and archive-import.
#pragma once

#include "cli/command.h"

#include <QString>

#include <optional>

namespace cli {

// The option --archive-password-file, as the archive commands describe it.
inline constexpr const char* kArchivePasswordFile = "archive-password-file";
inline constexpr TOptionSpec kArchivePasswordFileOption{
    kArchivePasswordFile, nullptr, "FILE", "Archivpasswort aus der ersten Zeile von FILE"};

// The archive password from TRESORIX_ARCHIVE_PASSWORD (when set, also when
// empty), else the first line of passwordFile (when given; UTF-8 or
// Windows-1252), else asked on the terminal without echo. Taken as it is,
// not trimmed: the empty text is a valid archive password. Prints the
// reason and returns nothing when none can be had: the environment's value
// is not UTF-8, the file cannot be read, there is no terminal.
std::optional<QString> archivePassword(const QString& passwordFile);

} // namespace cli
