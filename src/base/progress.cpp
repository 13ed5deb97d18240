/*
 * Turns a done/total count into a whole percentage and passes it with its caption to the
 * interface's file progress bar.
 */
#include "base/progress.h"

#include "base/userInterface.h"

int roundedPercent(qint64 done, qint64 total) {
    const qint64 scaled = done * 100;
    qint64 q = scaled / total;
    const qint64 r = scaled % total;
    // Rounds halves to even: 1 of 8 gives q=12, r=4, and 2r equals 8, so 12.5 stays 12; 3 of 8
    // gives q=37, which is odd, so it becomes 38.
    if (2 * r > total || (2 * r == total && (q & 1)))
        ++q;
    return int(q);
}

void TProgress::report(qint64 done, qint64 total) const {
    if (!ui)
        return;
    if (total != 0) {
        const int p = roundedPercent(done, total);
        ui->progressCopy(p, caption + QString::number(p) + QLatin1Char('%'));
    }
    ui->processEvents();
}
