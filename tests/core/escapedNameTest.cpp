// Names as one line of text, as the command line lists them and the archive
// import names what it refused: the edges of the ranges that are escaped
// (the common escapes are seen through ls in cliTest).
#include "vault/escapedName.h"
#include "testSupport.h"

#include <gtest/gtest.h>

TEST(EscapedName, EscapesEveryControlCharacterAndNothingElse) {
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("Strand.txt"), QStringLiteral("Strand.txt")},
        {QStringLiteral("Grüße ß €.txt"), QStringLiteral("Grüße ß €.txt")},
        {QString(QChar(0)) + QStringLiteral("\x01\x1f"), QStringLiteral("\\x00\\x01\\x1f")},
        {QStringLiteral("\u0080\u0085\u009f"), QStringLiteral("\\u0080\\u0085\\u009f")},
        {QStringLiteral("Zeile\u2028Absatz\u2029"), QStringLiteral("Zeile\\u2028Absatz\\u2029")},
        // Printable characters next to the control ones stay.
        {QStringLiteral(" ~\u00a0\u00ff\u2027\u202a"),
         QStringLiteral(" ~\u00a0\u00ff\u2027\u202a")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapedName(c.name), c.shown);
}
