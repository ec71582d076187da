// Cost of a table by register number: a device description may name register
// 65535, so the table is grown to 65536 entries on demand and every entry is
// then found by its number. The whole round must stay far below 50 ms.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "ParamList.h"

namespace {

constexpr std::int32_t kLastRegister = 65535;

// The readers' own pattern: grow the table until it holds entry k, then find k.
void BM_GrowOnDemandAndFindEach(benchmark::State& state) {
  for (auto _ : state) {
    TParamList table;
    for (std::int32_t k = 0; k <= kLastRegister; ++k) {
      while (table.Count() <= k) table.AddText("");
      TParamListItem* item = table.Find(k);
      item->Value = k;
      benchmark::DoNotOptimize(item);
    }
  }
  state.SetItemsProcessed(state.iterations() * (kLastRegister + 1));
}
BENCHMARK(BM_GrowOnDemandAndFindEach)->Unit(benchmark::kMillisecond);

// Growing first, then finding every entry, with the growth and the lookups
// reported apart.
void BM_GrowTo65535(benchmark::State& state) {
  for (auto _ : state) {
    TParamList table;
    while (table.Count() <= kLastRegister) table.Add(0, "", 0.0L);
    benchmark::DoNotOptimize(table.FirstItem());
  }
}
BENCHMARK(BM_GrowTo65535)->Unit(benchmark::kMillisecond);

void BM_FindEveryOneOf65536(benchmark::State& state) {
  TParamList table;
  while (table.Count() <= kLastRegister) table.Add(0, "", 0.0L);
  for (auto _ : state) {
    for (std::int32_t k = 0; k <= kLastRegister; ++k) benchmark::DoNotOptimize(table.Find(k));
  }
  state.SetItemsProcessed(state.iterations() * (kLastRegister + 1));
}
BENCHMARK(BM_FindEveryOneOf65536)->Unit(benchmark::kMillisecond);

// Copying a full table, as the poller's lists are copied when it starts.
void BM_CopyTo65536(benchmark::State& state) {
  TParamList table;
  while (table.Count() <= kLastRegister) table.Add(1, "register name", 1.0L);
  std::unique_ptr<TParamList> copy;
  for (auto _ : state) {
    table.CopyTo(copy);
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_CopyTo65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
