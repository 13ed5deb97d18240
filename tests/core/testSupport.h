// Helpers shared by the core tests: test data, temporary folders, hex, the
// vectors file and readable QString values in failure messages.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

class TVault;
namespace platform {
class TRawFile;
}
#include <functional>
#include <memory>
#include <ostream>

namespace testsupport {

QString dataPath(const QString& relative);
// The JSON object in the test data file at relative; throws (failing the
// test) when the file cannot be read, does not parse or holds no object
// with members, so that loops over its cases cannot pass by running zero times.
QJsonObject jsonData(const QString& relative);
// jsonData("vectors.json"), read once.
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
// A handshake with another thread or process: true as soon as condition
// holds, false when it still does not after timeoutMs (checked every
// millisecond).
// Private folders of import and export runs in parent, each holding
// "plain/geheim.txt" and the file "in-use": "archiv-alt" of a run that ended
// without removing it, "archiv-laeuft" of one still going, whose "in-use"
// the returned file holds open (nullptr when it cannot be opened).
std::unique_ptr<platform::TRawFile> plantRunFolders(const QString& parent);
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
// Runs body in a child process (fork) that keeps what body returns until it
// is killed, as a program holds its files while it runs; the child's
// process id once body returned something, -1 when it returned nothing
// (the child has ended then).
int startHoldingChild(const std::function<std::shared_ptr<void>()>& body);
// Ends that child as kill -9 does and waits until it is gone.
void killChild(int pid);

} // namespace testsupport

// Failed checks show QString values as their text.
void PrintTo(const QString& text, std::ostream* out);
