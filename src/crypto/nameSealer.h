// Seals many names under one key, keeping one cipher context (and its key
// schedule) for all of them. Gives exactly what sealText gives.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace crypto {

class TNameSealer {
public:
    explicit TNameSealer(const QByteArray& key);
    ~TNameSealer();
    TNameSealer(const TNameSealer&) = delete;
    TNameSealer& operator=(const TNameSealer&) = delete;

    QString seal(const QString& name);

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace crypto
