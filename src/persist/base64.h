// base64 text of bytes, as sealed names and the settings record store them.
#pragma once

#include <QByteArray>
#include <QString>

// RFC 4648 with "=" padding and no line breaks.
QString base64Encode(const QByteArray& data);
// Decodes whole groups of four characters; a trailing partial group is
// ignored. Decoding stops at the first group that is not valid base64 and
// returns what was decoded before it.
QByteArray base64Decode(const QString& text);
