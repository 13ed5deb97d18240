// Small pieces of the window's look shared by its pages: fonts sized after
// the desktop's font, the information labels, and the dark palette a
// screenshot run may ask for. Colours come from the palette's roles, so a
// dark desktop theme stays readable.
#pragma once

#include <QFont>
#include <QPalette>

class QLabel;
class QWidget;

// The application font (the desktop's) scaled by factor, bold when asked.
QFont scaledFont(qreal factor, bool bold = false);

// A one-line label on the band below the command buttons, as the file
// list's path, name and size labels are: text and band in the palette's
// colours for window text on a mid tone.
QLabel* infoLabel(QWidget* parent);

// A dark palette for the Fusion style (TRESORIX_PALETTE=dark, for looking
// at the window as a dark desktop theme shows it).
QPalette darkPalette();
