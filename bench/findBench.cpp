// Searching a vault of 10,000 stored files in 100 folders by name (every
// table read and every name unsealed, as each search does) against walking
// the same folder tree on disk. Goal: the search in at most 200 ms. The time
// and the ratio to the raw walk are printed at the end.
#include "ops/findEntries.h"
#include "searchVault.h"
#include "vault/vault.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kFolders = kSearchFolders;
constexpr int kFilesPerFolder = kSearchFilesPerFolder;

struct Fixture {
    QTemporaryDir dir;
    TVault vault;
    Fixture() {
        vault.setRoot(dir.path() + QStringLiteral("/[hortbox]/"));
        QDir().mkpath(vault.root());
        vault.setPassword(QStringLiteral("geheim"));
        fillSearchVault(vault);
        vault.loadLookup();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double gRaw = 0, gFind = 0, gFindCpu = 0;

void BM_RawTreeWalk(benchmark::State& state) {
    for (auto _ : state) {
        int n = 0;
        QDirIterator it(fixture().vault.root(), QDir::AllEntries | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            n += it.fileInfo().isDir() ? 0 : 1;
        }
        benchmark::DoNotOptimize(n);
    }
}

void BM_FindInWholeVault(benchmark::State& state) {
    const TNamePattern pattern(QStringLiteral("*42-7*.TXT"));
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = findEntries(fixture().vault, TFolderPosition{}, pattern).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.benchmark_name().find("Raw") != std::string::npos) {
                gRaw = r.GetAdjustedRealTime();
            } else {
                gFind = r.GetAdjustedRealTime();
                gFindCpu = r.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_RawTreeWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInWholeVault)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (gRaw > 0)
        std::printf("search of %d names in %d folders: %.1f ms (goal <= 200 ms; %.1f ms of CPU), "
                    "%.2f times the raw walk of the folder tree\n",
                    kFolders * kFilesPerFolder, kFolders, gFind, gFindCpu, gFind / gRaw);
    benchmark::Shutdown();
    return 0;
}
