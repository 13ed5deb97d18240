/*
 * Maps an errno value to a fixed German sentence. The shared helpers from systemReason.h cover
 * disk full, quota, file size and links, inline texts cover the other common codes, and a numbered
 * text covers the rest. lastSystemReason reads errno directly, so it only reports the right
 * failure if nothing has changed errno since.
 */
#include "platform/systemReason.h"

#include <cerrno>

namespace platform {

QString systemReason(long error) {
    switch (error) {
    case ENOSPC:
        return diskFullReason();
#ifdef EDQUOT
    case EDQUOT:
        return quotaReason();
#endif
    case EFBIG:
        return fileTooLargeReason();
    // ELOOP is reported as a refused link rather than as a loop of links.
    case ELOOP:
        return linkRefusedReason();
    case EACCES:
    case EPERM:
        return QStringLiteral("Zugriff verweigert.");
    case ENOENT:
        return QStringLiteral("Die Datei oder der Ordner ist nicht vorhanden.");
    case EEXIST:
        return QStringLiteral("Die Datei oder der Ordner ist bereits vorhanden.");
    case ENOTDIR:
        return QStringLiteral("Ein Teil des Pfades ist kein Ordner.");
    case EISDIR:
        return QStringLiteral("Das ist ein Ordner.");
    case ENOTEMPTY:
        return QStringLiteral("Der Ordner ist nicht leer.");
    case EROFS:
        return QStringLiteral("Der Datenträger ist schreibgeschützt.");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("Die Datei oder das Gerät wird gerade benutzt.");
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return QStringLiteral("Die Datei ist vorübergehend gesperrt.");
    case ENAMETOOLONG:
        return QStringLiteral("Der Name ist zu lang.");
    case EINVAL:
        return QStringLiteral("Der Name oder die Angabe ist ungültig.");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Es sind zu viele Dateien geöffnet.");
    case ENOMEM:
        return QStringLiteral("Nicht genügend Arbeitsspeicher.");
    case EIO:
        return QStringLiteral("Ein Lese- oder Schreibfehler des Datenträgers.");
    case EXDEV:
        return QStringLiteral("Quelle und Ziel liegen auf verschiedenen Datenträgern.");
    case EMLINK:
        return QStringLiteral("Zu viele Verknüpfungen.");
    case ENOEXEC:
        return QStringLiteral("Die Datei ist kein ausführbares Programm.");
    case EINTR:
        return QStringLiteral("Der Vorgang wurde unterbrochen.");
    case ENODEV:
    case ENXIO:
        return QStringLiteral("Das Gerät ist nicht vorhanden.");
#ifdef ESTALE
    case ESTALE:
        return QStringLiteral("Die Datei auf dem Netzlaufwerk ist nicht mehr gültig.");
#endif
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
        return QStringLiteral("Der Vorgang wird hier nicht unterstützt.");
    case ETIMEDOUT:
        return QStringLiteral("Zeitüberschreitung.");
    default:
        // The system's own text is in the system's language, not the program's.
        return QStringLiteral("Systemfehler %1.").arg(error);
    }
}

QString lastSystemReason() {
    return systemReason(errno);
}

} // namespace platform
