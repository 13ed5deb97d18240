// Progress of one long step (a file moving through the cipher) as the
// window's upper bar shows it: a caption followed by a whole percentage.
#pragma once

#include <QString>
#include <QtGlobal>

class TUserInterface;

// Percentage of done/total rounded to the nearest whole number, halves to even.
int roundedPercent(qint64 done, qint64 total);

// Where progress goes: the bar progressCopy with the caption before the percentage.
struct TProgress {
    TUserInterface* ui = nullptr; // nullptr: nothing shown
    QString caption;
    // Shows done/total as a whole percentage (halves to even) and lets the
    // window process its events. Nothing is shown when total is 0.
    void report(qint64 done, qint64 total) const;
};
