#include "ops/importArchive.h"

#include "base/userInterface.h"

#include <QDir>

bool isArchivePath(const QString& path) {
    return path.contains(QStringLiteral(".trx"));
}

void importArchive(TVault&, TUserInterface& ui, const QString& path) {
    ui.showMessage(QStringLiteral("Verschlüsselte Dateiarchive können in dieser Version noch nicht "
                                  "importiert werden:\n%1")
                       .arg(QDir::toNativeSeparators(path)));
}
