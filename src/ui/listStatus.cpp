/*
 * Builds the status bar text from the shown and selected entries, leaving out the parent entry.
 */
#include "ui/listStatus.h"

#include <algorithm>

namespace {

// Counts entries of every kind but Parent; an empty list gives 0.
qsizetype countWithoutParent(const QList<TListEntry>& entries) {
    return std::count_if(entries.cbegin(), entries.cend(),
                         [](const TListEntry& e) { return e.kind != TListEntry::Kind::Parent; });
}

} // namespace

QString listStatusText(const QList<TListEntry>& shown, const QList<TListEntry>& selected,
                       bool onlyOtherPasswords) {
    if (onlyOtherPasswords)
        return QStringLiteral("Keine Einträge für dieses Kennwort");
    const qsizetype entries = countWithoutParent(shown);
    QString text =
        entries == 1 ? QStringLiteral("1 Eintrag") : QStringLiteral("%1 Einträge").arg(entries);
    // With three shown and none selected the text stays "3 Einträge"; the selection part is added
    // only from one selected entry upward.
    if (const qsizetype chosen = countWithoutParent(selected); chosen > 0)
        text += QStringLiteral(", %1 ausgewählt").arg(chosen);
    return text;
}
