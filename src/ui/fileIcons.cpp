/*
 * Looks up icons by the MIME type a name's extension suggests, caching one icon per type name.
 * Before the first lookup a fallback theme is chosen once when none or only hicolor is set. Folder
 * icons are looked up once and kept.
 */
#include "ui/fileIcons.h"

#include <QDir>
#include <QFileIconProvider>
#include <QHash>
#include <QMimeDatabase>

namespace {

const QFileIconProvider& provider() {
    static const QFileIconProvider p;
    return p;
}

// Without a desktop session no theme is set; use an installed one if any.
void ensureTheme() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // A theme other than hicolor is kept as it is; only no theme or hicolor starts the search.
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor"))
        return;
    // The first of these found under /usr/share/icons becomes the theme; none found leaves the
    // theme unchanged.
    for (const char* theme : {"Adwaita", "breeze", "oxygen", "gnome"})
        if (QDir(QStringLiteral("/usr/share/icons/") + QLatin1String(theme)).exists()) {
            QIcon::setThemeName(QLatin1String(theme));
            return;
        }
}

} // namespace

QIcon fileIcon(const QString& name) {
    ensureTheme();
    static QHash<QString, QIcon> cache;
    static const QMimeDatabase db;
    // Only the extension is matched, so the file need not exist.
    const QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    auto it = cache.constFind(type.name());
    if (it != cache.cend())
        return it.value();
    // The specific icon first, then the generic one, then Qt's plain file icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = provider().icon(QFileIconProvider::File);
    cache.insert(type.name(), icon);
    return icon;
}

QIcon folderIcon() {
    ensureTheme();
    // Chosen once on the first call and kept from then on.
    static const QIcon icon = [] {
        QIcon i = QIcon::fromTheme(QStringLiteral("folder"));
        return i.isNull() ? provider().icon(QFileIconProvider::Folder) : i;
    }();
    return icon;
}
