#pragma once
// A node with the real country file and a connected fake front end: stream 1 node link
// QZ2NODE of the old style, stream 2 node link QZ3NODE that speaks PC9x, streams 3 to 5 users G4ABC,
// W1AW and VE3XYZ. Announcements, talk and bulletins are fed as the node dispatcher and
// the PC93 handler hand them over; the lines each stream receives are read off the wire.
#include <algorithm>
#include <map>

#include "nodes/node_init_flags.h"
#include "spots/intake_test_support.h"

namespace qz::bulletins::test {

using spots::test::Out;

struct TrafficHarness : spots::test::IntakeHarness {
  static constexpr int kMaxAnn = 200;

  TrafficHarness() {
    Node& n = t.node;
    n.bulletins.DimSpotAndAnnStores(50, kMaxAnn);
    n.bulletins.DimWwvAndWcyStores(100, 100);
    Row(2).StreamState = 118;  // a PC9x link, whose peer has sent its K record
    Row(2).NodeInitFlags = nodes::kPeerSentPc92;
    n.bulletins.OnPrompt = [this](int stream) { ++prompts[stream]; };
  }

  Bulletins& b = t.node.bulletins;
  std::map<int, int> prompts;

  void Split(std::string_view line) { core::SplitToArray(line, t.node.nodes.RxSplit, "^"); }
  // A PC12 as the dispatcher hands it over.
  bool Pc12FromNode(int stream, std::string_view line) {
    Split(line);
    link.CurrentStream = stream;
    t.node.spots.Pc12FromNode = true;
    const bool shown = b.ProcessPC12(false);
    t.node.spots.Pc12FromNode = false;
    return shown;
  }
  // A PC93 announcement as its handler hands it over.
  bool Pc93Ann(int stream, std::string_view line) {
    Split(line);
    link.CurrentStream = stream;
    return b.ProcessPC12(true);
  }
  bool Pc23(int stream, std::string_view line) {
    Split(line);
    link.CurrentStream = stream;
    return b.ProcessPC23();
  }
  bool Pc73(int stream, std::string_view line) {
    Split(line);
    link.CurrentStream = stream;
    return b.ProcessPC73(line);
  }
  // Moves the clock on in steps the node sees, so it notices every midnight on the way.
  void Minutes(int n) {
    for (; n > 0; n -= 600) {
      t.clock.Advance(std::chrono::minutes(std::min(n, 600)));
      t.node.utc.CheckTodaysDate();
    }
  }
  // The records stored in the announcement ring, newest first.
  std::vector<std::string> AnnRecords() {
    std::vector<std::string> out;
    const AnnRing& r = b.AnnStore;
    for (int j = r.head, n = 0; n <= r.MaxIndex(); j = j == 0 ? r.MaxIndex() : j - 1, ++n) {
      if (r.records[static_cast<std::size_t>(j)].empty()) break;
      out.push_back(r.records[static_cast<std::size_t>(j)]);
    }
    return out;
  }
};

struct TrafficTest : ::testing::Test, TrafficHarness {
  void SetUp() override {
    ASSERT_TRUE(haveCty) << "the shipped country file is missing";
    ConnectLink();
    // These tests read each user's own "0" record; a front end that predates the broadcast
    // pair gets one per user (the pair has its own tests with the fan-out).
    t.node.link.FrontEndVersion = "3.18";
  }
};

inline std::string Pc12(std::string_view text, std::string_view hops = "H30", std::string_view from = "G4XYZ",
                        std::string_view to = "*", std::string_view wx = "0", std::string_view sysop = " ",
                        std::string_view origin = "QZ2NODE") {
  return "PC12^" + std::string(from) + "^" + std::string(to) + "^" + std::string(text) + "^" + std::string(sysop) +
         "^" + std::string(origin) + "^" + std::string(wx) + "^" + std::string(hops) + "^~";
}

}  // namespace qz::bulletins::test
