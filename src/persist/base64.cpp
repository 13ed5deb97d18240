/*
 * Turns bytes into base64 text with Qt's own encoder, and turns text back into bytes with a
 * decoder of its own. The decoder walks the text in groups of four characters and maps each
 * character to its 6-bit value. It stops at padding or at the first group it cannot read.
 */
#include "persist/base64.h"

#include <cstdint>

QString base64Encode(const QByteArray& data) {
    return QString::fromLatin1(data.toBase64());
}

namespace {
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

QByteArray base64Decode(const QString& text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size() / 4 * 3);
    for (qsizetype g = 0; g + 4 <= in.size(); g += 4) {
        const int a = base64Value(in[g]);
        const int b = base64Value(in[g + 1]);
        const int c = base64Value(in[g + 2]);
        const int d = base64Value(in[g + 3]);
        if (a < 0 || b < 0)
            break;
        if (c >= 0 && d >= 0) {
            // Four 6-bit values make 24 bits, which are cut into three bytes from the top: "TWFu"
            // gives 19, 22, 5 and 46, which become the bytes 77, 97 and 110.
            const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 |
                                    std::uint32_t(c) << 6 | std::uint32_t(d);
            out.append(char(v >> 16)).append(char(v >> 8)).append(char(v));
            continue;
        }
        // Padding ends the data: "xx==" gives one byte, "xxx=" two.
        if (c < 0 && in[g + 2] == '=' && in[g + 3] == '=')
            out.append(char((a << 2) | (b >> 4)));
        else if (c >= 0 && in[g + 3] == '=')
            out.append(char((a << 2) | (b >> 4))).append(char(((b & 0xF) << 4) | (c >> 2)));
        break;
    }
    return out;
}
