// Unseals many sealed names under one key, keeping one cipher context (and
// its key schedule) for all of them. Gives exactly what unsealText gives.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace crypto {

class TNameUnsealer {
public:
    explicit TNameUnsealer(const QByteArray& key);
    ~TNameUnsealer();
    TNameUnsealer(const TNameUnsealer&) = delete;
    TNameUnsealer& operator=(const TNameUnsealer&) = delete;

    QString unseal(const QString& sealed);

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace crypto
