/*
 * Helpers for the window's look: fonts scaled from the application font, the mid-tone information
 * label, and a full dark palette. They only return or create objects; nothing is installed on the
 * application here.
 */
#include "ui/widgetLook.h"

#include <QApplication>
#include <QLabel>

QFont scaledFont(qreal factor, bool bold) {
    QFont f = QApplication::font();
    // A font set in pixels reports no point size (≤ 0), so its pixel size is scaled instead.
    // Example: 10 pt × 1.2 gives 12 pt; 13 px × 1.5 gives 19.5, rounded to 20 px.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else
        f.setPixelSize(qRound(f.pixelSize() * factor));
    f.setBold(bold);
    return f;
}

QLabel* infoLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    // Without auto-fill, the label would not paint its background role.
    l->setAutoFillBackground(true);
    l->setBackgroundRole(QPalette::Mid);
    l->setForegroundRole(QPalette::WindowText);
    l->setContentsMargins(4, 1, 4, 1);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QPalette darkPalette() {
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), disabled(128, 128, 128);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(58, 58, 62));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(66, 66, 70));
    p.setColor(QPalette::Mid, QColor(38, 38, 40));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, QColor(42, 110, 187));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(180, 140, 255));
    // Calls without a group set all three colour groups. This later override gives the three text
    // roles grey only in the disabled group, so the order of the calls matters.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}
