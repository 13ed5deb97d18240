/*
 * Checks the bytes in a single left-to-right pass. ASCII bytes pass one at a time. Each lead byte
 * fixes the sequence length and the range its second byte may take. Later bytes need only the
 * 10xxxxxx continuation pattern.
 */
#include "persist/utf8.h"

#include <cstdint>

bool isWellFormedUtf8(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else
            return false;
        // A sequence cut off by the end fails before any byte past n is read; a lone E0 as the
        // last byte gives i + 3 > n.
        if (i + len > n || s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (int k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}
