// The one way the program writes and reads its text files ("matching",
// "lookup", lock files, "path.txt", password files) and the text inside the
// settings record's string lists. Written text is in the system's 8-bit code
// page (Windows-1252, see codePage.h) without a byte-order mark, every line
// followed by CR LF. Read text honours a UTF-8, UTF-16 LE or UTF-16 BE
// byte-order mark (which is not part of the text); lines end at CR LF, LF or
// CR, and a line end at the very end adds no empty line. Without a mark, the
// program's own tables ("lookup", string lists) are Windows-1252, while files
// a person or another program may have written are read as UTF-8 when they
// are well-formed UTF-8 and as Windows-1252 otherwise.
#pragma once

#include "persist/stringList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>
#include <vector>

// Every line in the code page followed by CR LF; empty for no lines.
QByteArray linesToText(const QStringList& lines);
// The same for lines held as views.
QByteArray lineViewsToText(std::span<const QStringView> lines);
// The lines of a text's bytes, Windows-1252 without a mark; no lines for
// empty bytes or a bare BOM.
TStringList textToLines(const QByteArray& bytes);
// As textToLines, but bytes without a mark that are well-formed UTF-8 (see
// utf8.h) are read as UTF-8. Plain ASCII reads the same either way.
TStringList textToLinesUtf8OrCodePage(const QByteArray& bytes);

// Replaces the file at path with linesToText(lines) through
// saveFileAtomically (atomicFile.h): a failure leaves the old file byte for
// byte. Raises EAppError with "Datei "%s" kann nicht erstellt werden. %s".
void saveTextLines(const QString& path, const QStringList& lines);
// textToLines of the file's content. Raises EAppError with
// "Datei %s kann nicht geöffnet werden. %s" when the file cannot be read or
// is no regular file (a pipe is refused, never waited on).
TStringList loadTextLines(const QString& path);
// The text of the file as loadTextLines reads it, not yet split into lines;
// raises as loadTextLines.
QString loadText(const QString& path);
// The lines of text as textToLines splits them, as views into text.
std::vector<QStringView> splitTextLines(QStringView text);
// textToLinesUtf8OrCodePage of the file's content; raises as loadTextLines.
// For "path.txt", "matching" and password files.
TStringList loadTextLinesUtf8OrCodePage(const QString& path);
