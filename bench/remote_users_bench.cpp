// What a peer's users cost the node's file of them (data/pc9x/RemoteUsers.txt): a DXSpider
// link that has named 20,000 (or 200,000) users, 30 of whom log in or out a second, as PC92
// D and A records; with every third record a local user's SH/DX in the same read, as a busy
// node takes them. A minute of virtual time: the clock moves 33 ms a record and the node's
// timers run as they fall due. The home folder is a real one (the system's temp folder), so
// that the syncs cost what they cost.
//
// Timed per record: the reader's pass with its end-of-turn output, and the timers the step
// fires. Counters, a minute's worth: rewrites of the file, MB written by the process (less
// what went to the front end), CPU seconds of the loop thread and of the whole process; the
// reply time of the SH/DX commands (from the read to the reply handed to the front end), and
// the loop's time in a timer turn that wrote the file.
//
//   remote_users_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/node.h"
#include "front_end_sink.h"
#include "support/test_node.h"

namespace {

using namespace qz;
using Clock = std::chrono::steady_clock;

constexpr int kLocalUsers = 10;
constexpr int kChangesPerSecond = 30;

// A call of its own for each of the peer's users.
std::string PeerUser(int i) { return qz::bench::NumberedCall(i); }

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Bytes the process handed to write() and its kin, every thread counted.
double BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

struct ChurnRig {
  explicit ChurnRig(int peerUsers) {
    qz::bench::PeerAndUsers(t, front, "GB7DXS", "DXS", 118, kLocalUsers);
    Node& n = t.node;
    // What the link's C record told at link-up, as the tables keep it.
    nodes::Nodes& nodes = n.nodes;
    std::vector<std::string> users;
    users.reserve(static_cast<std::size_t>(peerUsers));
    for (int i = 0; i < peerUsers; ++i) users.push_back(PeerUser(i) + " GB7DXS");
    std::sort(users.begin(), users.end());
    nodes.FullUserList.resize(1);
    nodes.FullUserList.insert(nodes.FullUserList.end(), users.begin(), users.end());
    nodes.FullUserListCount = peerUsers;
    nodes.FullUserList.resize(nodes.FullUserList.size() + static_cast<std::size_t>(peerUsers / 2) + 2);
    nodes.RoutingList = {" RoutingList", "GB7DXS GB7DXS"};
    nodes.RoutingListCount = 1;
    nodes.NetworkTablesChanged();
    n.link.WinsockCluster.OnDataArrival("AA00^1^PC92^GB7DXS^9999^A^^1" + PeerUser(0) + "^H99^\r\n\x03");
    t.loop.advance(std::chrono::milliseconds(2000));
    nodes.KeptRemoteUsers.Flush();
    received += front.Drain();
  }

  // The i-th record: the (i / 2)-th user logs out, then in again.
  std::string PeerRecord(std::int64_t i, int peerUsers) {
    const std::string user = PeerUser(static_cast<int>(i / 2 % peerUsers));
    return "AA00^1^PC92^GB7DXS^" + std::to_string(10000 + i) + "^" + (i % 2 == 0 ? "D" : "A") + "^^1" + user +
           "^H99^\r\n\x03";
  }

  qz::test::TestNode t;
  qz::bench::FrontEndSink front{t};
  std::size_t received = 0;
};

void BM_PeerUserChurn(benchmark::State& state) {
  const int peerUsers = static_cast<int>(state.range(0));
  ChurnRig rig(peerUsers);
  Node& n = rig.t.node;
  const nodes::RemoteUsersFile& file = n.nodes.KeptRemoteUsers;
  const std::int64_t rewritesBefore = file.Rewrites(), handedBefore = file.BytesHanded();
  const double bytesBefore = BytesWritten();
  const double loopCpuBefore = CpuSeconds(RUSAGE_THREAD), allCpuBefore = CpuSeconds(RUSAGE_SELF);
  const std::size_t receivedBefore = rig.received;
  std::vector<double> replies;  // ms
  double loopBusy = 0, writeTurns = 0;
  int writes = 0;
  std::int64_t i = 0;
  for (auto _ : state) {
    std::string read = rig.PeerRecord(i, peerUsers);
    const bool command = i % 3 == 0;
    if (command) read += "AA00^" + std::to_string(2 + i / 3 % kLocalUsers) + "^SH/DX\r\n\x03";
    const auto start = Clock::now();
    n.link.WinsockCluster.OnDataArrival(read);
    rig.t.loop.poll();  // the turn ends: the reply goes to the front end's socket
    const auto replied = Clock::now();
    // 30 records a second: 33, 33 and 34 ms.
    const std::int64_t rewrites = file.Rewrites();
    rig.t.loop.advance(std::chrono::milliseconds(i % 3 == 2 ? 34 : 33));
    const auto end = Clock::now();
    if (file.Rewrites() != rewrites) {
      // A timer's write: what the loop spent on it, the text made and handed on.
      writeTurns += std::chrono::duration<double, std::milli>(end - replied).count();
      ++writes;
    }
    const double pass = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(pass);
    loopBusy += pass;
    if (command) replies.push_back(std::chrono::duration<double, std::milli>(replied - start).count());
    ++i;
    if (i % 16 == 0) rig.received += rig.front.Drain();
  }
  rig.received += rig.front.Drain();
  const double minutes = static_cast<double>(i) / kChangesPerSecond / 60.0;
  const double loopCpu = CpuSeconds(RUSAGE_THREAD) - loopCpuBefore, allCpu = CpuSeconds(RUSAGE_SELF) - allCpuBefore;
  // The minute's writes, not the rewrite of the node closing: a write handed to the worker
  // and not yet done is counted as handed.
  const std::int64_t rewrites = file.Rewrites() - rewritesBefore, handed = file.BytesHanded() - handedBefore;
  const double written = BytesWritten() - bytesBefore;
  n.nodes.KeptRemoteUsers.Flush();
  const double toFrontEnd = static_cast<double>(rig.received - receivedBefore);
  state.counters["peer_users"] = peerUsers;
  state.counters["rewrites/min"] = static_cast<double>(rewrites) / minutes;
  state.counters["MB/min"] = std::max(written - toFrontEnd, static_cast<double>(handed)) / 1e6 / minutes;
  state.counters["loop_busy_s/min"] = loopBusy / minutes;
  state.counters["loop_cpu_s/min"] = loopCpu / minutes;
  state.counters["all_cpu_s/min"] = allCpu / minutes;
  std::sort(replies.begin(), replies.end());
  const auto at = [&](double share) { return replies.empty() ? 0 : replies[static_cast<std::size_t>(share * static_cast<double>(replies.size() - 1))]; };
  state.counters["reply_p50_ms"] = at(0.5);
  state.counters["reply_p99_ms"] = at(0.99);
  state.counters["reply_max_ms"] = at(1.0);
  state.counters["reply_bytes"] = toFrontEnd / static_cast<double>(std::max<std::size_t>(replies.size(), 1));
  state.counters["timer_write_ms"] = writes > 0 ? writeTurns / writes : 0;
  state.SetItemsProcessed(state.iterations());
}
// A minute of changes at 30 a second.
BENCHMARK(BM_PeerUserChurn)->Arg(20000)->Arg(200000)->Iterations(1800)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
