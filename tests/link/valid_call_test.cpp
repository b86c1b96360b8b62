// The two callsign checks: a table of calls for each, the log-in's extra rules and the
// side effects a caller relies on.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/link.h"
#include "link_test_support.h"
#include "support/files.h"

namespace qz::link::test {
namespace {

struct ValidCallTest : ::testing::Test, LinkHarness {
  ValidCallTest() {
    t.node.settings.ClusterCall = "GB7NODE";
    Streams(9);
    link.CurrentStream = 3;
  }
  bool Check(std::string& call, bool login) { return link.ValidCall(call, login); }
};

struct CallCase {
  std::string in;
  bool ok;
  std::string out;  // the text as the check leaves it
};

TEST_F(ValidCallTest, StationCallsWithoutTheLogInChecks) {
  const std::vector<CallCase> cases = {
      {"AB1CD", true, "AB1CD"},
      {"ab1cd", true, "AB1CD"},
      {"AB1CD-5", true, "AB1CD-5"},
      {"AB1CD-15", true, "AB1CD-15"},
      {"AB1CD/P", true, "AB1CD/P"},
      {"AB12/P", true, "AB12/P"},
      {"DL/AB1CD", true, "DL/AB1CD"},
      {"9A9XX", true, "9A9XX"},
      {"AB1CD   ", true, "AB1CD"},
      {"AB1CD\r\n", true, "AB1CD"},
      {"N0CALL", true, "N0CALL"},
      {"AB1CD-123", false, "AB1CD-123"},
      {"AB1CD-X", false, "AB1CD-X"},
      {"AB1CD-", false, "AB1CD-"},
      {"AB1CD-1-2", false, "AB1CD-1-2"},
      {"ABC1D", false, "ABC1D"},  // three leading letters
      {"99AB", false, "99AB"},    // no letter in the first two
      {"1AB", false, "1AB"},      // its only digit is in position 1
      {"AB12", false, "AB12"},    // ends in a digit, no "/" or "-"
      {"ABCD", false, "ABCD"},
      {"Q1ABC", false, "Q1ABC"},
      {"0AB1C", false, "0AB1C"},
      {" AB1CD", false, " AB1CD"},
      {"AB 1CD", false, "AB 1CD"},
      {"AB1CD \r\n", false, "AB1CD \r\n"},  // the blank is not at the end when trimmed
      {"AB", false, "AB"},
      {"", false, ""},
      {"AB1CD.X", false, "AB1CD.X"},
      {"AB1CD\\X", false, "AB1CD\\X"},
      {"SH/DX", false, "SH/DX"},
      {"GB7NODE", true, "GB7NODE"},  // the node's own call is refused only at log-in
      {std::string(31, 'A') + "1B", false, std::string(31, 'A') + "1B"},  // shape, not length
  };
  for (const CallCase& c : cases) {
    std::string call = c.in;
    EXPECT_EQ(Check(call, false), c.ok) << c.in;
    EXPECT_EQ(call, c.out) << c.in;
  }
  // The shape rules do not limit the length without the log-in check.
  std::string longCall = "AB1" + std::string(30, 'C');
  EXPECT_TRUE(Check(longCall, false));
}

TEST_F(ValidCallTest, TheLogInRefusesMore) {
  const std::vector<CallCase> cases = {
      {"k1abc", true, "K1ABC"},
      {"K1ABC-2", true, "K1ABC-2"},
      {"AB1" + std::string(28, 'C'), false, "AB1" + std::string(28, 'C')},  // 31 characters
      {"AB1CD/QRP", false, "AB1CD/QRP"},
      {"N0CALL", false, "N0CALL"},
      {"GB7NODE", false, "GB7NODE"},
      {"gb7node", false, "GB7NODE"},
  };
  for (const CallCase& c : cases) {
    std::string call = c.in;
    EXPECT_EQ(Check(call, true), c.ok) << c.in;
    EXPECT_EQ(call, c.out) << c.in;
  }
  EXPECT_EQ(link.DisconnectQueue.size(), 1u);  // none of these closes the stream
}

TEST_F(ValidCallTest, EchoAndShowAtLogInCloseTheStream) {
  Row(3).ConnId = 31;
  for (const char* typed : {"ECHOXX", "SHOW/DX", "sh/users"}) {
    std::string call = typed;
    EXPECT_FALSE(Check(call, true)) << typed;
  }
  EXPECT_EQ(link.DisconnectQueue, (std::vector<std::string>{"", "3 31", "3 31", "3 31"}));
  // The local console is never closed: its SHOW/ text is judged by its shape.
  link.CurrentStream = 0;
  std::string console = "SH/DX";
  EXPECT_FALSE(Check(console, true));
  EXPECT_EQ(link.DisconnectQueue.size(), 4u);
}

TEST_F(ValidCallTest, ALockedOutCallIsAcceptedAndLeavesTheStreamRefused) {
  t.node.settings.LockOuts.Append("K1BAD");
  Row(3).StreamState = 3;
  std::string call = "k1bad-7";
  EXPECT_TRUE(Check(call, true));
  EXPECT_EQ(Row(3).StreamState, 9);
  EXPECT_EQ(t.node.ui.lblcalls[3].BackColor, ui::ColorRed);
  // Without the log-in check the list is not looked at.
  Row(3).StreamState = 3;
  std::string plain = "K1BAD";
  EXPECT_TRUE(Check(plain, false));
  EXPECT_EQ(Row(3).StreamState, 3);
}

TEST_F(ValidCallTest, ARefusedFirstCharacterIsLeftInTheLookupSlot) {
  for (const char* typed : {"Q1ABC", "0AB1C"}) {
    t.node.geo.lookup.Slot() = {};
    std::string call = typed;
    EXPECT_FALSE(Check(call, false));
    EXPECT_TRUE(t.node.geo.lookup.Slot().NotResolved) << typed;
    EXPECT_EQ(t.node.geo.lookup.Slot().LastCall, typed);
  }
}

TEST_F(ValidCallTest, ARewrittenCallClearsTheFirstOptionBit) {
  Row(3).UserFlags = 0xFFFFFFFF;
  std::string same = "AB1CD";
  EXPECT_TRUE(Check(same, false));
  EXPECT_EQ(Row(3).UserFlags, 0xFFFFFFFFu);
  std::string lower = "ab1cd";
  EXPECT_TRUE(Check(lower, false));
  EXPECT_EQ(Row(3).UserFlags, 0x3FFFFFFEu);
}

TEST_F(ValidCallTest, SpecialCallsPassWhateverTheirShapeButNeverNameAnotherFolder) {
  // The first line in sorted order is the file's version, never a call.
  const std::filesystem::path file = t.node.home / "data/files/SpecialCalls.dat";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "0001\r\nABCDE 1\r\nTM100ABC\r\n..\r\nAB\\CD\r\nA.B\r\n";
  t.node.users.lists.LoadSpecialCalls(false);
  const std::vector<CallCase> cases = {
      {"abcde", true, "ABCDE"},
      {"TM100ABC", true, "TM100ABC"},
      {"..", false, ".."},
      {"AB\\CD", false, "AB\\CD"},
      {"A.B", false, "A.B"},
  };
  for (const CallCase& c : cases) {
    std::string call = c.in;
    EXPECT_EQ(Check(call, false), c.ok) << c.in;
    EXPECT_EQ(call, c.out);
  }
  std::string special1 = "ABCDE";
  Check(special1, false);
  EXPECT_TRUE(link.LastCallSpecial);
  std::string plain = "AB1CD";
  Check(plain, false);
  EXPECT_FALSE(link.LastCallSpecial);
}

TEST_F(ValidCallTest, TwoHalvesOfOneCountryAreRefusedAtLogInOnly) {
  ASSERT_TRUE(::qz::test::PutShippedCountryFile(t.node.home));
  t.node.geo.LoadWl_cty();
  // What the reject logs hold, all files together.
  const auto logged = [&] {
    std::string text;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(t.node.home / "data", ec)) {
      if (!e.is_regular_file() || e.path().string().find("/bad") == std::string::npos) continue;
      std::ifstream in(e.path(), std::ios::binary);
      text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  };
  const auto count = [](const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  std::string same = "DL1ABC/DL2XYZ";
  EXPECT_FALSE(Check(same, true));
  EXPECT_EQ(count(logged(), "Bad UserCallsign = DL1ABC/DL2XYZ"), 1u);
  std::string plain = "DL1ABC/DL2XYZ";
  EXPECT_TRUE(Check(plain, false));
  std::string abroad = "DL1ABC/G4XYZ";
  EXPECT_TRUE(Check(abroad, true));
  EXPECT_EQ(count(logged(), "Bad UserCallsign"), 1u);
}

// This node's own call as another node of this kind checks it when we dial: the log-in's
// rules, less our own call and lists, and nothing here changes.
TEST_F(ValidCallTest, OurCallAsAPeerChecksItAtLogIn) {
  t.node.settings.LockOuts.Append("K1BAD");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"GB7NODE", true},  // our own call: refused only when typed at our own prompt
      {"gb7node", true},   {"GB7NODE-2", true}, {"QZ4AAA", false}, {"Node Call", false},
      {"N0CALL", false},   {"ECHO1A", false},   {"SH/DX1A", false}, {"AB1CD/QRP", false},
      {"K1BAD", true},  // our lock-outs are ours
      {"AB1" + std::string(28, 'C'), false},
  };
  Row(3).UserFlags = 0xFFFFFFFF;
  Row(3).StreamState = 3;
  t.node.geo.lookup.Slot() = {};
  for (const auto& [call, ok] : cases) EXPECT_EQ(link.PeersTakeLoginCall(call), ok) << call;
  EXPECT_EQ(link.DisconnectQueue.size(), 1u);
  EXPECT_EQ(Row(3).UserFlags, 0xFFFFFFFFu);
  EXPECT_EQ(Row(3).StreamState, 3);
  EXPECT_FALSE(t.node.geo.lookup.Slot().NotResolved);
}

TEST_F(ValidCallTest, NodeCalls) {
  struct Case {
    std::string call;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"AB1CD", true},     {"AB1CD-12", true},  {"AB1CD-5", true},   {"AB1CD-05", false},
      {"AB1CD-123", false}, {"AB1CD-", false},  {"AB1CD-X", false},  {"AB1-12", false},
      {"ABCDEFGH1-2", false}, {"ABCDEFGH1J", false}, {"ab1cd", false}, {"RBN", false},
      {"FT8", false},      {"RBNFT8", true},    {"1ABC", false},     {"ABCD", false},
      {"9A1AA", true},     {"G1ABC/P", true},   {"AB1CD.X", false},
  };
  for (const Case& c : cases) EXPECT_EQ(link.ValidClusterCall(c.call, ""), c.ok) << c.call;
  EXPECT_EQ(link.LastValidNodeCall, "G1ABC/P");
}

TEST_F(ValidCallTest, OnlyPlainNodeCallRefusalsAreLogged) {
  Row(3).Callsign = "GB7AAA";
  EXPECT_FALSE(link.ValidClusterCall("ab1cd", ""));
  EXPECT_FALSE(link.ValidClusterCall("RBN", ""));
  EXPECT_FALSE(link.ValidClusterCall("AB1CD-05", ""));
  EXPECT_FALSE(link.ValidClusterCall("bad1", "HomeNode"));
  EXPECT_FALSE(link.ValidClusterCall("x1\r\nOUT", ""));
  const std::string log = ErrorLog();
  // The refused call came from a peer: the line names it by its size alone.
  EXPECT_NE(log.find("ValidClusterCall Bad Callsign of 5 bytes GB7AAA"), std::string::npos) << log;
  EXPECT_NE(log.find("Bad Callsign of 7 bytes GB7AAA"), std::string::npos) << log;
  EXPECT_EQ(log.find("ab1cd"), std::string::npos) << log;
  EXPECT_EQ(log.find("OUT"), std::string::npos) << log;
  EXPECT_EQ(log.find("RBN"), std::string::npos);
  EXPECT_EQ(log.find("bad1"), std::string::npos);
  EXPECT_EQ(log.find("AB1CD-05"), std::string::npos);
}

}  // namespace
}  // namespace qz::link::test
