// The project's exception type. It carries the German text that the window's
// general error handler shows in a message box (and the CLI prints).
#pragma once

#include <QString>
#include <stdexcept>

class EAppError : public std::runtime_error {
public:
    explicit EAppError(const QString& text) : std::runtime_error(text.toStdString()), FText(text) {}
    const QString& text() const noexcept { return FText; }

private:
    QString FText;
};

// "Stream-Lesefehler": a read that found fewer bytes than it needed.
class EReadError : public EAppError {
public:
    EReadError() : EAppError(QStringLiteral("Stream-Lesefehler")) {}
};

namespace apperror {
// "Datei %s kann nicht geöffnet werden. %s"
QString cannotOpen(const QString& path, const QString& reason);
// "Datei "%s" kann nicht erstellt werden. %s"
QString cannotCreate(const QString& path, const QString& reason);
} // namespace apperror
