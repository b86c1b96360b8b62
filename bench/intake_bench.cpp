// The intake of one spot from a node link (time and shape checks, calls, band plan, dupe
// test, rate limits, the spot file, the store) with 0, 10,000, 100,000 and 200,000 spots
// in the 14-minute dupe window. The cost per spot should not depend on the window.
//
// Each spot is new (a fresh DX call), so the dupe test has to look at the whole window to
// be sure; the fan-out has no user to serve and the link is down, so nothing is sent.
// Also the dupe test alone, and a DX call spotted again and again inside the window.
//
//   intake_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/node.h"
#include "bulletins/spot_store.h"
#include "platform/memory.h"
#include "support/files.h"
#include "support/test_node.h"

namespace {

using namespace qz;

// Calls of the form K1ABC, K2XYZ: every number gives another valid US call.
std::string CallOf(int n, char prefix) {
  std::string call(1, prefix);
  call += static_cast<char>('0' + n % 10);
  n /= 10;
  for (int k = 0; k < 3; ++k) {
    call += static_cast<char>('A' + n % 26);
    n /= 26;
  }
  return call;
}

struct IntakeRig {
  explicit IntakeRig(int windowSpots) {
    Node& n = t.node;
    qz::test::PutShippedCountryFile(n.home);
    n.geo.cty.ReadWT_Mod();
    n.settings.ClusterCall = "QZ1NODE";
    n.settings.MaxSpots = 200000;
    n.utc.CheckTodaysDate();
    n.link.FirstStream = 1;
    n.link.LoadStreams(1, 1, 0);
    link::Stream& row = n.link.Row(1);
    row.Callsign = "QZ2NODE";
    row.StreamState = 27;
    row.LinkKind = 3;
    row.ConnId = 1;

    // The window: spots of other calls, all accepted this minute.
    bulletins::SpotStoreRing& store = n.bulletins.SpotStore;
    store.Dimension(n.settings.MaxSpots);
    const auto now = static_cast<std::int32_t>(n.utc.EpochMinutes);
    for (int i = 0; i < windowSpots; ++i) {
      bulletins::StoredSpot s;
      s.dxCall = CallOf(i, 'W');
      s.record = "QZ11^14025.0^" + s.dxCall +
                 "^14-Dec-2026^0440Z^CQ^DL1ABC^99^QZ1NODE^QZ1NODE^8^5^28^14^MA^^K^DL^FN42^JO62^^0^42/-71^^" +
                 std::to_string(now);
      s.frequency = core::Freq::FromKHz(14000 + i % 300);
      s.spotter = "DL" + std::to_string(i % 500) + "AB";
      s.comment = "CQ";
      s.epochMinutes = now;
      s.dxPrefix = "K";
      s.spotterPrefix = "DL";
      store.Append(std::move(s));
    }
    store.SpotWindowStart = 0;
  }

  // One spot of a fresh DX call. The time field alternates so that no spot minute fills
  // up and the rate limits let every spot through.
  void Offer(int k) {
    const std::string dx = CallOf(k, 'K');
    const std::string line = "PC11^" + std::to_string(14000 + k % 300) + ".0^" + dx + "^14-Dec-2026^" +
                             (k % 2 ? "0440Z" : "0439Z") + "^CQ CQ^" + CallOf(k % 997, 'N') + "^QZ2NODE^H5^~";
    Node& n = t.node;
    core::SplitToArray(line, n.nodes.RxSplit, "^");
    n.link.CurrentStream = 1;
    n.spots.ProcessPC11(line, false, false);
  }

  qz::test::TestNode t;
};

void BM_IntakeOneSpot(benchmark::State& state) {
  IntakeRig rig(static_cast<int>(state.range(0)));
  Node& n = rig.t.node;
  const int acceptedBefore = n.spots.SpotsAccepted;
  int k = 0;
  for (auto _ : state) rig.Offer(k++);
  state.counters["window"] = static_cast<double>(state.range(0));
  state.counters["accepted"] = static_cast<double>(n.spots.SpotsAccepted - acceptedBefore) /
                               static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntakeOneSpot)->Arg(0)->Arg(10000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMicrosecond);

// The dupe test alone for a new DX call.
void BM_DupeFoundNewCall(benchmark::State& state) {
  IntakeRig rig(static_cast<int>(state.range(0)));
  Node& n = rig.t.node;
  core::StringArray fields = {"PC11", "14025.0", "NEWDX", "14-Dec-2026", "0440Z", "CQ", "DL1ABC", "QZ2NODE", "H5", "~"};
  n.spots.SpotterBase = "DL1ABC";
  n.spots.PosterOnly = true;  // compare only: keep the store as it is
  int dupes = 0;
  for (auto _ : state) dupes += n.spots.DupeFound(fields);
  benchmark::DoNotOptimize(dupes);
}
BENCHMARK(BM_DupeFoundNewCall)->Arg(0)->Arg(10000)->Arg(100000)->Arg(200000);

// A DX call that already stands state.range(0) times in the window, each from another
// spotter: the dupe test compares the new report with every one of them.
void BM_DupeFoundBusyCall(benchmark::State& state) {
  IntakeRig rig(100000);
  Node& n = rig.t.node;
  bulletins::SpotStoreRing& store = n.bulletins.SpotStore;
  const int copies = static_cast<int>(state.range(0));
  for (int i = 0; i < copies; ++i) {
    bulletins::StoredSpot s;
    s.dxCall = "BUSYDX";
    s.record = "QZ11^14025.0^BUSYDX";
    s.frequency = core::Freq::FromKHz(14025);
    s.spotter = "SK" + std::to_string(i);
    s.comment = "CQ";
    s.epochMinutes = static_cast<std::int32_t>(n.utc.EpochMinutes);
    store.Append(std::move(s));
  }
  core::StringArray fields = {"PC11", "14025.0", "BUSYDX", "14-Dec-2026", "0440Z", "CQ", "DL1ABC", "QZ2NODE", "H5", "~"};
  n.spots.SpotterBase = "DL1ABC";
  n.spots.PosterOnly = true;
  int dupes = 0;
  for (auto _ : state) dupes += n.spots.DupeFound(fields);
  benchmark::DoNotOptimize(dupes);
}
BENCHMARK(BM_DupeFoundBusyCall)->Arg(10)->Arg(100)->Arg(1000);

// The memory of a full store: 200,000 spots of a day's mix (many calls, comments, spotters
// and nodes), added as the history load adds them. Reports the bytes per spot the ring
// holds and the growth of the process's resident set.
void BM_StoreOfTwoHundredThousandSpots(benchmark::State& state) {
  for (auto _ : state) {
    const std::int64_t before = platform::ResidentSetBytes().value_or(0);
    bulletins::SpotStoreRing store;
    store.Dimension(200000);
    static constexpr const char* kComments[] = {"CQ", "up 2", "FT8 -12dB", "", "tnx QSO", "CW 23 dB 25 WPM CQ",
                                                "599 JA", "QSX 14027", "NCDXF B", "big signal"};
    static constexpr const char* kNodes[] = {"QZ1NODE", "QZ2NODE", "GB7ABC", "DB0XYZ-3", "K1TTT"};
    for (int i = 0; i < 200000; ++i) {
      bulletins::StoredSpot s;
      s.dxCall = CallOf(i % 30000, "KWNAG"[i % 5]);
      s.spotter = CallOf((i * 7) % 5000, "DGOSF"[i % 5]);
      s.comment = kComments[i % 10];
      const std::string freq = std::to_string(1800 + (i * 37) % 50000) + "." + std::to_string(i % 10);
      const std::string node = kNodes[i % 5];
      s.record = "QZ11^" + freq + "^" + s.dxCall + "^14-Dec-2026^" + std::to_string(1000 + i % 1400) + "Z^" +
                 s.comment + "^" + s.spotter + "^" + std::to_string(i % 12) + "^" + node + "^" + node + "^" +
                 std::to_string(1 + i % 75) + "^" + std::to_string(1 + i % 40) + "^28^14^^^K^DL^FN" +
                 std::to_string(10 + i % 80) + "^JO62^^" + std::to_string(i % 3) + "^42/-71^^" +
                 std::to_string(29500000 + i / 100);
      s.frequency = core::Freq::Parse(freq);
      s.epochMinutes = 29500000 + i / 100;
      s.dxPrefix = "K";
      s.spotterPrefix = "DL";
      store.Append(std::move(s));
    }
    const std::int64_t after = platform::ResidentSetBytes().value_or(0);
    state.counters["ring bytes/spot"] = static_cast<double>(store.BytesHeld()) / 200000.0;
    state.counters["RSS growth MB"] = static_cast<double>(after - before) / 1e6;
  }
}
BENCHMARK(BM_StoreOfTwoHundredThousandSpots)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
