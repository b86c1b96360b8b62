// The spot filter for one user per call, as the fan-out asks it for every logged-in user:
// a user with masks, keywords, a band-time window and country and state lists for All and
// for the spot's band, against a spot that passes every step (the longest road), and a
// plain user without lists for comparison.
//
//   filters_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filters/filters.h"
#include "support/test_node.h"

namespace {

using namespace qz;

struct Fixture {
  test::TestNode t;
  filters::Filters& f = t.node.filters;

  explicit Fixture(bool lists) {
    Node& n = t.node;
    n.link.StreamTable.resize(4);
    link::Stream& s = n.link.StreamTable[3];
    s.Callsign = "K1ABC";
    s.StreamState = 7;
    s.UserFlags = 254 | 0x80000 | 0x400000;
    s.DxbmMask = {filters::kDefaultDxbmWord1, filters::kDefaultDxbmWord2};
    if (lists) {
      f.StoreFilterValue(s, filters::kKeyword, 0, "CONTEST,IOTA,QSL,SOTA,TEST,WWFF,2,0");
      f.SetBandTimeWindow(s, 6, "1,360,1200");
      // A hundred-country pass list for the DX station (found by bisection), a short list
      // of origins for 20 m, a state list and a DX state list.
      std::vector<std::string> many{"K"};
      for (int i = 0; i < 99; ++i) many.push_back("P" + std::to_string(1000 + i * 7));
      std::sort(many.begin(), many.end());
      std::string text;
      for (const std::string& m : many) text += m + ",";
      f.StoreFilterValue(s, filters::kDxcty, 0, text + "6,1");
      f.StoreFilterValue(s, filters::kDoc, 0, "JA,UA,0,0");
      f.StoreFilterValue(s, filters::kDoc, 6, "DL,F,G,I,K,PA,VE,2,1");
      f.StoreFilterValue(s, filters::kDos, 0, "CA,MA,NY,TX,1,1");
      f.StoreFilterValue(s, filters::kDxstate, 0, "AK,HI,0,0");
    }
    n.link.CurrentStream = 3;
    n.link.ItemKind = 2;
    n.ui.FanOutActive = 1;
    n.spots.SpotComment = "CQ NA up 2 tnx QSO";
    n.spots.SpotCommentUpper = "CQ NA UP 2 TNX QSO";
    n.spots.SpotMinuteOfDay = 600;
    n.geo.lookup.LookupSlot = 4;
    geo::LookupSlotData& slot = n.geo.lookup.Slots[4];
    slot.OriginPrefix = "K";
    slot.OriginState = "MA";
    slot.DxPrefix = "K";
    slot.DxState = "TX";
    f.bandPlan.SpotFreq = core::Freq::FromKHz(14195);  // 20-SSB: not masked by default
    f.spotfreq2DxBM();
  }
};

void BM_SpotFilterMixedFilters(benchmark::State& state) {
  Fixture fx(true);
  bool passed = false;
  for (auto _ : state) {
    passed = fx.f.SpotFilter(0);
    benchmark::DoNotOptimize(passed);
  }
  if (!passed) state.SkipWithError("the spot should pass every step");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpotFilterMixedFilters);

void BM_SpotFilterNoLists(benchmark::State& state) {
  Fixture fx(false);
  bool passed = false;
  for (auto _ : state) {
    passed = fx.f.SpotFilter(0);
    benchmark::DoNotOptimize(passed);
  }
  if (!passed) state.SkipWithError("the spot should pass");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpotFilterNoLists);

}  // namespace

BENCHMARK_MAIN();
