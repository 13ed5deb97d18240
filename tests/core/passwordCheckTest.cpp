// Lines of "matching": salted lines written now, old plain hashes, and text
// that is neither.
#include "crypto/passwordCheck.h"
#include "crypto/securityUnit.h"
#include "testSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

struct TKnownLine {
    QString password;
    QString line;
};

// Salted lines computed by another PBKDF2 implementation, with small counts.
QList<TKnownLine> knownLines() {
    QList<TKnownLine> lines;
    const QJsonObject data = jsonData(QStringLiteral("passwordCheck.json"));
    for (const auto& v : data[QStringLiteral("passwordCheck")].toArray())
        lines.append(
            {v[QStringLiteral("password")].toString(), v[QStringLiteral("line")].toString()});
    return lines;
}

// line with field i (0: marker, 1: count, 2: salt, 3: check) replaced.
QString withField(const QString& line, int i, const QString& value) {
    QStringList fields = line.split(QLatin1Char('$'));
    fields[i] = value;
    return fields.join(QLatin1Char('$'));
}

} // namespace

TEST(PasswordCheck, NewLineHoldsNoKeyAndAcceptsOnlyItsPassword) {
    const QString password = QStringLiteral("Geheim123");
    const QString line = makePasswordCheck(password);
    const QStringList fields = line.split(QLatin1Char('$'));
    ASSERT_EQ(fields.size(), 4) << line.toStdString();
    EXPECT_EQ(fields[0], QStringLiteral("pbkdf2-sha256"));
    EXPECT_EQ(fields[1], QStringLiteral("600000"));
    EXPECT_EQ(fields[2].size(), 32);
    EXPECT_EQ(fields[3].size(), 64);
    EXPECT_EQ(line, line.toLower());
    const QByteArray key = deriveKey(password);
    EXPECT_FALSE(line.contains(hashPassword(password), Qt::CaseInsensitive));
    EXPECT_FALSE(line.contains(QString::fromLatin1(key.toBase64())));
    EXPECT_FALSE(isPlainPasswordHash(line));

    EXPECT_TRUE(passwordCheckAccepts(line, password));
    EXPECT_FALSE(passwordCheckAccepts(line, QStringLiteral("geheim123")));
    EXPECT_FALSE(passwordCheckAccepts(line, password + QLatin1Char(' ')));

    // Every line has a salt of its own.
    const QString again = makePasswordCheck(password);
    EXPECT_NE(again.split(QLatin1Char('$')).value(2), fields[2]);
}

TEST(PasswordCheck, KnownLines) {
    const QList<TKnownLine> known = knownLines();
    ASSERT_EQ(known.size(), 2);
    for (const TKnownLine& k : known) {
        SCOPED_TRACE(k.line.toStdString());
        EXPECT_TRUE(passwordCheckAccepts(k.line, k.password));
        EXPECT_TRUE(passwordCheckAccepts(withField(k.line, 3, k.line.section(u'$', 3).toUpper()),
                                         k.password));
        EXPECT_FALSE(passwordCheckAccepts(k.line, k.password.left(k.password.size() - 1)));
        // A change to any field refuses the password.
        const QString check = k.line.section(u'$', 3);
        const QString salt = k.line.section(u'$', 2, 2);
        const QString count = k.line.section(u'$', 1, 1);
        const QString changedCheck =
            check.left(63) + (check.endsWith(QLatin1Char('0')) ? u'1' : u'0');
        const QString changedSalt = (salt.startsWith(QLatin1Char('0')) ? u'1' : u'0') + salt.mid(1);
        for (const QString& changed :
             {withField(k.line, 3, changedCheck), withField(k.line, 2, changedSalt),
              withField(k.line, 1, QString::number(count.toInt() + 1))})
            EXPECT_FALSE(passwordCheckAccepts(changed, k.password)) << changed.toStdString();
    }
}

// Lines of neither form accept nothing, and a count above the limit is not
// computed at all (it would keep the test running for an hour).
TEST(PasswordCheck, MalformedLinesAcceptNothing) {
    const TKnownLine k = knownLines().value(0);
    ASSERT_TRUE(passwordCheckAccepts(k.line, k.password));
    const QString plain = hashPassword(k.password);
    const struct {
        const char* what;
        QString line;
    } cases[] = {
        {"empty", QString()},
        {"marker only", QStringLiteral("pbkdf2-sha256")},
        {"three fields", k.line.section(u'$', 0, 2)},
        {"five fields", k.line + QStringLiteral("$00")},
        {"another marker", withField(k.line, 0, QStringLiteral("pbkdf2-sha512"))},
        {"marker in capitals", withField(k.line, 0, QStringLiteral("PBKDF2-SHA256"))},
        {"count 0", withField(k.line, 1, QStringLiteral("0"))},
        {"negative count", withField(k.line, 1, QStringLiteral("-1000"))},
        {"count with a sign", withField(k.line, 1, QStringLiteral("+1000"))},
        {"count with a blank", withField(k.line, 1, QStringLiteral(" 1000"))},
        {"empty count", withField(k.line, 1, QString())},
        {"count above the limit", withField(k.line, 1, QStringLiteral("10000001"))},
        {"largest 32-bit count", withField(k.line, 1, QStringLiteral("2147483647"))},
        {"short salt", withField(k.line, 2, k.line.section(u'$', 2, 2).mid(2))},
        {"salt not hex", withField(k.line, 2, QString(32, QLatin1Char('g')))},
        {"short check", withField(k.line, 3, k.line.section(u'$', 3).mid(2))},
        {"blank after the line", k.line + QLatin1Char(' ')},
        {"old line one digit short", plain.left(63)},
        {"old line with a blank", plain + QLatin1Char(' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(passwordCheckAccepts(c.line, k.password));
        EXPECT_FALSE(isPlainPasswordHash(c.line));
    }
}

TEST(PasswordCheck, OldLinesAreThePlainHashInEitherCase) {
    const QString password = QStringLiteral("Grüße2024");
    const QString plain = hashPassword(password);
    for (const QString& line : {plain, plain.toUpper()}) {
        EXPECT_TRUE(isPlainPasswordHash(line));
        EXPECT_TRUE(passwordCheckAccepts(line, password));
        EXPECT_FALSE(passwordCheckAccepts(line, QStringLiteral("Grüsse2024")));
    }
}

TEST(PasswordCheck, FindAcceptingLineTriesOldLinesFirst) {
    const TKnownLine k = knownLines().value(0);
    const QString old = hashPassword(k.password);
    const QString other = hashPassword(QStringLiteral("Anders123"));
    const struct {
        const char* what;
        QStringList lines;
        QString password;
        qsizetype found;
    } cases[] = {
        {"old line after a salted one", {QString(), k.line, other, old.toUpper()}, k.password, 3},
        {"salted line only", {other, QStringLiteral("x"), k.line}, k.password, 2},
        {"no line of this password", {other, k.line}, QStringLiteral("Anders124"), -1},
        {"no lines", {}, k.password, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findAcceptingLine(c.lines, c.password), c.found);
    }
}
