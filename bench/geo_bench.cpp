// Load times of the country file and of the US/VE state database, and the cost of one
// callsign lookup. The goals: the full country file and a state database of a million
// lines each load in well under a second.
//
//   geo_bench [--benchmark_filter=...]
// The real country file is the one the repository ships as starter data (data/starter/cty.dat).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "geo/country_file.h"
#include "geo/lookup.h"
#include "geo/usdb.h"
#include "support/files.h"
#include "support/test_node.h"

namespace {

namespace fs = std::filesystem;

void Put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool PutRealCty(const fs::path& home) { return qz::test::PutShippedCountryFile(home); }

// A sorted state database of n calls, as the builders write it.
std::string MakeUsdb(int n) {
  static constexpr const char* kCodes[] = {"CA", "TX", "FL", "NY", "OH", "ON", "BC", "AK", "HI", "PR"};
  std::string text = "20261210 BC\n";
  text.reserve(static_cast<std::size_t>(n) * 12 + 16);
  char line[32];
  for (int i = 0; i < n; ++i) {
    // K, N and W calls in ascending order.
    const char first = i < n / 3 ? 'K' : i < 2 * n / 3 ? 'N' : 'W';
    std::snprintf(line, sizeof line, "%c%07d %s\n", first, i, kCodes[i % 10]);
    text += line;
  }
  text.replace(text.size() - 1, 1, "\r\n");
  return text;
}

void BM_ReadWT_Mod(benchmark::State& state) {
  qz::test::TestNode t;
  if (!PutRealCty(t.node.home)) {
    state.SkipWithError("the shipped country file data/starter/cty.dat is missing");
    return;
  }
  qz::geo::CountryFile cty{t.node};
  for (auto _ : state) {
    cty.ReadWT_Mod();
    benchmark::DoNotOptimize(cty.PrefixTable.data());
  }
  state.counters["countries"] = cty.CountryCount();
  state.counters["exact calls"] = static_cast<double>(cty.ExactCallTable.size() - 1);
}
BENCHMARK(BM_ReadWT_Mod)->Unit(benchmark::kMillisecond);

void BM_GetStatesAndCall(benchmark::State& state) {
  qz::test::TestNode t;
  qz::geo::CountryFile cty{t.node};
  qz::geo::Usdb usdb{t.node, cty};
  Put(t.node.home / "data/files/usdbsorted.txt", MakeUsdb(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    usdb.GetStatesAndCall();
    t.node.ui.Rtb[0].Clear();
    benchmark::DoNotOptimize(usdb.USDB.data());
  }
  state.counters["calls"] = static_cast<double>(usdb.USDB.size() - 1);
}
BENCHMARK(BM_GetStatesAndCall)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_NewLookUpCallsign(benchmark::State& state) {
  qz::test::TestNode t;
  if (!PutRealCty(t.node.home)) {
    state.SkipWithError("the shipped country file data/starter/cty.dat is missing");
    return;
  }
  qz::geo::CountryFile cty{t.node};
  qz::geo::Usdb usdb{t.node, cty};
  qz::geo::Lookup lookup{t.node, cty, usdb};
  cty.ReadWT_Mod();
  Put(t.node.home / "data/files/usdbsorted.txt", MakeUsdb(1'000'000));
  usdb.GetStatesAndCall();
  static constexpr const char* kCalls[] = {"DL1ABC", "K0000123", "JA1ABC/P", "EA8/G4ABC", "VK2XYZ",
                                           "W0999999", "9M6/LA7XK", "LU1ABC", "ZS6ABC", "VE3ABC"};
  lookup.LookupSlot = 4;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup.NewLookUpCallsign(kCalls[i % 10], 1 + static_cast<int>(i & 1)));
    ++i;
  }
}
BENCHMARK(BM_NewLookUpCallsign);

}  // namespace

BENCHMARK_MAIN();
