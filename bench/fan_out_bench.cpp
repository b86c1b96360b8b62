// The fan-out of one accepted spot to 1, 100, 1000 and 5000 logged-in users, through to
// the bytes handed to the front-end link's writer (the socket's output buffer; a fake
// front end on loopback drains it between spots, outside the timing).
//
// The users have a mix of line widths, frequency resolutions, add-ons, QZ11 clients and
// band-mode masks, so a spot needs a few dozen distinct lines. The time per spot should
// grow linearly with the users; "ns/user" is the time per spot divided by the users.
// Users who see the same line share one broadcast pair on the link; "pair:0" measures the
// same fan-out with one record per user.
//
//   fan_out_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include "app/node.h"
#include "support/files.h"
#include "support/test_node.h"

namespace {

using namespace qz;
namespace asio = boost::asio;
using asio::ip::tcp;

struct FanOutRig {
  explicit FanOutRig(int users) {
    Node& n = t.node;
    qz::test::PutShippedCountryFile(n.home);
    n.geo.cty.ReadWT_Mod();
    n.settings.ClusterCall = "QZ1NODE";
    n.settings.MaxSpots = 1000;
    n.utc.CheckTodaysDate();

    link::Link& link = n.link;
    link.WinsockCluster.Connect("127.0.0.1", acceptor.local_endpoint().port());
    qz::test::RunUntil(t.loop, [&] { return link.WinsockCluster.State() != 6; });
    acceptor.accept(peer);

    const int last = users + 2;
    link.FirstStream = 1;
    link.LoadStreams(1, last, 0);
    auto node = [&](int s, const char* call, int state) {
      link::Stream& row = link.Row(s);
      row.Callsign = call;
      row.StreamState = state;
      row.LinkKind = 3;
      row.ConnId = s;
    };
    node(1, "QZ2NODE", 27);
    node(2, "QZ3NODE", 118);
    static constexpr int kWidths[] = {75, 75, 75, 75, 80, 79, 130, 45, 100, 75};
    static constexpr std::uint32_t kFlags[] = {0x2,    0x2,    0x802,  0x1002, 0x202,
                                               0x2002, 0x102,  0x4002, 0x402,  0x902};
    for (int i = 0; i < users; ++i) {
      link::Stream& row = link.Row(i + 3);
      row.Callsign = "U" + std::to_string(i) + "AA";
      row.BaseCall = row.Callsign;
      row.StreamState = 7;
      row.ConnId = i + 3;
      row.Width = kWidths[i % 10];
      row.UserFlags = kFlags[(i / 10) % 10];
      row.SpotFormat = i % 50 == 0 ? -1 : 0;
      row.DxbmMask = {i % 3 == 0 ? 0u : 1006827524u, 15370u};
    }

    // One spot through the intake builds the lines the fan-out sends.
    const std::string line = "PC11^14025.0^K1ABC^14-Dec-2026^0440Z^CQ CQ up 2^DL1ABC^QZ2NODE^H5^~";
    core::SplitToArray(line, n.nodes.RxSplit, "^");
    link.CurrentStream = 1;
    n.spots.ProcessPC11(line, false, false);
    Drain();
    linesBefore = n.spots.stats.SpotLinesSent;
  }

  void Drain() {
    for (int i = 0; i < 50; ++i) {
      t.loop.poll();
      t.loop.runOneFor(std::chrono::milliseconds(1));
      std::size_t available = peer.available();
      if (available == 0 && i > 3) break;
      std::string bytes(available, '\0');
      if (available != 0) asio::read(peer, asio::buffer(bytes));
      received += available;
    }
  }

  qz::test::TestNode t;
  asio::io_context peerIo;
  tcp::acceptor acceptor{peerIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  tcp::socket peer{peerIo};
  std::size_t received = 0;
  std::int64_t linesBefore = 0;
};

void BM_FanOutOneSpot(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  FanOutRig rig(users);
  Node& n = rig.t.node;
  n.link.UserBroadcast = state.range(1) != 0;
  const std::size_t bytesBefore = rig.received;
  for (auto _ : state) {
    n.link.ItemKind = 2;
    n.link.CurrentStream = 1;
    const auto start = std::chrono::steady_clock::now();
    n.spots.OutputSpotToAll("QZ2NODE");
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    rig.Drain();
  }
  const double spots = static_cast<double>(state.iterations());
  state.counters["users"] = users;
  state.counters["lines/spot"] = static_cast<double>(n.spots.stats.SpotLinesSent - rig.linesBefore) / spots;
  state.counters["distinct lines"] = static_cast<double>(n.spots.customLines.LinesBuilt());
  state.counters["ns/user"] = benchmark::Counter(static_cast<double>(users),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
  state.counters["link bytes/spot"] = static_cast<double>(rig.received - bytesBefore) / spots;
  state.SetItemsProcessed(state.iterations() * users);
}
// The second argument: 1 with the broadcast pair for users who see the same line, 0 with
// one record per user.
BENCHMARK(BM_FanOutOneSpot)
    ->ArgNames({"users", "pair"})
    ->Args({1, 1})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({5000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
