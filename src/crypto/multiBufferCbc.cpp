// Lane cipher on Intel's multi-buffer library: the lanes' segments are
// submitted as CBC jobs of at most kJobBytes each and processed interleaved.
// A lane's next job starts from the last ciphertext block of its previous
// one, so every round of jobs is flushed before the next is submitted.
#include "crypto/laneCipher.h"

#include "crypto/cipherContext.h"
#include "crypto/securityUnit.h"

#include <intel-ipsec-mb.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace crypto {

namespace {

constexpr std::size_t kJobBytes = 16 * 1024;

struct MgrFree {
    void operator()(IMB_MGR* mgr) const { free_mb_mgr(mgr); }
};

class TMultiBufferLaneCipher : public TLaneCipher {
public:
    TMultiBufferLaneCipher(IMB_MGR* mgr, const QByteArray& key, int lanes)
        : FMgr(mgr), FIvs(std::size_t(lanes)) {
        IMB_AES_KEYEXP_256(FMgr, key.constData(), FEncKeys, FDecKeys);
        for (int i = 0; i < lanes; ++i)
            restart(i);
    }
    ~TMultiBufferLaneCipher() override {
        OPENSSL_cleanse(FEncKeys, sizeof FEncKeys);
        OPENSSL_cleanse(FDecKeys, sizeof FDecKeys);
        OPENSSL_cleanse(FIvs.data(), FIvs.size() * sizeof(Iv));
    }
    void restart(int lane) override {
        std::memcpy(FIvs[std::size_t(lane)].bytes, fixedIV().constData(), kBlockSize);
    }

    void encrypt(std::span<const TLaneSegment> segments) override {
        std::size_t longest = 0;
        for (const TLaneSegment& s : segments)
            longest = std::max(longest, s.length);
        for (std::size_t offset = 0; offset < longest; offset += kJobBytes) {
            for (const TLaneSegment& s : segments) {
                if (s.length <= offset)
                    continue;
                const std::size_t len = std::min(kJobBytes, s.length - offset);
                IMB_JOB* job = IMB_GET_NEXT_JOB(FMgr);
                job->cipher_direction = IMB_DIR_ENCRYPT;
                job->chain_order = IMB_ORDER_CIPHER_HASH;
                job->cipher_mode = IMB_CIPHER_CBC;
                job->hash_alg = IMB_AUTH_NULL;
                job->enc_keys = FEncKeys;
                job->dec_keys = FDecKeys;
                job->key_len_in_bytes = IMB_KEY_256_BYTES;
                job->src = s.data + offset;
                job->dst = s.data + offset;
                job->cipher_start_src_offset_in_bytes = 0;
                job->msg_len_to_cipher_in_bytes = len;
                job->iv = FIvs[std::size_t(s.lane)].bytes;
                job->iv_len_in_bytes = kBlockSize;
                job->user_data = nullptr;
                check(IMB_SUBMIT_JOB(FMgr));
            }
            while (IMB_JOB* done = IMB_FLUSH_JOB(FMgr))
                check(done);
            for (const TLaneSegment& s : segments) {
                if (s.length <= offset)
                    continue;
                const std::size_t end = std::min(offset + kJobBytes, s.length);
                std::memcpy(FIvs[std::size_t(s.lane)].bytes, s.data + end - kBlockSize, kBlockSize);
            }
        }
    }

private:
    struct Iv {
        alignas(16) std::uint8_t bytes[kBlockSize];
    };
    void check(IMB_JOB* job) {
        if (job == nullptr) {
            const int error = imb_get_errno(FMgr);
            if (error != 0)
                throw std::runtime_error(imb_get_strerror(error));
            return;
        }
        if (job->status != IMB_STATUS_COMPLETED)
            throw std::runtime_error("multi-buffer CBC job failed");
    }

    IMB_MGR* FMgr; // the thread's manager, set up once per thread
    alignas(16) std::uint32_t FEncKeys[15 * 4];
    alignas(16) std::uint32_t FDecKeys[15 * 4];
    std::vector<Iv> FIvs;
};

} // namespace

namespace {
// Setting up a manager is costly (it is large and probes the CPU): each
// thread sets up one and keeps it. nullptr when the CPU lacks AES support.
IMB_MGR* threadManager() {
    thread_local const std::unique_ptr<IMB_MGR, MgrFree> mgr = []() {
        std::unique_ptr<IMB_MGR, MgrFree> m(alloc_mb_mgr(0));
        if (!m)
            return m;
        IMB_ARCH arch = IMB_ARCH_NONE;
        init_mb_mgr_auto(m.get(), &arch);
        if (arch == IMB_ARCH_NONE || arch == IMB_ARCH_NOAESNI || imb_get_errno(m.get()) != 0)
            m.reset();
        return m;
    }();
    return mgr.get();
}
} // namespace

std::unique_ptr<TLaneCipher> makeMultiBufferLaneCipher(const QByteArray& key, int lanes) {
    if (key.size() != kKeySize)
        return nullptr;
    IMB_MGR* mgr = threadManager();
    if (!mgr)
        return nullptr;
    return std::make_unique<TMultiBufferLaneCipher>(mgr, key, lanes);
}

} // namespace crypto
