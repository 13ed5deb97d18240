// What a drag of stored files out of the file list carries: the paths the
// files will have in a folder of the drag's own inside the per-user working
// folder. The files are decrypted
// there only when the drop target asks for the data, once.
#pragma once

#include <QMimeData>
#include <QStringList>

#include <functional>

class TStoredFilesMimeData : public QMimeData {
    Q_OBJECT
public:
    // extract decrypts the files into the working folder; it runs at the
    // first request for the paths.
    TStoredFilesMimeData(const QStringList& paths, std::function<void()> extract);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    bool extracted() const { return FExtracted; }
    // The paths the files have (or will have) in the working folder.
    const QStringList& paths() const { return FPaths; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QStringList FPaths;
    std::function<void()> FExtract;
    mutable bool FExtracted = false;
};
