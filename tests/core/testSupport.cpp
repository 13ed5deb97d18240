#include "testSupport.h"

#include "vault/lookupTable.h"
#include "vault/vault.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>

#include <stdexcept>

namespace testsupport {

QString dataPath(const QString& relative) {
    return QStringLiteral(TRESORIX_TEST_DATA "/") + relative;
}

QJsonObject vectors() {
    static const QJsonObject v =
        QJsonDocument::fromJson(readFile(dataPath(QStringLiteral("vectors.json")))).object();
    return v;
}

QByteArray fromHex(const QString& hex) {
    return QByteArray::fromHex(hex.toLatin1());
}
QString toHex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QByteArray pattern(qint64 n) {
    QByteArray out(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        out[i] = char((i * 7 + 3) % 251);
    return out;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString sha256OfFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

void appendTableLine(TVault& vault, const QString& storage, const QString& sealed) {
    TLookupTable table;
    table.update(vault.currentFolderPath(), [&](TLookupTable& t) { t.append(storage, sealed); });
    vault.loadLookup();
}

} // namespace testsupport

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
