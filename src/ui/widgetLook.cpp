#include "ui/widgetLook.h"

#include <QApplication>
#include <QLabel>

QFont pixelFont(int pixels, bool bold) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLabel* infoLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedHeight(13);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(171, 171, 171)); // the application-workspace grey
    l->setPalette(pal);
    l->setFont(pixelFont(11));
    l->setContentsMargins(2, 0, 2, 0);
    return l;
}
