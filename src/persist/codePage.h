// The system's 8-bit code page, which is Windows-1252 on every platform: the
// conversion between in-memory UTF-16 text and the bytes of the settings
// record and of the program's text files. Both directions are total: every
// byte has a character and every character a byte.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// One byte per character. A character the code page cannot represent
// (including a character outside the Basic Multilingual Plane, given as a
// surrogate pair, and a lone surrogate) becomes one "?", the code page's
// default character. No best-fit substitution.
QByteArray toCodePage(const QString& text);
// The same bytes written from dest on, which has room for one byte per
// UTF-16 unit of text; returns the end of what was written.
char* writeCodePage(QStringView text, char* dest);

// One character per byte. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// number (U+0081 ...), as Windows does, so they survive a round trip.
QString fromCodePage(const QByteArray& bytes);
