// What the shape of the network costs the node: a PC9x peer (GB7QZB) that names thousands of
// nodes new here in one burst, each node's C record naming the node before it and a user;
// the cost of one user record and one link record as the network grows; one record that
// cuts off tens of thousands of nodes (a C record of the peer, or a D record cutting off a
// hub); and a peer naming 200,000 users. Each burst is one read of the front end, with a
// local user's SH/DX at its end, as a busy node takes them: the reply waits for the whole
// read.
//
// Counters: burst_s (the read, from its arrival to the reply handed to the front end),
// walks (whole walks of the map the burst cost), per-record microseconds; for the record
// that cuts the nodes off, cut_s (from its arrival until the cut is worked off, over as
// many loop turns as turns), reply_s (until the end of the turn that hands the SH/DX reply
// on), longest_turn_s (the longest turn, that a user's line arriving meanwhile waits behind)
// and forgotten_kept (the nodes remembered as forgotten, at their bound); and the process's
// resident memory after the users were taken in.
//
//   network_map_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/node.h"
#include "front_end_sink.h"
#include "nodes/remote_users.h"
#include "support/test_node.h"

namespace {

using namespace qz;
using Clock = std::chrono::steady_clock;

// GC0AAA, GC1AAA, ... GC9AAA, GC0AAB, ...
std::string NodeCall(int i) {
  std::string call = "GC" + std::to_string(i % 10);
  for (int n = i / 10, k = 0; k < 3; ++k, n /= 26) call.insert(3, 1, static_cast<char>('A' + n % 26));
  return call;
}

std::string UserCall(int i) { return qz::bench::NumberedCall(i); }

double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  double kb = 0;
  while (status >> key) {
    if (key == "VmRSS:" && status >> kb) return kb / 1024.0;
  }
  return 0;
}

struct NetworkRig {
  NetworkRig() {
    qz::bench::PeerAndUsers(t, front, "GB7QZB", "QZC", 117, 1);
  }

  // Hands the read to the node and turns the loop once; the seconds it took.
  double Read(const std::string& read) {
    const auto start = Clock::now();
    t.node.link.WinsockCluster.OnDataArrival(read);
    t.loop.poll();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    front.Drain();
    return seconds;
  }

  std::string Record(const std::string& line) { return "AA00^1^" + line + "\r\n\x03"; }

  // Nodes from..to-1, each named by its own C record linked to the one before it (the first
  // to the peer), each with one user.
  std::string NewNodes(int from, int to) {
    std::string read;
    for (int i = from; i < to; ++i) {
      const std::string before = i == 0 ? "GB7QZB" : NodeCall(i - 1);
      read += Record("PC92^" + NodeCall(i) + "^100^C^5" + NodeCall(i) + ":5457^5" + before + "^1" + UserCall(i) +
                     "^H95^");
    }
    return read;
  }

  static constexpr const char* kShowDx = "AA00^2^SH/DX\r\n\x03";

  qz::test::TestNode t;
  qz::bench::FrontEndSink front{t};
  std::int64_t stamp = 200;
};

// A burst of new nodes, and the reply that waits behind it.
void BM_NewNodesInOneBurst(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    NetworkRig rig;
    const std::string read = rig.NewNodes(0, count) + NetworkRig::kShowDx;
    const std::uint64_t walks = rig.t.node.nodes.Network.Walks();
    state.ResumeTiming();
    const double seconds = rig.Read(read);
    state.SetIterationTime(seconds);
    state.counters["burst_s"] = seconds;
    state.counters["walks"] = static_cast<double>(rig.t.node.nodes.Network.Walks() - walks);
    state.counters["nodes_known"] = static_cast<double>(rig.t.node.nodes.Network.Ways().size());
  }
}
BENCHMARK(BM_NewNodesInOneBurst)->Arg(250)->Arg(2000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One record at a time in a network of the given size: a user of a node far away logs in
// or out (kind 0), or a node far away gains and loses a link to a new leaf (kind 1).
void BM_OneRecord(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool linkRecord = state.range(1) == 1;
  NetworkRig rig;
  rig.Read(rig.NewNodes(0, count));
  double total = 0, worst = 0;
  std::int64_t i = 0;
  const std::uint64_t walks = rig.t.node.nodes.Network.Walks();
  for (auto _ : state) {
    const std::string origin = NodeCall(static_cast<int>(i / 2 % count));
    const std::string stamp = std::to_string(rig.stamp++);
    const char* type = i % 2 == 0 ? "A" : "D";
    const std::string entry = linkRecord ? "5" + NodeCall(100000 + static_cast<int>(i / 2)) : "1" + UserCall(count + static_cast<int>(i / 2));
    const double seconds = rig.Read(rig.Record("PC92^" + origin + "^" + stamp + "^" + type + "^^" + entry + "^H95^") +
                                    NetworkRig::kShowDx);
    state.SetIterationTime(seconds);
    total += seconds;
    worst = std::max(worst, seconds);
    ++i;
  }
  state.counters["nodes"] = count;
  state.counters["walks"] = static_cast<double>(rig.t.node.nodes.Network.Walks() - walks);
  state.counters["record_us"] = total / static_cast<double>(i) * 1e6;
  state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_OneRecord)
    ->ArgsProduct({{250, 1000, 5000}, {0, 1}})
    ->Iterations(400)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One record forgets tens of thousands of nodes, in two shapes: the peer names them linked to
// it, a thousand a record, then one C record of it names none (shape 0); or the peer names a
// hub, the hub names them linked to it in the order their calls sort, and one D record of the
// peer cuts the hub (shape 1).
void BM_OneRecordCutsMany(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool hub = state.range(1) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    NetworkRig rig;
    std::vector<std::string> calls;
    for (int i = 0; i < count; ++i) calls.push_back(NodeCall(i));
    if (hub) std::sort(calls.begin(), calls.end());
    const std::string namer = hub ? "GB7HUB" : "GB7QZB";
    std::string read =
        hub ? rig.Record("PC92^GB7QZB^" + std::to_string(rig.stamp++) + "^A^^5GB7HUB^H99^") : std::string();
    for (int from = 0; from < count; from += 1000) {
      std::string line = "PC92^" + namer + "^" + std::to_string(rig.stamp++) + "^A^";
      for (int i = from; i < std::min(from + 1000, count); ++i) line += "^5" + calls[static_cast<std::size_t>(i)];
      read += rig.Record(line + "^H99^");
    }
    rig.Read(read);
    // The burst is taken in slices, one a loop turn.
    const std::size_t whole = static_cast<std::size_t>(count) + (hub ? 2 : 1);
    for (int turns = 0; turns < 1000 && rig.t.node.nodes.Network.Ways().size() < whole; ++turns) rig.t.loop.poll();
    const std::size_t known = rig.t.node.nodes.Network.Ways().size();
    const std::string record = hub ? "PC92^GB7QZB^" + std::to_string(rig.stamp++) + "^D^^5GB7HUB^H99^"
                                   : "PC92^GB7QZB^" + std::to_string(rig.stamp++) + "^C^5GB7QZB:5457^1G4QZB^H99^";
    const std::string cut = rig.Record(record) + NetworkRig::kShowDx;
    state.ResumeTiming();
    // The first turn takes the record and the SH/DX, and hands the reply on at its end; the
    // cut may go on over later turns, each of which a user's line may wait behind.
    const auto start = Clock::now();
    rig.t.node.link.WinsockCluster.OnDataArrival(cut);
    rig.t.loop.poll();
    const double reply = std::chrono::duration<double>(Clock::now() - start).count();
    double longest = reply;
    int turns = 1;
    for (; turns < 10000 && nodes::NetworkWorkLeft(rig.t.node); ++turns) {
      const auto turn = Clock::now();
      rig.t.loop.poll();
      longest = std::max(longest, std::chrono::duration<double>(Clock::now() - turn).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rig.front.Drain();
    state.SetIterationTime(seconds);
    state.counters["cut_s"] = seconds;
    state.counters["reply_s"] = reply;
    state.counters["longest_turn_s"] = longest;
    state.counters["turns"] = turns;
    state.counters["nodes_before"] = static_cast<double>(known);
    state.counters["nodes_after"] = static_cast<double>(rig.t.node.nodes.Network.Ways().size());
    state.counters["forgotten_kept"] = static_cast<double>(rig.t.node.nodes.ForgottenNodes.size());
  }
}
BENCHMARK(BM_OneRecordCutsMany)
    ->ArgsProduct({{20000, 40000}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A peer names 200,000 users of its own, 20 a record, in bursts of 500 records as the front
// end hands them on; then a user record costs what it costs beside them.
void BM_PeerNamesManyUsers(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  for (auto _ : state) {
    NetworkRig rig;
    double total = 0, worst = 0;
    std::string read;
    int records = 0;
    for (int u = 0; u < users; u += 20) {
      std::string line = "PC92^GB7QZB^" + std::to_string(rig.stamp++) + "^A^";
      for (int k = u; k < std::min(u + 20, users); ++k) line += "^1" + UserCall(k);
      read += rig.Record(line + "^H99^");
      if (++records % 500 == 0 || u + 20 >= users) {
        const double seconds = rig.Read(read + NetworkRig::kShowDx);
        total += seconds;
        worst = std::max(worst, seconds);
        read.clear();
      }
    }
    state.SetIterationTime(total);
    state.counters["taken_in_s"] = total;
    state.counters["worst_read_ms"] = worst * 1e3;
    state.counters["users_known"] = rig.t.node.nodes.FullUserListCount;
    state.counters["rss_MB"] = ResidentMb();
  }
}
BENCHMARK(BM_PeerNamesManyUsers)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
