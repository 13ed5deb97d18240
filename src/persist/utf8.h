// The strict UTF-8 test used wherever bytes may or may not be UTF-8 text.
#pragma once

#include <QByteArray>

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isWellFormedUtf8(const QByteArray& bytes);
