// The intake of node-stream lines: the type table, the shape checks, the held pieces of cut
// sentences, and what becomes of bad input from a peer. After every bad line the link is
// still up and the next good sentence (a ping) is answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "node_link_harness.h"

namespace qz::nodes::test {
namespace {

constexpr const char* kPing = "PC51^TE3ST-1^TE1ST-2^1^";
constexpr const char* kAnswer = "PC51^TE1ST-2^TE3ST-1^0^\r\n";
// Bad lines carry this word; it must never reach the error log.
constexpr const char* kRemoteWord = "RESTARTNOW";

struct NodeIntakeTest : ::testing::Test {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);
  Nodes& nodes = node.nodes;

  NodeIntakeTest() {
    node.settings.ClusterCall = "TE3ST-1";
    rig.Streams(0, 4);
    LinkedNode(node, 1, "TE1ST-2", 118, 11);
    rig.Settle();
    rig.front(0).Take();
    baseline = qz::test::Slurp(node.home / "data/debug/error-14-Dec-2026.log");
  }
  // The error log since the fixture was set up (the stream range leaves its own lines).
  std::string ErrorLog() {
    return qz::test::Slurp(node.home / "data/debug/error-14-Dec-2026.log").substr(baseline.size());
  }
  std::string baseline;
  int LogLines() {
    const std::string log = ErrorLog();
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
  // Lines handed straight to the intake, as the reader hands them over.
  void Take(const std::string& line) {
    node.link.CurrentStream = 1;
    nodes.ProcessNodeData(line);
  }
  // The answers the node wrote at once.
  std::vector<std::string> Answers() {
    rig.Settle();
    std::vector<std::string> out;
    for (const Fields& f : rig.front(0).Take()) {
      if (f[0] == "0" && f[1] == "1") out.push_back(f[2]);
    }
    return out;
  }
};

TEST_F(NodeIntakeTest, TheTypeTableHasTheHopAndTildeRules) {
  const std::map<int, int> listed = {{13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {21, 1}, {23, 1},
                                     {24, 1}, {73, 1}, {92, 1}, {93, 1}, {10, 2}, {26, 2}, {27, 2},
                                     {28, 2}, {29, 2}, {34, 2}, {35, 2}, {36, 2}, {37, 2}, {41, 2},
                                     {43, 2}, {45, 2}, {49, 2}, {11, 3}, {12, 3}};
  for (int pc = 10; pc <= 99; ++pc) {
    const auto it = listed.find(pc);
    EXPECT_EQ(nodes.PcTypeFlags[static_cast<std::size_t>(pc - 10)], it == listed.end() ? 0 : it->second) << pc;
  }
}

TEST_F(NodeIntakeTest, TheDispatchTableNamesTheHandledNumbers) {
  const std::vector<int> handled = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                    29, 30, 31, 32, 33, 34, 35, 38, 39, 41, 42, 50, 51, 61, 73, 92, 93};
  for (int pc = 10; pc <= 99; ++pc) {
    const bool listed = std::find(handled.begin(), handled.end(), pc) != handled.end();
    EXPECT_EQ(HasDispatchHandler(pc), listed) << pc;
  }
}

TEST_F(NodeIntakeTest, HopCheckEtcHoldsWhatMayBeCutAndDropsWhatEndsWhole) {
  struct Case {
    const char* line;
    CheckResult result;
  };
  const Case cases[] = {
      {"PC16^TE1ST-2^G0USR - 1^H25^", CheckResult::Accepted},
      {"PC16^TE1ST-2^G0USR - 1^H", CheckResult::Held},           // cut after the "H"
      {"PC16^TE1ST-2^G0USR - 1^", CheckResult::Held},            // cut after a field
      {"PC16^TE1ST-2^G0USR - 1^H0^", CheckResult::Dropped},
      {"PC16^TE1ST-2^G0USR - 1^H^", CheckResult::Dropped},
      {"PC16^TE1ST-2^G0USR - 1^H100^", CheckResult::Dropped},
      {"PC12^G0USR^*^hello^ ^TE1ST-2^0^H30^~", CheckResult::Accepted},
      {"PC12^G0USR^*^hello^ ^TE1ST-2^0^H30^", CheckResult::Held},  // the "~" still to come
      {"PC12^G0USR^*^hello^ ^TE1ST-2^0^H30^~~", CheckResult::Dropped},
      {"PC12^G0USR^*^hello^ ^TE1ST-2^0^H0^~", CheckResult::Dropped},
      {"PC10^G0USR^G4XYZ^hi th", CheckResult::Held},              // cut inside the text
      {"PC10^G0USR^G4XYZ^hi there^*^ ^TE1ST-2^~", CheckResult::Accepted},
      {"PC61^7010.6^VK2ABC^14-Dec-2026^0450Z^via pc61^G4XYZ^TE3ST-1^192.0.2.7^H20^~", CheckResult::Accepted},
      {"PC61^7010.6^VK2ABC^14-Dec-2026^0450Z", CheckResult::Accepted},  // no rule for PC61
      {"PC11^14025.0^K1ABQ^14-Dec-2026^0451Z^testing cw^G0USR^TE1ST-2^H30", CheckResult::Accepted},
      {"PC5^x^", CheckResult::Dropped},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    core::SplitToArray(line, nodes.RxSplit, "^");
    node.link.CurrentStream = 1;
    int pc = 0;
    pc = std::atoi(line.c_str() + 2);
    EXPECT_EQ(nodes.HopCheckEtc(pc, line), c.result) << c.line;
  }
}

TEST_F(NodeIntakeTest, ANineFieldPc11IsCompletedAndTaken) {
  std::string line = "PC11^14025.0^K1ABQ^14-Dec-2026^0451Z^testing cw^G0USR^TE1ST-2^H30";
  core::SplitToArray(line, nodes.RxSplit, "^");
  node.link.CurrentStream = 1;
  EXPECT_EQ(nodes.HopCheckEtc(11, line), CheckResult::Accepted);
  EXPECT_EQ(line, "PC11^14025.0^K1ABQ^14-Dec-2026^0451Z^testing cw^G0USR^TE1ST-2^H30^~");
  EXPECT_EQ(nodes.RxSplit.size(), 10u);
  EXPECT_EQ(nodes.RxSplit[9], "~");
}

TEST_F(NodeIntakeTest, ACutSentenceIsJoinedWithItsRest) {
  Take("PC16^TE1ST-2^G0USR - 1^H");
  EXPECT_EQ(node.link.Row(1).PendingLine, "PC16^TE1ST-2^G0USR - 1^H");
  Take("25^");
  EXPECT_EQ(node.link.Row(1).PendingLine, "");
  EXPECT_EQ(nodes.DroppedSentences, 0);
  Take(kPing);
  EXPECT_EQ(Answers(), std::vector<std::string>{kAnswer});
  EXPECT_EQ(ErrorLog(), "");
}

// A held piece is never joined with a line that opens a sentence of its own: the piece
// goes (one log line) and the new sentence is taken whole.
TEST_F(NodeIntakeTest, AWholeSentenceAfterAHeldPieceIsTakenOnItsOwn) {
  struct Case {
    const char* name;
    std::string held;
    std::string good;
  };
  const Case cases[] = {
      {"PC12 without its tilde", "PC12^G0USR^*^first one^ ^TE1ST-2^0^H30^", "PC12^G0USR^*^second one^ ^TE1ST-2^0^H29^~"},
      {"PC16 cut after the H", "PC16^TE1ST-2^G0USR - 1^H", "PC16^TE1ST-2^G4XYZ - 1^H25^"},
      {"cut inside the number", "PC1", "PC16^TE1ST-2^G4XYZ - 1^H25^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Take(c.held);
    ASSERT_EQ(node.link.Row(1).PendingLine, c.held);
    const int before = LogLines();
    Take(c.good);
    EXPECT_EQ(node.link.Row(1).PendingLine, "");
    EXPECT_EQ(core::FastJoin(nodes.RxSplit, "^", -1), c.good);
    EXPECT_EQ(LogLines() - before, 1);
  }
}

// Each bad input: what is left held, how many log lines it costs, and that the ping after
// it is answered.
TEST_F(NodeIntakeTest, BadInputFromAPeerCostsOnlyItself) {
  const std::string word = kRemoteWord;
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    int logLines;
  };
  const std::vector<Case> cases = {
      {"hop H0", {"PC16^TE1ST-2^" + word + " - 1^H0^"}, 1},
      {"hop H", {"PC16^TE1ST-2^" + word + " - 1^H^"}, 1},
      {"hop H100", {"PC16^TE1ST-2^" + word + " - 1^H100^"}, 1},
      {"two tildes", {"PC12^G0USR^*^" + word + "^ ^TE1ST-2^0^H30^~~"}, 1},
      {"tilde missing, then a good line", {"PC12^G0USR^*^" + word + "^ ^TE1ST-2^0^H30^"}, 1},
      {"three-digit number", {"PC123^" + word + "^H5^"}, 1},
      {"not a sentence", {word + "^x^"}, 1},
      {"a lone 0", {"0"}, 0},
      {"a login prompt", {"login: "}, 0},
      {"a spot line", {"DX de G0USR:     14025.0  K1ABQ        " + word + "      0451Z"}, 0},
      {"byte 0", {std::string("PC16^TE1ST-2^") + '\0' + word + "^H25^"}, 1},
      {"byte 4", {"PC16^TE1ST-2^\x04" + word + "^H25^"}, 1},
      {"byte 3", {"PC16^TE1ST-2^\x03" + word + "^H25^"}, 1},
      {"number below 10", {"PC5^" + word + "^"}, 1},
      {"not handled", {"PC94^" + word + "^H5^"}, 1},
      {"endless line", {"PC92^TE1ST-2^" + std::string(5000, 'A') + word}, 1},
      {"cut twice over", {"PC16^TE1ST-2^" + word, "^still^no^end"}, 2},
  };
  int answered = 0;
  for (const Case& c : cases) {
    const int before = LogLines();
    for (const std::string& line : c.lines) Take(line);
    Take(kPing);
    EXPECT_EQ(Answers(), std::vector<std::string>{kAnswer}) << c.name;
    EXPECT_EQ(node.link.Row(1).PendingLine, "") << c.name;
    EXPECT_EQ(LogLines() - before, c.logLines) << c.name;
    EXPECT_EQ(node.link.Row(1).StreamState, 118) << c.name;
    ++answered;
  }
  EXPECT_EQ(ErrorLog().find(kRemoteWord), std::string::npos);
  EXPECT_EQ(answered, static_cast<int>(cases.size()));
}

TEST_F(NodeIntakeTest, LongPc92RecordsPassTheShortSplitWithOneOrTwoHopDigits) {
  const std::string entries = "^1G0AAA^1G0BBB^1G0CCC^1G0DDD^1G0EEE^1G0FFF^1G0GGG";
  for (const char* hop : {"H9", "H99"}) {
    Take("PC92^TE1ST-2^17924^A^" + entries + "^" + hop + "^");
    EXPECT_EQ(node.link.Row(1).PendingLine, "") << hop;
    EXPECT_EQ(nodes.RxSplit.size(), 5u) << hop;
    EXPECT_EQ(nodes.RxSplit[3], hop) << hop;
  }
  // A long K record is split whole, so its fields reach the PC92 handler.
  Take("PC92^TE1ST-2^17924.01^K^5TE1ST-2:5457:441:A-VERY-LONG-SOFTWARE-NAME^3^1^H99^");
  EXPECT_EQ(nodes.RxSplit[3], "K");
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(NodeIntakeTest, Pc19AndPc21LinesComingBackCountALoop) {
  const std::string a = "PC19^1^TE4ST-2^0^5457^H25^";
  const std::string b = "PC21^TE4ST-2^Gone^H25^";
  const std::string c = "PC21^TE4ST-2^H25^";  // only four fields: never a loop
  Take(a);
  Take(b);
  Take(a);
  EXPECT_EQ(nodes.PC1921LoopCount, 0);
  Take(b);
  EXPECT_EQ(nodes.PC1921LoopCount, 1);
  rig.clock.Advance(std::chrono::seconds(5));
  Take(a);
  EXPECT_EQ(nodes.PC1921LoopCount, 2);
  // Eleven seconds apart the same line is no repeat.
  rig.clock.Advance(std::chrono::seconds(11));
  Take(a);
  Take(b);
  EXPECT_EQ(nodes.PC1921LoopCount, 2);
  Take(c);
  Take(c);
  Take(kPing);
  EXPECT_EQ(Answers(), std::vector<std::string>{kAnswer});
}

TEST_F(NodeIntakeTest, APingFloodIsAnsweredPingForPingWithOneOwnPc18) {
  node.link.Row(1).NodeInitFlags = 0x10 | 0x80;  // own PC18 not yet sent
  for (int i = 0; i < 200; ++i) Take(kPing);
  EXPECT_EQ(Answers(), std::vector<std::string>(200, kAnswer));
  node.loop.advance(milliseconds(500));
  rig.Settle();
  int pc18 = 0;
  for (const Fields& f : rig.front(0).Take()) pc18 += f.size() > 2 && f[2].starts_with("PC18^") ? 1 : 0;
  EXPECT_EQ(pc18, 1);
  EXPECT_EQ(node.link.Row(1).StreamState, 118);
}

TEST_F(NodeIntakeTest, FeedLinesGoToTheFeedIntakeUntested) {
  node.link.Row(2).Callsign = "SK1MMR";
  node.link.Row(2).StreamState = 80;
  node.link.CurrentStream = 2;
  nodes.ProcessNodeData("PC16^" + std::string(kRemoteWord) + "^H0^");
  EXPECT_EQ(node.geo.lookup.LookupSlot, 3);
  EXPECT_EQ(nodes.DroppedSentences, 0);
  EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace qz::nodes::test
