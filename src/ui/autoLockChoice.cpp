/*
 * Builds the labelled combo box of idle minutes and keeps it in step with the session's setting.
 * Each item carries its minute count as item data. An activation stores that count through the
 * session and then redraws the box from the stored setting, so the box shows what the session
 * holds rather than only what was clicked.
 */
#include "ui/autoLockChoice.h"

#include "app/session.h"
#include "ui/guarded.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// 0 is shown as "nie"; otherwise 1 gives the singular "1 Minute" and, for example, 30 gives "30
// Minuten".
QString minutesText(int minutes) {
    if (minutes == 0)
        return QStringLiteral("nie");
    return minutes == 1 ? QStringLiteral("1 Minute") : QStringLiteral("%1 Minuten").arg(minutes);
}

} // namespace

TAutoLockChoice::TAutoLockChoice(TSession& session, TUserInterface& ui, QWidget* parent)
    : QWidget(parent), FSession(session), FUi(ui) {
    setObjectName(QStringLiteral("autoLockSetting"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 4, 0, 4);
    auto* label = new QLabel(QStringLiteral("Automatisch abmelden nach:"), this);
    FChoice = new QComboBox(this);
    FChoice->setObjectName(QStringLiteral("autoLockChoice"));
    FChoice->setToolTip(QStringLiteral("Ohne Eingabe in dieser Zeit, und sobald der Bildschirm "
                                       "gesperrt wird, meldet Tresorix ab."));
    label->setBuddy(FChoice);
    // The item data is the plain minute count, which findData in showSetting and itemData in
    // chosen both rely on.
    for (const int minutes : {1, 5, 10, 30, 60, 0})
        FChoice->addItem(minutesText(minutes), minutes);
    h->addWidget(label);
    h->addWidget(FChoice);
    h->addStretch(1);
    connect(FChoice, &QComboBox::activated, this, &TAutoLockChoice::chosen);
}

void TAutoLockChoice::showSetting() {
    const int minutes = FSession.settings().autoLockMinutes;
    int index = FChoice->findData(minutes);
    if (index < 0) { // written elsewhere: shown as it is
        FChoice->addItem(minutesText(minutes), minutes);
        // The added entry is the last one; a later call finds it through findData and adds no
        // second entry for the same value.
        index = FChoice->count() - 1;
    }
    FChoice->setCurrentIndex(index);
}

void TAutoLockChoice::chosen(int index) {
    runGuarded(FUi, [&] { FSession.setAutoLockMinutes(FChoice->itemData(index).toInt()); });
    // Read back from the session afterwards, so the box shows the stored value and not just the
    // clicked item.
    showSetting();
}
