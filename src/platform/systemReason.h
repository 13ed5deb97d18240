// The reason shown after a failed file operation, always in German: a text
// of its own for the failures a user meets (no rights, missing, disk full,
// quota used up, file too large, not a regular file...), "Systemfehler N."
// for the rest. The system's own texts are never shown: they follow the
// system's language, not the program's.
#pragma once

#include <QString>

namespace platform {

// error: errno on POSIX, GetLastError() on Windows.
QString systemReason(long error);
// systemReason of the failure the last system call reported, for callers of
// Qt's file classes (whose own error texts are the system's, in English).
// Call it right after the failure, before anything else can change it.
QString lastSystemReason();

inline QString diskFullReason() {
    return QStringLiteral("Nicht genügend Speicherplatz auf dem Datenträger.");
}
inline QString quotaReason() {
    return QStringLiteral("Das Speicherkontingent auf dem Datenträger ist ausgeschöpft.");
}
inline QString fileTooLargeReason() {
    return QStringLiteral("Die Datei überschreitet die zulässige Dateigröße.");
}
inline QString notRegularFileReason() {
    return QStringLiteral("Das ist keine gewöhnliche Datei (sondern ein Ordner, eine Pipe oder "
                          "ein Gerät).");
}
inline QString linkRefusedReason() {
    return QStringLiteral("Das ist eine Verknüpfung; ihr wird hier nicht gefolgt.");
}

} // namespace platform
