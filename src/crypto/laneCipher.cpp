/*
 * Provides the OpenSSL lane cipher: one TCbcCipher per lane, each encrypting its segments in place
 * one after another. Also supplies an empty multi-buffer factory for builds without that library.
 */
#include "crypto/laneCipher.h"

#include "crypto/cipherContext.h"
#include "crypto/securityUnit.h"

#include <optional>
#include <vector>

namespace crypto {

namespace {

class TOpenSslLaneCipher : public TLaneCipher {
public:
    TOpenSslLaneCipher(const QByteArray& key, int lanes) : FKey(key), FLanes(std::size_t(lanes)) {
        for (int i = 0; i < lanes; ++i)
            restart(i);
    }
    // The constructor calls this for every lane, which creates each chain; later calls only reset
    // the chain's IV.
    void restart(int lane) override {
        const auto* iv = reinterpret_cast<const std::uint8_t*>(fixedIV().constData());
        std::optional<TCbcCipher>& chain = FLanes[std::size_t(lane)];
        // A lane set up once keeps its key schedule: only its chain starts anew.
        if (chain)
            chain->restart(iv);
        else
            chain.emplace(TCbcCipher::Direction::Encrypt,
                          reinterpret_cast<const std::uint8_t*>(FKey.constData()), iv);
    }
    void encrypt(std::span<const TLaneSegment> segments) override {
        // Segments are encrypted in the order given, each continuing its lane's chain from where
        // the previous call left it.
        for (const TLaneSegment& s : segments)
            FLanes[std::size_t(s.lane)]->update(s.data, s.data, s.length);
    }

private:
    QByteArray FKey;
    std::vector<std::optional<TCbcCipher>> FLanes;
};

} // namespace

std::unique_ptr<TLaneCipher> makeOpenSslLaneCipher(const QByteArray& key, int lanes) {
    return std::make_unique<TOpenSslLaneCipher>(key, lanes);
}

#ifndef TRESORIX_HAVE_MULTIBUFFER
// Without the library, the factory returns nullptr, the same answer as for a CPU without AES
// instructions.
std::unique_ptr<TLaneCipher> makeMultiBufferLaneCipher(const QByteArray&, int) {
    return nullptr;
}
#endif

} // namespace crypto
