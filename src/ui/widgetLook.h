// Small pieces of the window's look shared by its pages: fonts sized in
// pixels and the grey information labels.
#pragma once

#include <QFont>

class QLabel;
class QWidget;

// The application font at a size in pixels.
QFont pixelFont(int pixels, bool bold = false);

// A one-line label on the workspace grey, as the file list's path, name and
// size labels are.
QLabel* infoLabel(QWidget* parent);
