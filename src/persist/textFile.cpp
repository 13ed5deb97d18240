#include "persist/textFile.h"

#include "base/error.h"
#include "persist/atomicFile.h"
#include "persist/codePage.h"
#include "persist/utf8.h"
#include "platform/rawFile.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

// The text of bytes after their byte-order mark, if they have one; without
// a mark, UTF-8 when utf8Allowed and the bytes are well-formed UTF-8, else
// Windows-1252.
QString decodeText(const QByteArray& bytes, bool utf8Allowed) {
    struct Bom {
        QByteArrayView mark;
        QStringConverter::Encoding encoding;
    };
    static const Bom boms[] = {
        {"\xEF\xBB\xBF", QStringConverter::Utf8},
        {"\xFF\xFE", QStringConverter::Utf16LE},
        {"\xFE\xFF", QStringConverter::Utf16BE},
    };
    for (const Bom& bom : boms) {
        if (bytes.startsWith(bom.mark)) {
            // The mark is cut off here; a second one right after it is text.
            QStringDecoder decoder(bom.encoding, QStringDecoder::Flag::ConvertInitialBom);
            return decoder.decode(QByteArrayView(bytes).sliced(bom.mark.size()));
        }
    }
    if (utf8Allowed && isWellFormedUtf8(bytes))
        return QString::fromUtf8(bytes);
    return fromCodePage(bytes);
}

TStringList splitLines(const QString& text) {
    TStringList lines;
    for (const QStringView line : splitTextLines(text))
        lines.append(line.toString());
    return lines;
}

// A regular file only: a pipe or a device in its place is refused, never
// waited on.
QByteArray readWholeFile(const QString& path) {
    QByteArray bytes;
    QString reason;
    if (!platform::readRegularFile(path, &bytes, &reason))
        throw EAppError(apperror::cannotOpen(path, reason));
    return bytes;
}

// At most one byte per UTF-16 unit and two for each line end: the whole
// text is written in place, then cut to its length.
template <typename Lines> QByteArray joinLines(const Lines& lines) {
    qsizetype size = 0;
    for (const auto& line : lines)
        size += line.size() + 2;
    QByteArray out(size, Qt::Uninitialized);
    char* dest = out.data();
    for (const auto& line : lines) {
        dest = writeCodePage(line, dest);
        *dest++ = '\r';
        *dest++ = '\n';
    }
    out.truncate(dest - out.constData());
    return out;
}

} // namespace

QByteArray linesToText(const QStringList& lines) {
    return joinLines(lines);
}

QByteArray lineViewsToText(std::span<const QStringView> lines) {
    return joinLines(lines);
}

std::vector<QStringView> splitTextLines(QStringView text) {
    std::vector<QStringView> lines;
    const qsizetype size = text.size();
    // Sized at once for lines of 24 characters or more (every line of a
    // table that names a file): a large table is not copied as the vector
    // grows, and room not used is never touched.
    constexpr qsizetype kShortestLine = 24;
    lines.reserve(std::size_t(size / kShortestLine + 1));
    // The next CR and the next LF from start, each found by a fast search
    // and looked for again once passed.
    qsizetype start = 0;
    qsizetype cr = text.indexOf(u'\r');
    qsizetype lf = text.indexOf(u'\n');
    while (cr >= 0 || lf >= 0) {
        const qsizetype end = cr < 0 ? lf : (lf < 0 ? cr : std::min(cr, lf));
        lines.push_back(text.sliced(start, end - start));
        start = end + 1;
        if (end == cr && start < size && text[start] == u'\n')
            ++start; // CR LF ends one line
        if (cr >= 0 && cr < start)
            cr = text.indexOf(u'\r', start);
        if (lf >= 0 && lf < start)
            lf = text.indexOf(u'\n', start);
    }
    if (start < size)
        lines.push_back(text.sliced(start));
    return lines;
}

TStringList textToLines(const QByteArray& bytes) {
    return splitLines(decodeText(bytes, false));
}

TStringList textToLinesUtf8OrCodePage(const QByteArray& bytes) {
    return splitLines(decodeText(bytes, true));
}

void saveTextLines(const QString& path, const QStringList& lines) {
    saveFileAtomically(path, linesToText(lines), platform::TRawFile::Permissions::Normal);
}

TStringList loadTextLines(const QString& path) {
    return textToLines(readWholeFile(path));
}

QString loadText(const QString& path) {
    return decodeText(readWholeFile(path), false);
}

TStringList loadTextLinesUtf8OrCodePage(const QString& path) {
    return textToLinesUtf8OrCodePage(readWholeFile(path));
}
