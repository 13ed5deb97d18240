// File-type icons by name (the file need not exist) and the folder icon, from
// the desktop's icon theme where there is one, else from Qt's own set.
#pragma once

#include <QIcon>
#include <QString>

QIcon fileIcon(const QString& name);
QIcon folderIcon();
