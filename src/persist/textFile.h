// The one way the program writes and reads its text files ("matching",
// "lookup", lock files) and the text inside the settings record's string
// lists. Written text is in the system's 8-bit code page (Windows-1252,
// see codePage.h) without a byte-order mark, every line followed by CR LF.
// Read text honours a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark (which
// is not part of the text) and is otherwise taken as Windows-1252; lines end
// at CR LF, LF or CR, and a line end at the very end adds no empty line.
#pragma once

#include "persist/stringList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Every line in the code page followed by CR LF; empty for no lines.
QByteArray linesToText(const QStringList& lines);
// The lines of a text's bytes; no lines for empty bytes or a bare BOM.
TStringList textToLines(const QByteArray& bytes);

// Replaces the file at path with linesToText(lines) through
// saveFileAtomically (atomicFile.h): a failure leaves the old file byte for
// byte. Raises EAppError with "Datei "%s" kann nicht erstellt werden. %s".
void saveTextLines(const QString& path, const QStringList& lines);
// textToLines of the file's content. Raises EAppError with
// "Datei %s kann nicht geöffnet werden. %s" when the file cannot be read or
// is no regular file (a pipe is refused, never waited on).
TStringList loadTextLines(const QString& path);
