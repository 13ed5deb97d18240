// Helpers shared by the core tests: test data, temporary folders, hex, the
// vectors file and readable QString values in failure messages.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

class TVault;
#include <ostream>

namespace testsupport {

QString dataPath(const QString& relative);
QJsonObject vectors();
QByteArray fromHex(const QString& hex);
QString toHex(const QByteArray& bytes);
// pattern(n)[i] = (i * 7 + 3) % 251
QByteArray pattern(qint64 n);
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& content);
QString sha256Hex(const QByteArray& bytes);
QString sha256OfFile(const QString& path);
// Appends the line storage=sealed to the table file of the vault's current
// folder, as another program could, and loads the table again.
void appendTableLine(TVault& vault, const QString& storage, const QString& sealed);

} // namespace testsupport

// Failed checks show QString values as their text.
void PrintTo(const QString& text, std::ostream* out);
