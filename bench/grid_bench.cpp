// The grid database at the size a busy node reaches: the load of grid.dat with its
// verification pass, the locator of a call (asked for every spot), and the reading of a
// spot comment for locators (run for every spot as well).
//
//   grid_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "geo/geo.h"
#include "geo/grid_learning.h"
#include "support/test_node.h"

namespace {

namespace fs = std::filesystem;

// A grid.dat of n records in ascending order, as the node writes it.
std::string MakeGridFile(int n) {
  std::string text = "20240115\r\n";
  text.reserve(static_cast<std::size_t>(n) * 22 + 16);
  char line[48];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, "DL%07d J%c%d%d 240101\r\n", i, 'N' + i % 3, i % 10, (i / 10) % 10);
    text += line;
  }
  return text;
}

void PutGridFile(const fs::path& home, int n) {
  fs::create_directories(home / "data/grid");
  std::ofstream(home / "data/grid/grid.dat", std::ios::binary | std::ios::trunc) << MakeGridFile(n);
}

void BM_LoadGrids(benchmark::State& state) {
  qz::test::TestNode t;
  PutGridFile(t.node.home, static_cast<int>(state.range(0)));
  for (auto _ : state) t.node.geo.LoadGrids();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadGrids)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_GridForCall(benchmark::State& state) {
  qz::test::TestNode t;
  PutGridFile(t.node.home, 500000);
  t.node.geo.LoadGrids();
  std::string grid;
  char call[16];
  int i = 0;
  for (auto _ : state) {
    std::snprintf(call, sizeof call, "DL%07d", (i++ * 7919) % 600000);  // some absent
    benchmark::DoNotOptimize(t.node.geo.GridForCall(call, grid));
  }
}
BENCHMARK(BM_GridForCall);

void BM_ReadGridComment(benchmark::State& state) {
  static constexpr const char* kComments[] = {"JO22<>JN33", "TNX QSO 73", "JO22 ES JN33",
                                              "FT8 -12 dB", "559 IN JN33", "(JO22)JN33"};
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(qz::geo::ReadGridComment(kComments[i++ % 6], "JJ00", "JJ00"));
}
BENCHMARK(BM_ReadGridComment);

}  // namespace

BENCHMARK_MAIN();
