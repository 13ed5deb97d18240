/*
 * Offers a drag's files to drop targets in one format only, text/uri-list. The first request for
 * that format runs the extract callback once, before the paths are handed out. A request for a
 * QByteArray gets the encoded URLs joined by CRLF; any other type gets a list of QUrl values.
 */
#include "ui/storedFilesDrag.h"

#include <QUrl>

namespace {
const QString kUriList = QStringLiteral("text/uri-list");
}

TStoredFilesMimeData::TStoredFilesMimeData(const QStringList& paths, std::function<void()> extract)
    : FPaths(paths), FExtract(std::move(extract)) {}

QStringList TStoredFilesMimeData::formats() const {
    return {kUriList};
}

bool TStoredFilesMimeData::hasFormat(const QString& mimeType) const {
    return mimeType == kUriList;
}

QVariant TStoredFilesMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != kUriList)
        return {};
    if (!FExtracted) {
        // Set before the callback runs, so a nested or repeated request does not extract a second
        // time. The flag is mutable because retrieveData is const.
        FExtracted = true;
        if (FExtract)
            FExtract();
    }
    QList<QVariant> urls;
    QByteArray text;
    for (const QString& path : FPaths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls << url;
        text += url.toEncoded() + "\r\n";
    }
    if (type.id() == QMetaType::QByteArray)
        return text;
    return urls;
}
