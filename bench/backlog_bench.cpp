// A backlog after a restart: the node comes back to a front end that kept 2,500 lines an
// older-style peer (GB7OLD) sent during a 15 s outage, spots and announcements in turn, and
// hands them over at once, as qzfront does (each second's lines after its "AA39"). The
// figure is the wall time from the hand-over until every one of them has reached the
// node's second link (GB7AAA, a PC92 node taken back as it was, whose "PC20" of the
// set-up waits in the paced send queue), and until an announcement a user typed right
// after the hand-over has reached it too. The node's timers run on wall time, so the send
// queue ticks as it would for real; a fake front end on loopback reads what the node
// writes.
//
//   backlog_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/node.h"
#include "front_end_sink.h"
#include "support/files.h"
#include "support/test_node.h"

namespace {

using namespace qz;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 2500;
constexpr int kOutageSeconds = 15;
constexpr int kUsers = 100;
// Past this the run is called off: the paced queue of old took minutes.
constexpr auto kGiveUp = std::chrono::seconds(120);

// Counts what the node sends on one stream: lines holding a marker, and one text.
class StreamCount {
 public:
  StreamCount(int stream, std::string_view marker, std::string_view live)
      : stream_(std::to_string(stream)), marker_(marker), live_(live) {}

  void Take(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (std::size_t end = pending_.find('\x04'); end != std::string::npos; end = pending_.find('\x04', start)) {
      Record(std::string_view(pending_).substr(start, end - start));
      start = end + 1;
    }
    pending_.erase(0, start);
  }
  int Marked() const { return marked_; }
  bool Live() const { return live_seen_; }

 private:
  void Record(std::string_view r) {
    const std::size_t a = r.find('\x03');
    if (a == std::string_view::npos) return;
    const std::size_t b = r.find('\x03', a + 1);
    const std::string_view code = r.substr(0, a);
    const std::string_view field1 = r.substr(a + 1, b == std::string_view::npos ? b : b - a - 1);
    const std::string_view rest = b == std::string_view::npos ? std::string_view() : r.substr(b + 1);
    const std::string_view text = rest.substr(0, rest.rfind('\x03'));
    if (code == "-1") {
      broadcast_.assign(text);
    } else if (code == "-2") {
      if (("\x05" + std::string(text)).find("\x05" + stream_ + "\x05") != std::string::npos) Count(broadcast_);
    } else if (code == "0" && field1 == stream_) {
      Count(text);
    }
  }
  void Count(std::string_view text) {
    for (std::size_t at = text.find(marker_); at != std::string_view::npos; at = text.find(marker_, at + 1)) ++marked_;
    if (text.find(live_) != std::string_view::npos) live_seen_ = true;
  }

  std::string stream_, marker_, live_;
  std::string pending_, broadcast_;
  int marked_ = 0;
  bool live_seen_ = false;
};

struct BacklogRig {
  BacklogRig() {
    Node& n = t.node;
    qz::test::PutShippedCountryFile(n.home);
    n.geo.cty.ReadWT_Mod();
    n.settings.ClusterCall = "GB7BBB";
    n.settings.NodeTable.NodeCall.push_back("GB7AAA");
    n.settings.NodeTable.NodeType.push_back("QZC");
    n.settings.NodeTable.NodeCall.push_back("GB7OLD");
    n.settings.NodeTable.NodeType.push_back("ARC");
    // A busy contest weekend: no cap on spots a minute below the peer's rate.
    n.settings.NewMaxSpotsPerMin = kLines;
    n.bulletins.DimSpotAndAnnStores(10000, 1000);
    n.utc.CheckTodaysDate();
    // Both links settled when the node died, as it kept them on disk.
    std::filesystem::create_directories(n.home / "data/pc9x");
    qz::test::Put(n.home / "data/pc9x/Links.txt", " Links\r\nGB7AAA 2001 117 5115\r\nGB7OLD 2002 29 1019\r\n");
    n.nodes.LoadNodeTsmList();

    front.Connect();
    link::Link& link = n.link;
    link.FrontEndHello = true;
    link.FrontEndHello2 = true;
    link.FrontEndVersion = "4.00";
    std::string records = "AA01^1^" + std::to_string(kUsers + 2) + "\x03";
    records += "AA38^GB7AAA^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^0^2001\x03";
    records += "AA38^GB7OLD^2^2^127.0.0.1^cyan^14-Dec-2026 0440Z^0^2002\x03";
    for (int i = 0; i < kUsers; ++i) {
      const int s = i + 3;
      records += "AA38^G" + std::to_string(i % 10) + "U" + std::string(1, static_cast<char>('A' + i / 10 % 26)) +
                 std::string(1, static_cast<char>('A' + i % 26)) + "^" + std::to_string(s) +
                 "^2^10.0.0.9^yellow^14-Dec-2026 0440Z^1^" + std::to_string(3000 + s) + "\x03";
    }
    link.WinsockCluster.OnDataArrival(records);
    front.Drain();
  }

  // The kept lines as qzfront hands them over: the outage's seconds in turn, each second's
  // lines in one "AA00" after their "AA39".
  std::string HandOver() const {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(t.clock.Now().time_since_epoch()).count();
    std::string records;
    char line[200];
    int i = 0;
    for (int second = 0; second < kOutageSeconds; ++second) {
      records += "AA39^2^" + std::to_string(now - kOutageSeconds + second) + "\x03" "AA00^2^";
      for (const int end = kLines * (second + 1) / kOutageSeconds; i < end; ++i) {
        const char a = static_cast<char>('A' + i / 26 % 26), b = static_cast<char>('A' + i / 676 % 26),
                   c = static_cast<char>('A' + i % 26);
        if (i % 5 == 4) {
          std::snprintf(line, sizeof line, "PC12^G0OLD^*^held %d^ ^GB7OLD^0^H29^~\r\n", i);
        } else {
          std::snprintf(line, sizeof line, "PC11^%d.%d^K%d%c%c%c^14-Dec-2026^0440Z^held %d^G4%c%c%c^GB7OLD^H29^~\r\n",
                        14000 + i % 340, i % 10, i % 10, a, b, c, i, c, b, a);
        }
        records += line;
      }
      records += "\x03";
    }
    return records;
  }

  qz::test::TestNode t;
  qz::bench::FrontEndSink front{t};
};

void BM_BacklogAfterRestart(benchmark::State& state) {
  double backlogSeconds = 0, liveSeconds = 0;
  int reached = 0;
  for (auto _ : state) {
    BacklogRig rig;
    const std::string handOver = rig.HandOver();
    StreamCount second(1, "^held ", "^live from a user^");
    std::string bytes;
    link::Link& link = rig.t.node.link;

    const auto start = Clock::now();
    link.WinsockCluster.OnDataArrival(handOver);
    link.WinsockCluster.OnDataArrival("AA00^3^ANNOUNCE FULL live from a user\r\n\x03");
    auto last = start;
    Clock::time_point allIn{}, liveIn{};
    while (Clock::now() - start < kGiveUp && (allIn == Clock::time_point{} || liveIn == Clock::time_point{})) {
      bytes.clear();
      rig.front.Drain(&bytes);
      second.Take(bytes);
      const auto now = Clock::now();
      if (second.Marked() >= kLines && allIn == Clock::time_point{}) allIn = now;
      if (second.Live() && liveIn == Clock::time_point{}) liveIn = now;
      // The node's timers run on the wall clock's time.
      const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
      rig.t.loop.advance(step);
      last += step;
    }
    const auto end = allIn == Clock::time_point{} ? Clock::now() : allIn;
    backlogSeconds += std::chrono::duration<double>(end - start).count();
    liveSeconds += std::chrono::duration<double>((liveIn == Clock::time_point{} ? Clock::now() : liveIn) - start).count();
    reached += second.Marked();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["held"] = kLines;
  state.counters["reached"] = reached / n;
  state.counters["all_in_s"] = backlogSeconds / n;
  state.counters["live_in_s"] = liveSeconds / n;
}
BENCHMARK(BM_BacklogAfterRestart)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
