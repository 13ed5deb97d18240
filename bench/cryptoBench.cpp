// encryptBytes / decryptBytes on one 10 MiB chunk against a bare OpenSSL EVP
// AES-256-CBC loop doing the same cipher work: same key, same fixed IV, same
// input bytes, padding off and the output buffer allocated once. The bare loop
// is the floor; what ours costs above it (allocation of the result, the
// padding block, context set-up, the unpad check) is printed at the end as
// "overhead vs bare EVP".
//
//   cryptoBench [--benchmark_repetitions=N] [--benchmark_filter=...]
//
// Times are CPU times of the process (page faults of fresh buffers included),
// which other load on the machine disturbs less than wall time. With
// repetitions, the fastest run of each benchmark enters the comparison.
#include "crypto/securityUnit.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr qsizetype kChunk = 10 * 1024 * 1024; // 10,485,760 bytes
constexpr int kBlock = 16;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const std::uint8_t* u8(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}
std::uint8_t* u8(QByteArray& a) {
    return reinterpret_cast<std::uint8_t*>(a.data());
}

// Inputs built once: the plain chunk, the same chunk with its padding block
// (what the cipher really processes), and its encryption.
struct Fixture {
    QByteArray key = deriveKey(QStringLiteral("geheim"));
    QByteArray plain;
    QByteArray padded;
    QByteArray cipher;

    Fixture() {
        plain.resize(kChunk);
        for (qsizetype i = 0; i < kChunk; ++i)
            plain[i] = char((i * 7 + 3) % 251);
        padded = pkcs7Pad(plain);
        cipher = encryptBytes(plain, key);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// One bare EVP pass over len bytes; the context is re-keyed (which resets the
// IV) each time, as every call of ours starts a fresh chain.
bool bareCbc(EVP_CIPHER_CTX* ctx, int enc, const Fixture& f, const std::uint8_t* in,
             std::uint8_t* out, int len) {
    int outLen = 0;
    return EVP_CipherInit_ex(ctx, nullptr, nullptr, u8(f.key), u8(fixedIV()), enc) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
           EVP_CipherUpdate(ctx, out, &outLen, in, len) == 1 && outLen == len;
}

CtxPtr newCtx(int enc, const Fixture& f) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, u8(f.key), u8(fixedIV()),
                                 enc) != 1)
        ctx.reset();
    return ctx;
}

void BM_encryptBytes(benchmark::State& state) {
    const Fixture& f = fixture();
    if (f.cipher.size() != kChunk + kBlock) {
        state.SkipWithError("encryptBytes gave a result of the wrong length");
        return;
    }
    for (auto _ : state) {
        QByteArray out = encryptBytes(f.plain, f.key);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}

void BM_bareEvpEncrypt(benchmark::State& state) {
    const Fixture& f = fixture();
    CtxPtr ctx = newCtx(1, f);
    QByteArray out(f.padded.size(), Qt::Uninitialized);
    // Same work as ours, checked once before timing.
    if (!ctx || !bareCbc(ctx.get(), 1, f, u8(f.padded), u8(out), int(f.padded.size())) ||
        out != f.cipher) {
        state.SkipWithError("bare EVP encryption differs from encryptBytes");
        return;
    }
    for (auto _ : state) {
        if (!bareCbc(ctx.get(), 1, f, u8(f.padded), u8(out), int(f.padded.size()))) {
            state.SkipWithError("EVP encryption failed");
            break;
        }
        benchmark::DoNotOptimize(out.constData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}

void BM_decryptBytes(benchmark::State& state) {
    const Fixture& f = fixture();
    if (decryptBytes(f.cipher, f.key) != f.plain) {
        state.SkipWithError("decryptBytes does not give the plain chunk back");
        return;
    }
    for (auto _ : state) {
        QByteArray out = decryptBytes(f.cipher, f.key);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * f.cipher.size());
}

void BM_bareEvpDecrypt(benchmark::State& state) {
    const Fixture& f = fixture();
    CtxPtr ctx = newCtx(0, f);
    QByteArray out(f.cipher.size(), Qt::Uninitialized);
    if (!ctx || !bareCbc(ctx.get(), 0, f, u8(f.cipher), u8(out), int(f.cipher.size())) ||
        out != f.padded) {
        state.SkipWithError("bare EVP decryption differs from the padded chunk");
        return;
    }
    for (auto _ : state) {
        if (!bareCbc(ctx.get(), 0, f, u8(f.cipher), u8(out), int(f.cipher.size()))) {
            state.SkipWithError("EVP decryption failed");
            break;
        }
        benchmark::DoNotOptimize(out.constData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * f.cipher.size());
}

BENCHMARK(BM_encryptBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bareEvpEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decryptBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bareEvpDecrypt)->Unit(benchmark::kMillisecond);

// Prints as the console reporter does and keeps, per benchmark, the fastest
// CPU time per iteration and the throughput of that run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal; a custom display reporter does not get the
    // library's own choice.
    TRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    struct Best {
        double seconds = 0; // CPU time per iteration
        double bytesPerSecond = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const double seconds = run.cpu_accumulated_time / double(run.iterations);
            Best& best = FBest[run.run_name.function_name];
            if (best.seconds == 0 || seconds < best.seconds) {
                best.seconds = seconds;
                const auto it = run.counters.find("bytes_per_second");
                best.bytesPerSecond = it != run.counters.end() ? double(it->second) : 0;
            }
        }
    }

    // Writes the comparison of ours against the bare loop; false when one of
    // the pair did not run.
    bool printComparison(const char* label, const std::string& ours,
                         const std::string& bare) const {
        const auto o = FBest.find(ours);
        const auto b = FBest.find(bare);
        if (o == FBest.end() || b == FBest.end())
            return false;
        // MB = 10^6 bytes; the table above counts in MiB (its "M/s").
        const double mb = 1e6;
        std::printf("%s: ours %.1f MB/s, bare EVP %.1f MB/s, time ours/bare %.3f, "
                    "overhead vs bare EVP: %+.1f%%\n",
                    label, o->second.bytesPerSecond / mb, b->second.bytesPerSecond / mb,
                    o->second.seconds / b->second.seconds,
                    (o->second.seconds / b->second.seconds - 1.0) * 100.0);
        return true;
    }

private:
    std::map<std::string, Best> FBest;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    const bool enc =
        reporter.printComparison("encryptBytes", "BM_encryptBytes", "BM_bareEvpEncrypt");
    const bool dec =
        reporter.printComparison("decryptBytes", "BM_decryptBytes", "BM_bareEvpDecrypt");
    if (!enc && !dec)
        std::printf("no pair of ours and bare EVP ran; no ratio to print\n");
    return 0;
}
