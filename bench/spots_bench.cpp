// The per-user spot lines of one spot for 5000 users: the fan-out's hot path. Users have
// a realistic mix of widths and options, so a spot needs a few dozen distinct lines and
// every further user costs one cache look-up. For comparison, the same lines built fresh
// for every user. Also the band plan's classification and the dupe test.
//
//   spots_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bulletins/spot_store.h"
#include "filters/band_plan.h"
#include "spots/custom_line.h"
#include "spots/spot_lines.h"
#include "support/test_node.h"

namespace {

using namespace qz;

struct User {
  int width;
  std::uint32_t flags;
};

std::vector<User> Users(int n) {
  static constexpr int kWidths[] = {75, 75, 75, 75, 80, 79, 130, 45, 100, 75};
  static constexpr std::uint32_t kFlags[] = {0, 0, 0x800, 0x1000, 0x200, 0x2000, 0x100, 0x4000, 0x400, 0x900};
  std::vector<User> users;
  for (int i = 0; i < n; ++i) users.push_back({kWidths[i % 10], kFlags[(i / 10) % 10]});
  return users;
}

spots::SpotSides Sides() {
  spots::SpotSides s;
  s.Dx = {"K", 291, "5", "8", 5, 8, "MA", "FN42"};
  s.Spotter = {"DL", 230, "14", "28", 14, 28, "", "JO62"};
  return s;
}

void BM_PerUserLinesCached(benchmark::State& state) {
  const std::vector<User> users = Users(static_cast<int>(state.range(0)));
  std::string l1, l2;
  spots::BuildDxDeLines("DL1ABC", "14025.1", "14025.10", "K1ABC", "CQ CQ up 2", l1, l2);
  spots::CustomLineBuilder builder;
  std::size_t bytes = 0;
  for (auto _ : state) {
    builder.ResetCustomLineCache(Sides(), "1234Z");
    for (const User& u : users) {
      int width = u.width;
      bytes += builder.BuildCustomSpot2(u.flags & spots::kFlagTwoDecimals ? l2 : l1, true, width, u.flags).size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["lines/spot"] = static_cast<double>(builder.LinesBuilt());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PerUserLinesCached)->Arg(5000);

void BM_PerUserLinesFresh(benchmark::State& state) {
  const std::vector<User> users = Users(static_cast<int>(state.range(0)));
  std::string l1, l2;
  spots::BuildDxDeLines("DL1ABC", "14025.1", "14025.10", "K1ABC", "CQ CQ up 2", l1, l2);
  spots::CustomLineBuilder builder;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const User& u : users) {
      builder.ResetCustomLineCache(Sides(), "1234Z");
      int width = u.width;
      bytes += builder.BuildCustomSpot2(u.flags & spots::kFlagTwoDecimals ? l2 : l1, true, width, u.flags).size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PerUserLinesFresh)->Arg(5000);

void BM_BandPlanClassify(benchmark::State& state) {
  filters::BandPlan plan;
  std::int64_t f = core::Freq::FromKHz(1800).units;
  int hits = 0;
  for (auto _ : state) {
    plan.SpotFreq = core::Freq::FromUnits(f);
    hits += plan.spotfreq2DxBM({0, 4});
    f = f >= core::Freq::FromKHz(450000).units ? core::Freq::FromKHz(1800).units : f + 77777;
  }
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_BandPlanClassify);

// The dupe test in a store whose 14-minute window holds state.range(0) spots.
void BM_DupeFoundFullWindow(benchmark::State& state) {
  test::TestNode t;
  t.node.settings.MaxSpots = 200000;
  t.node.utc.CheckTodaysDate();
  bulletins::SpotStoreRing& store = t.node.bulletins.SpotStore;
  store.Dimension(t.node.settings.MaxSpots);
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    bulletins::StoredSpot s;
    s.record = "x";
    s.dxCall = "DX" + std::to_string(i);
    s.frequency = core::Freq::FromKHz(14000 + i % 300);
    s.spotter = "SP" + std::to_string(i % 500);
    s.comment = "CQ";
    s.epochMinutes = static_cast<std::int32_t>(t.node.utc.EpochMinutes);
    store.Append(std::move(s));
  }
  store.SpotWindowStart = 0;
  core::StringArray fields = {"PC11", "14025.0", "NEWDX", "14-Dec-2026", "0440Z", "CQ", "DL1ABC", "QZ2NODE", "H5", "~"};
  t.node.spots.SpotterBase = "DL1ABC";
  t.node.spots.PosterOnly = true;  // compare only: keep the store as it is
  int dupes = 0;
  for (auto _ : state) dupes += t.node.spots.DupeFound(fields);
  benchmark::DoNotOptimize(dupes);
}
BENCHMARK(BM_DupeFoundFullWindow)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
