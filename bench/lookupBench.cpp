// Resolving every name of a 10,000-entry lookup table: load the table from
// disk, then translate each display name to its storage name and each
// storage name back to its display name. Goal: under 100 ms for the lot.
#include "crypto/securityUnit.h"
#include "vault/lookupTable.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEntries = 10000;

struct Fixture {
    QTemporaryDir dir;
    QString path;
    QStringList names;
    QByteArray key = deriveKey(QStringLiteral("geheim"));
    Fixture() {
        path = dir.filePath(QStringLiteral("lookup"));
        TLookupTable table;
        table.update(dir.path() + QLatin1Char('/'), [&](TLookupTable& t) {
            for (int i = 0; i < kEntries; ++i) {
                names << QStringLiteral("Dokument %1.docx").arg(i);
                t.append(QStringLiteral("%1").arg(1000000000 + i), sealText(names.back(), key));
            }
        });
    }
};

void BM_ResolveEveryName(benchmark::State& state) {
    static Fixture f;
    for (auto _ : state) {
        TLookupTable t;
        t.load(f.path);
        for (const QString& name : f.names)
            benchmark::DoNotOptimize(t.storageNameOf(name, f.key));
        for (qsizetype i = 0; i < t.count(); ++i)
            benchmark::DoNotOptimize(t.displayNameAt(i, f.key));
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ResolveEveryName)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
