// Spot relay between node links: distinct PC61 and PC11 sentences arrive from one linked node
// as "AA00" records of the front-end link and go through the link reader, the sentence
// checks, the spot intake (checks, dupe test, lookups, spot file) and the fan-out to a
// second linked node and 1, 100 or 1000 users, through to the bytes handed to the front-end
// link's writer. A fake front end on loopback drains the output outside the timing.
// Each spot has its own DX call and spotter, so none is refused as a dupe or for its rate.
// The PC93 case: announcements from 500 nodes of the network, each new to the node time
// table, delivered to the users and relayed once to the second link.
//
//   node_relay_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>


#include "app/node.h"
#include "front_end_sink.h"
#include "support/files.h"
#include "support/test_node.h"

namespace {

using namespace qz;

// Band centres (kHz) the spots are spread over, so the dupe test sees distinct spots.
constexpr int kSpotsPerMinute = 50;
constexpr int kBands[] = {1820, 3520, 7010, 10110, 14020, 18075, 21020, 24895, 28020, 50100};

struct RelayRig {
  explicit RelayRig(int users) {
    Node& n = t.node;
    qz::test::PutShippedCountryFile(n.home);
    n.geo.cty.ReadWT_Mod();
    n.settings.ClusterCall = "GB7AAA";
    n.settings.MaxSpots = 200000;
    n.bulletins.DimSpotAndAnnStores(n.settings.MaxSpots, 1000);
    n.utc.CheckTodaysDate();

    link::Link& link = n.link;
    front.Connect();
    link.FrontEndHello = true;

    const int last = users + 2;
    link.FirstStream = 1;
    link.LoadStreams(1, last, 0);
    link.HighestStreamLabel = last;
    auto nodeLink = [&](int s, const char* call, int state) {
      link::Stream& row = link.Row(s);
      row.Callsign = call;
      row.StreamState = state;
      row.LinkKind = 3;
      row.ConnId = s;
      row.NodeInitFlags = 0x3FB;
    };
    link.FrontEndVersion = "4.00";
    nodeLink(1, "GB7SRC", 118);  // where the spots come from
    nodeLink(2, "GB7DST", 117);  // a second link they are relayed to
    for (int i = 0; i < users; ++i) {
      link::Stream& row = link.Row(i + 3);
      row.Callsign = "G" + std::to_string(i % 10) + "U" + std::to_string(i) + "A";
      row.BaseCall = row.Callsign;
      row.StreamState = 7;
      row.ConnId = i + 3;
      row.Width = i % 4 == 0 ? 80 : 75;
      row.UserFlags = 0x2 | 0x8;  // spots and announcements
      row.DxbmMask = {0u, 0u};
    }
    received += front.Drain();
  }

  // The n-th distinct spot as the front end would hand it over: a PC61 or, every other one,
  // the PC11 of an old-style path.
  std::string Record(std::int64_t i) {
    // Fifty spots a minute, as a busy network carries: the clock moves on a minute every
    // fifty spots and each spot carries the minute it was sent in.
    if (i % kSpotsPerMinute == 0 && i > 0) t.clock.Advance(std::chrono::seconds(60));
    const int minute = 4 * 60 + 40 + static_cast<int>(i / kSpotsPerMinute);
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d%02dZ", minute / 60 % 24, minute % 60);
    const char letters[] = {static_cast<char>('A' + i % 26), static_cast<char>('A' + (i / 26) % 26),
                            static_cast<char>('A' + (i / 676) % 26)};
    const std::string dx = "K" + std::to_string((i / 17576) % 10) + std::string(letters, 3);
    const int band = kBands[i % 10];
    const std::string freq = std::to_string(band + static_cast<int>((i / 10) % 40)) + "." + std::to_string(i % 10);
    // A spotter is taken for a few spots at a time only: each spot has its own.
    const std::string spotter = "DL" + std::to_string((i / 17576) % 10) + std::string(letters, 3);
    std::string line = (i % 2 == 0 ? "PC61^" : "PC11^") + freq + "^" + dx + "^14-Dec-2026^" + std::string(hhmm) + "^cq test^" + spotter + "^GB7SRC^";
    line += i % 2 == 0 ? "192.0.2.7^H20^~" : "H20^~";
    return "AA00^1^" + line + "\r\n\x03";
  }

  // The n-th PC93 announcement: one of 500 origin nodes, its stamp rising by a second per
  // round of them, its text its own.
  std::string Pc93Record(std::int64_t i) {
    const std::int64_t j = i % 500;
    const char letters[] = {static_cast<char>('A' + j % 26), static_cast<char>('A' + j / 26)};
    const std::string origin = "GB7" + std::string(letters, 2) + "X";
    const std::string stamp = std::to_string(1000 + i / 500);
    return "AA00^1^PC93^" + origin + "^" + stamp + "^*^DL1ABC^*^net test number " + std::to_string(i) +
           "^H98^\r\n\x03";
  }

  qz::test::TestNode t;
  qz::bench::FrontEndSink front{t};
  std::size_t received = 0;
};

void BM_SpotRelay(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  RelayRig rig(users);
  Node& n = rig.t.node;
  const int acceptedBefore = n.spots.SpotsAccepted;
  std::int64_t i = 0;
  for (auto _ : state) {
    const std::string record = rig.Record(i++);
    const auto start = std::chrono::steady_clock::now();
    n.link.WinsockCluster.OnDataArrival(record);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (i % 16 == 0 || users >= 100) rig.received += rig.front.Drain();
  }
  rig.received += rig.front.Drain();
  state.counters["users"] = users;
  state.counters["accepted"] = static_cast<double>(n.spots.SpotsAccepted - acceptedBefore) /
                               static_cast<double>(state.iterations());
  state.counters["bytes/spot"] = static_cast<double>(rig.received) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
// 6000 spots: two hours of a busy network; the 14-minute dupe window holds about 700.
BENCHMARK(BM_SpotRelay)->Arg(1)->Arg(100)->Arg(1000)->Iterations(6000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Pc93Relay(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  RelayRig rig(users);
  Node& n = rig.t.node;
  std::int64_t i = 0;
  for (auto _ : state) {
    const std::string record = rig.Pc93Record(i++);
    const auto start = std::chrono::steady_clock::now();
    n.link.WinsockCluster.OnDataArrival(record);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (i % 16 == 0 || users >= 100) rig.received += rig.front.Drain();
  }
  rig.received += rig.front.Drain();
  state.counters["users"] = users;
  state.counters["taken"] = static_cast<double>(n.nodes.Pc93AnnCount) / static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(n.nodes.NodeTsmList.size() - 1);
  state.counters["bytes/pc93"] = static_cast<double>(rig.received) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pc93Relay)->Arg(1)->Arg(100)->Arg(1000)->Iterations(6000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
