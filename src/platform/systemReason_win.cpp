/*
 * Maps a Windows error code to the same German sentences the POSIX version uses, grouping several
 * Windows codes under one text where they mean the same failure to the user. Codes not listed get
 * the numbered fallback text. lastSystemReason reads GetLastError when it is called, so it must
 * run before any other API call can overwrite the code.
 */
#include "platform/systemReason.h"

#include <windows.h>

namespace platform {

QString systemReason(long error) {
    // The long is cast back to DWORD so that it compares equal to the unsigned constants in the
    // case labels.
    switch (DWORD(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return diskFullReason();
    case ERROR_DISK_QUOTA_EXCEEDED:
        return quotaReason();
    case ERROR_FILE_TOO_LARGE:
        return fileTooLargeReason();
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_STOPPED_ON_SYMLINK:
        return linkRefusedReason();
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return QStringLiteral("Zugriff verweigert.");
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("Die Datei oder der Ordner ist nicht vorhanden.");
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return QStringLiteral("Die Datei oder der Ordner ist bereits vorhanden.");
    case ERROR_DIRECTORY:
        return QStringLiteral("Ein Teil des Pfades ist kein Ordner.");
    case ERROR_DIR_NOT_EMPTY:
        return QStringLiteral("Der Ordner ist nicht leer.");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("Der Datenträger ist schreibgeschützt.");
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return QStringLiteral("Die Datei oder das Gerät wird gerade benutzt.");
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("Die Datei ist vorübergehend gesperrt.");
    case ERROR_FILENAME_EXCED_RANGE:
    // ERROR_BUFFER_OVERFLOW is grouped with over-long names, so a name that did not fit a buffer
    // reads as too long.
    case ERROR_BUFFER_OVERFLOW:
        return QStringLiteral("Der Name ist zu lang.");
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
        return QStringLiteral("Der Name oder die Angabe ist ungültig.");
    case ERROR_TOO_MANY_OPEN_FILES:
        return QStringLiteral("Es sind zu viele Dateien geöffnet.");
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return QStringLiteral("Nicht genügend Arbeitsspeicher.");
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
        return QStringLiteral("Ein Lese- oder Schreibfehler des Datenträgers.");
    case ERROR_NOT_SAME_DEVICE:
        return QStringLiteral("Quelle und Ziel liegen auf verschiedenen Datenträgern.");
    case ERROR_BAD_EXE_FORMAT:
        return QStringLiteral("Die Datei ist kein ausführbares Programm.");
    // ERROR_OPERATION_ABORTED, an operation cancelled before it completed, gets the same
    // interrupted text that EINTR gets on POSIX.
    case ERROR_OPERATION_ABORTED:
        return QStringLiteral("Der Vorgang wurde unterbrochen.");
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
        return QStringLiteral("Das Gerät ist nicht vorhanden.");
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
        return QStringLiteral("Die Datei auf dem Netzlaufwerk ist nicht mehr gültig.");
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return QStringLiteral("Der Vorgang wird hier nicht unterstützt.");
    case ERROR_TIMEOUT:
    // WAIT_TIMEOUT, the result of a wait that ran out, shares its text with ERROR_TIMEOUT.
    case WAIT_TIMEOUT:
        return QStringLiteral("Zeitüberschreitung.");
    default:
        // The system's own text is in the system's language, not the program's.
        return QStringLiteral("Systemfehler %1.").arg(error);
    }
}

QString lastSystemReason() {
    return systemReason(long(GetLastError()));
}

} // namespace platform
