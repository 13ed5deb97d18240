// Listing a vault folder of 10,000 stored files (names, sizes, dates) against
// reading the raw folder's directory entries and sizes. Goal: at most 3 times
// the raw read. The ratio is printed at the end.
#include "crypto/securityUnit.h"
#include "platform/timeZone.h"
#include "vault/fileList.h"
#include "vault/lookupTable.h"
#include "vault/vault.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Ten thousand entries gives storage names 1000000000 to 1000009999, all of the same ten digits.
constexpr int kFiles = 10000;

struct Fixture {
    QTemporaryDir dir;
    TVault vault;
    Fixture() {
        vault.setRoot(dir.path() + QStringLiteral("/[hortbox]/"));
        QDir().mkpath(vault.root());
        vault.setPassword(QStringLiteral("geheim"));
        // One 100-byte plaintext is encrypted once and the same bytes are written to every file,
        // so all stored files have equal size.
        const QByteArray content = encryptBytes(QByteArray(100, 'x'), vault.sessionKey());
        TLookupTable table;
        // All 10,000 entries are appended inside one update of the current folder's table rather
        // than one update per file.
        table.update(vault.currentFolderPath(), [&](TLookupTable& t) {
            for (int i = 0; i < kFiles; ++i) {
                const QString storage = QString::number(1000000000 + i);
                t.append(storage, vault.sealName(QStringLiteral("Datei %1.txt").arg(i)));
                QFile f(vault.root() + storage);
                f.open(QIODevice::WriteOnly);
                f.write(content);
            }
        });
        // Loading the table here lets BM_VaultFolderListing find it already loaded, so its
        // iterations time only the listing.
        vault.loadLookup();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double gRaw = 0, gList = 0, gFirst = 0;

void BM_RawDirectoryRead(benchmark::State& state) {
    const QString folder = fixture().vault.root();
    for (auto _ : state) {
        qint64 total = 0;
        int n = 0;
        // Only files are listed, hidden and system ones included; folders are not descended into.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            it.next();
            // Asking each entry's size makes the raw read pay for file metadata too, as a listing
            // of sizes must.
            total += it.fileInfo().size();
            ++n;
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(n);
    }
}

// The folder listed again, its table unchanged: the loaded table is kept.
void BM_VaultFolderListing(benchmark::State& state) {
    TVault& vault = fixture().vault;
    for (auto _ : state) {
        auto entries = buildFileList(vault, true);
        // Sorting with a default TSortState is part of the timed listing.
        sortFileList(entries, TSortState{});
        benchmark::DoNotOptimize(entries);
    }
}

// The folder listed for the first time: the table is read and every name unsealed.
void BM_VaultFolderListingFirstTime(benchmark::State& state) {
    for (auto _ : state) {
        // A new vault per iteration starts with no loaded table, so every pass reads the table and
        // unseals every name.
        TVault vault;
        vault.setRoot(fixture().vault.root());
        vault.setPassword(fixture().vault.password());
        auto entries = buildFileList(vault, true);
        sortFileList(entries, TSortState{});
        benchmark::DoNotOptimize(entries);
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // All three benchmarks report in milliseconds, so the printed quotients have no unit;
            // each run overwrites its global, so the last run reported is the one compared.
            const double t = r.GetAdjustedRealTime();
            if (r.benchmark_name().find("Raw") != std::string::npos)
                gRaw = t;
            else if (r.benchmark_name().find("FirstTime") != std::string::npos)
                gFirst = t;
            else
                gList = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_RawDirectoryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VaultFolderListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VaultFolderListingFirstTime)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    platform::pinLocalTimeZone(); // as the programs do
    benchmark::Initialize(&argc, argv);
    // Builds the vault of 10,000 files before any benchmark runs.
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With the raw benchmark filtered out gRaw stays 0 and no ratio is printed, which also avoids
    // dividing by zero.
    if (gRaw > 0) {
        std::printf("listing of %d stored files / raw directory read: %.2f  (goal <= 3)\n", kFiles,
                    gList / gRaw);
        std::printf("first listing (table read and unsealed) / raw directory read: %.2f\n",
                    gFirst / gRaw);
    }
    benchmark::Shutdown();
    return 0;
}
