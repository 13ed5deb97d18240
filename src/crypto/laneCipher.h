// AES-256-CBC encryption of several independent chains ("lanes") at once.
// Each lane starts from the fixed IV and advances by one segment per call;
// its chaining value carries over between calls. With the multi-buffer
// library the lanes run interleaved on one core; the OpenSSL variant runs
// them one after the other. Both give byte-identical ciphertext.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace crypto {

struct TLaneSegment {
    int lane;
    std::uint8_t* data; // encrypted in place
    std::size_t length; // a multiple of 16
};

class TLaneCipher {
public:
    virtual ~TLaneCipher() = default;
    // Restarts the lane's chain from the fixed IV.
    virtual void restart(int lane) = 0;
    // Encrypts every segment (each lane at most once per call).
    virtual void encrypt(std::span<const TLaneSegment> segments) = 0;
};

// Lanes on plain OpenSSL contexts.
std::unique_ptr<TLaneCipher> makeOpenSslLaneCipher(const QByteArray& key, int lanes);
// Lanes on the multi-buffer library; nullptr when it is not built in or the
// CPU lacks AES instructions.
std::unique_ptr<TLaneCipher> makeMultiBufferLaneCipher(const QByteArray& key, int lanes);

} // namespace crypto
