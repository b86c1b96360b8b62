// "AA00": line assembly, the pending partial line and the road each line takes.
#include <string>
#include <vector>

#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

using LinesHanded = std::vector<std::pair<std::string, std::string>>;

struct LinesHarness : LinkHarness {
  LinesHarness() {
    link.FrontEndHello = true;
    Streams(9);
    User(3, "K1ABC");
  }
  void Data(int stream, std::string_view text) {
    Feed("AA00^" + std::to_string(stream) + "^" + std::string(text) + "\x03");
  }
};

struct LinesTest : ::testing::Test, LinesHarness {};

TEST_F(LinesTest, UserLinesReachTheCommandInterpreterAsTyped) {
  struct Case {
    std::vector<std::string> records;  // texts of successive records for stream 3
    LinesHanded handed;
    std::string pending;
  };
  const std::vector<Case> cases = {
      {{"sh/dx\r\n"}, {{"UsersRequest", "sh/dx"}}, ""},
      {{"sh/", "dx\r\n"}, {{"UsersRequest", "sh/dx"}}, ""},
      {{"dir\r\nread 3\r\n"}, {{"UsersRequest", "dir"}, {"UsersRequest", "read 3"}}, ""},
      {{"  \x01 \x02  \r\n"}, {}, ""},  // blanks and controls only: a prompt, nothing else
      {{"\x07" "dir\r\n"}, {{"UsersRequest", "dir"}}, ""},
      {{"hello\r"}, {{"UsersRequest", "hello\r\n"}}, ""},  // a lone CR ends the line
      {{"hello\n\r"}, {{"UsersRequest", "hello\r\n"}}, ""},
      {{"half"}, {}, "half"},
      {{"half", " more"}, {}, "half more"},
      {{"PC00\r\n"}, {}, ""},  // goes no further
      {{std::string("x\0", 2)}, {}, ""},  // a NUL at the end asks for a prompt
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    LinesHarness fresh;
    for (const std::string& r : cases[i].records) fresh.Data(3, r);
    EXPECT_EQ(fresh.handed, cases[i].handed);
    EXPECT_EQ(fresh.Row(3).PendingLine, cases[i].pending);
    EXPECT_EQ(fresh.Row(3).StreamState, 7);
  }
}

TEST_F(LinesTest, AUserLineEndsAtItsFirstCaretAndIsNeverJoinedToTheNext) {
  struct Case {
    std::vector<std::string> records;  // texts of successive records for stream 3
    LinesHanded handed;
  };
  const std::vector<Case> cases = {
      {{"SET/NAME a^b^c\r\n", "sh/dx\r\n"},
       {{"UsersRequest", "SET/NAME a"}, {"UsersRequest", "sh/dx"}}},
      {{"dir\r\nset/name a^b\r\nbye\r\n"},  // only the caret's own line is cut
       {{"UsersRequest", "dir"}, {"UsersRequest", "set/name a"}, {"UsersRequest", "bye"}}},
      {{"echo one^x\r\nsh/time\r\n"}, {{"UsersRequest", "echo one"}, {"UsersRequest", "sh/time"}}},
      {{"^abc\r\n", "sh/dx\r\n"}, {{"UsersRequest", "sh/dx"}}},  // an empty line: a prompt
      {{"dir\r\n^x"}, {{"UsersRequest", "dir"}}},
      {{"talk k1abc 5^9\r\n"}, {{"UsersRequest", "talk k1abc 5"}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    LinesHarness fresh;
    for (const std::string& r : cases[i].records) fresh.Data(3, r);
    EXPECT_EQ(fresh.handed, cases[i].handed);
    EXPECT_EQ(fresh.Row(3).PendingLine, "");
    EXPECT_EQ(fresh.Row(3).StreamState, 7);
  }
}

TEST_F(LinesTest, ACaretLineGetsItsAnswerAndTheNextCommandItsOwn) {
  t.node.settings.ClusterCall = "QZ1TST";
  ConnectLink();
  Row(3).ConnId = 30;
  Data(3, "SET/NAME Anne^b^c\r\n");
  const std::string first = Available();
  EXPECT_NE(first.find("Anne"), std::string::npos) << first;
  Data(3, "SET/NAME Bob\r\n");
  const std::string second = Available();
  EXPECT_NE(second.find("Bob"), std::string::npos) << second;
  EXPECT_EQ(second.find("SET"), std::string::npos) << second;
}

// What a "^" cut off a user's line is told to him, ahead of the answer to what was kept.
TEST_F(LinesTest, TheUserIsToldWhatACaretCutOff) {
  struct Case {
    std::string record;
    bool composing;
    std::string told;  // the text cut off, as he is told it
    std::string answered;  // a part of the answer to the line kept, after the notice
  };
  const std::vector<Case> cases = {
      {"SET/NAME Anne^b^c\r\n", false, "^b^c", "Anne"},
      {"dir\r\nsh/time^x", false, "^x", ""},
      {"a^b\x07\x1b[2J\r\n", false, "^b  [2J", "a command error"},
      {"body^x\r\n", true, "^x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    LinesHarness fresh;
    fresh.t.node.settings.ClusterCall = "QZ1TST";
    fresh.ConnectLink();
    fresh.Row(3).ConnId = 30;
    if (c.composing) fresh.Row(3).ComposeBuffer.stage = mail::ComposeBuffer::Stage::Body;
    fresh.Data(3, c.record);
    const std::string out = fresh.Available();
    const std::size_t told = out.find(std::string(Link::kCaretCutText) + c.told + "\r\n");
    EXPECT_NE(told, std::string::npos) << out;
    if (!c.answered.empty()) {
      EXPECT_NE(out.find(c.answered, told), std::string::npos) << out;
    }
  }
}

TEST_F(LinesTest, APendingLineIsLoggedOnceWhenItsRestArrives) {
  Data(3, "sh/");
  Data(3, "dx\r\n");
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("DataArrival 115 104 47  where = "), std::string::npos) << log;
  EXPECT_NE(log.find("DataArrival pending 3 + 2 bytes where = "), std::string::npos) << log;
}

TEST_F(LinesTest, AUserComposingMailHasEveryLineTakenByTheMailComposer) {
  Row(3).ComposeBuffer.stage = mail::ComposeBuffer::Stage::Body;
  Data(3, "\x01 line one \r\n/ex\r\n");
  EXPECT_EQ(handed, (LinesHanded{{"UserSendMail", "\x01 line one "}, {"UserSendMail", "/ex"}}));
}

TEST_F(LinesTest, ACaretInAMessageLineLeavesTheLinesAfterItToTheComposer) {
  Row(3).ComposeBuffer.stage = mail::ComposeBuffer::Stage::Body;
  Data(3, "first\r\na^b\r\n/EX\r\n");
  EXPECT_EQ(handed, (LinesHanded{{"UserSendMail", "first"}, {"UserSendMail", "a"}, {"UserSendMail", "/EX"}}));
}

TEST_F(LinesTest, StreamsThatAreFreeOrRefusedHaveTheirRecordsDropped) {
  User(4, "K2ABC", 0);
  User(5, "K3ABC", 9);
  Data(4, "sh/dx\r\n");
  Data(5, "sh/dx\r\n");
  Data(5, "half");
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(Row(5).PendingLine, "");
}

TEST_F(LinesTest, UnfinishedPiecesThatLookLikeANodeRefuseTheUserStream) {
  for (const char* piece : {"PC21", "PC51"}) {
    SCOPED_TRACE(piece);
    LinesHarness fresh;
    fresh.Data(3, piece);
    EXPECT_EQ(fresh.Row(3).StreamState, 9);
    EXPECT_TRUE(fresh.handed.empty());
  }
}

TEST_F(LinesTest, NodeLinesKeepTheirCaretsAndGoToTheNodeReader) {
  User(6, "GB7AAA", 27);
  Data(6, "PC51^GB7AAA^K1ABC^1^\r\nPC11^14025.0^K9X^");
  EXPECT_EQ(handed, (LinesHanded{{"ProcessNodeData", "PC51^GB7AAA^K1ABC^1^"},
                            {"ProcessNodeData", "PC11^14025.0^K9X^"}}));
  // The node reader holds that piece as the start of a cut sentence.
  EXPECT_EQ(Row(6).PendingLine, "PC11^14025.0^K9X^");
  Row(6).PendingLine.clear();
  // Once the peer's PC18 is in, an unfinished line waits for its rest.
  handed.clear();
  Row(6).LinkKind = 3;
  Data(6, "PC11^14025.0^K9X^");
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(Row(6).PendingLine, "PC11^14025.0^K9X^");
  EXPECT_EQ(link.CurrentStream, 6);
}

// A byte 255 (what a telnet user's IAC IAC becomes) goes no further than the reader, from a
// user or a peer, in a complete line or an unfinished one: shown to a telnet client, it
// would start a command there.
TEST_F(LinesTest, NoByte255GoesPastTheReader) {
  User(6, "GB7AAA", 27);
  Data(3, "ann hi \xff\xfa\x18 end\r\n\xff\r\n");
  Data(6, "PC12^K1ABC^*^hi \xff\xfa end^ ^GB7AAA^0^H9^~\r\n");
  Data(3, "sh/\xff");
  Data(3, "dx\r\n");
  Row(3).ComposeBuffer.stage = mail::ComposeBuffer::Stage::Body;
  Data(3, "body \xff\xfa\r\n");
  EXPECT_EQ(handed, (LinesHanded{{"UsersRequest", "ann hi \xfa\x18 end"},
                            {"ProcessNodeData", "PC12^K1ABC^*^hi \xfa end^ ^GB7AAA^0^H9^~"},
                            {"UsersRequest", "sh/dx"},
                            {"UserSendMail", "body \xfa"}}));
}

// A 75-column spot line whose first 24 columns are given.
std::string SpotLine(std::string_view head) {
  std::string line(head);
  line.append("  K1ABC        CW 599 in NH");
  line.resize(70, ' ');
  return line + "1234Z";
}

TEST_F(LinesTest, WideSpotLinesAreBroughtBackToSeventyFiveColumns) {
  const std::string fixed75 = SpotLine("DX de W3LPL:     14025.1");
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      // ":  " after the spotter is the only wide spot: two blanks go.
      {"DX de W3LPL:  " + fixed75.substr(12), fixed75},
      // Two decimals ending in 0: the 0 goes and the frequency moves right.
      {SpotLine("DX de W3LPL:    14025.10"), fixed75},
      // Two decimals not ending in 0 stay.
      {SpotLine("DX de W3LPL:    14025.12"), SpotLine("DX de W3LPL:    14025.12")},
      // Already right.
      {fixed75, fixed75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    LinesHarness fresh;
    fresh.User(6, "GB7AAA", 27);
    fresh.Data(6, c.in + "\r\n");
    ASSERT_EQ(fresh.handed.size(), 1u);
    EXPECT_EQ(fresh.handed[0].second, c.out);
    EXPECT_EQ(fresh.handed[0].second.size(), 75u);
  }
}

TEST_F(LinesTest, SpotLinesAreShownInTheMonitorInNinetySixColumns) {
  t.node.settings.MonitorMode = 1;
  User(6, "GB7AAA", 27);
  const std::string spot = SpotLine("DX de W3LPL:     14025.1");
  Data(6, spot + "\r\n");
  const std::string line = "      GB7AAA ->  6 " + spot + "\r\n";
  ASSERT_EQ(line.size(), 96u);
  EXPECT_NE(t.node.ui.Monitor.find(line), std::string::npos) << t.node.ui.Monitor;
}

}  // namespace
}  // namespace qz::link::test
