#include "persist/codePage.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Characters of the bytes 0x80..0x9F; everything else maps to itself.
constexpr std::array<char16_t, 32> kHighRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char kDefaultChar = '?';

char toByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (std::size_t i = 0; i < kHighRange.size(); ++i)
        if (kHighRange[i] == c)
            return char(0x80 + i);
    return kDefaultChar;
}

} // namespace

char* writeCodePage(QStringView text, char* dest) {
    const char16_t* const units = text.utf16();
    const qsizetype size = text.size();
    // Plain ASCII, nearly every line of a table: two simple passes, which
    // the compiler turns into vector instructions.
    char16_t any = 0;
    for (qsizetype i = 0; i < size; ++i)
        any |= units[i];
    if (any < 0x80) {
        for (qsizetype i = 0; i < size; ++i)
            dest[i] = char(units[i]);
        return dest + size;
    }
    for (qsizetype i = 0; i < size; ++i) {
        if (units[i] < 0x80) { // ASCII, nearly every character of a table
            *dest++ = char(units[i]);
            continue;
        }
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            *dest++ = kDefaultChar; // one character, one default character
            ++i;
        } else if (c.isSurrogate()) {
            *dest++ = kDefaultChar;
        } else {
            *dest++ = toByte(c.unicode());
        }
    }
    return dest;
}

QByteArray toCodePage(const QString& text) {
    // At most one byte per UTF-16 unit: written in place, cut to length.
    QByteArray out(text.size(), Qt::Uninitialized);
    out.truncate(writeCodePage(text, out.data()) - out.constData());
    return out;
}

QString fromCodePage(const QByteArray& bytes) {
    // Latin-1 but for 0x80..0x9F: converted as Latin-1 (fast), those put right.
    // Runs of eight bytes without a high bit (plain ASCII, nearly all of a
    // table) are passed over at once.
    QString out = QString::fromLatin1(bytes);
    char16_t* dest = nullptr;
    const char* const src = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        if (quint64 word; i + 8 <= size) {
            std::memcpy(&word, src + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        for (const qsizetype end = std::min(size, i + 8); i < end; ++i) {
            const auto u = static_cast<unsigned char>(src[i]);
            if (u >= 0x80 && u < 0xA0) {
                if (!dest)
                    dest = reinterpret_cast<char16_t*>(out.data());
                dest[i] = kHighRange[u - 0x80];
            }
        }
    }
    return out;
}
