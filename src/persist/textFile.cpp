#include "persist/textFile.h"

#include "base/error.h"
#include "persist/atomicFile.h"
#include "persist/codePage.h"
#include "platform/rawFile.h"

#include <QStringDecoder>

namespace {

// The text of bytes after their byte-order mark, if they have one.
QString decodeText(const QByteArray& bytes) {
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
    return fromCodePage(bytes);
}

} // namespace

QByteArray linesToText(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        out += toCodePage(line);
        out += "\r\n";
    }
    return out;
}

TStringList textToLines(const QByteArray& bytes) {
    const QString text = decodeText(bytes);
    TStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

void saveTextLines(const QString& path, const QStringList& lines) {
    saveFileAtomically(path, linesToText(lines), platform::TRawFile::Permissions::Normal);
}

TStringList loadTextLines(const QString& path) {
    QByteArray bytes;
    QString reason;
    if (!platform::readRegularFile(path, &bytes, &reason))
        throw EAppError(apperror::cannotOpen(path, reason));
    return textToLines(bytes);
}
