// Text from a user or a peer never reaches the error log, whose watchdog restarts the node
// on words it finds there: every command and sentence that makes a handler report is sent
// with each of those words in it, and the node stays up.
#include <array>
#include <functional>

#include "spots/intake_test_support.h"

namespace qz::spots::test {
namespace {

// The words on which the watchdog restarts the node.
constexpr std::array<std::string_view, 5> kTriggerWords = {
    "OUT OF MEMORY", "no buffer space", "Out Of String Space", "NO TIMER AVAILABLE", "AUTOMATION error"};

// One row of the table: a text and the way it enters the node. The test fills in the words before
// it calls send, so a sender only delivers a finished line.
struct RemoteText {
  std::string name;
  std::function<void(IntakeHarness&, const std::string&)> send;  // sends the text with the words in it
  std::string text;  // "%" stands for the words
  // False only means that a report is not demanded; it does not assert that there is none.
  bool reported = false;  // the text makes a handler report (so the path is walked)
};

// gtest finds this by argument-dependent lookup and prints the row's name on a failure instead of
// the object's bytes.
void PrintTo(const RemoteText& r, std::ostream* os) { *os << r.name; }

// A line typed by G4ABC.
auto Typed() {
  // Dx passes the line to UsersRequest, so this serves every command in the table and not just DX.
  return [](IntakeHarness& h, const std::string& line) { h.Dx(3, line); };
}
// A sentence of the node on stream 1 as the intake takes it.
auto Spot() {
  // FromNode splits the line into RxSplit first and tells PC61 from PC11 by its start, so the PC61
  // row can use this sender too.
  return [](IntakeHarness& h, const std::string& line) { h.FromNode(1, line); };
}
// ProcessPC41 gets only the line, so the stream it came on is set beforehand; unlike FromNode,
// this does not fill RxSplit.
auto UserInfo() {
  return [](IntakeHarness& h, const std::string& line) {
    h.link.CurrentStream = 1;
    h.t.node.nodes.ProcessPC41(line);
  };
}

// The words hold blanks but no "^": in a command they become several arguments, in a sentence they
// stay within one field. 1e308 still fits a double but no integer type, and 99999999999 is beyond
// 32 bits. Pc11 takes its fields by position, so a row that aims at a late field must spell out
// those before it.
const RemoteText kTexts[] = {
    // --- commands
    {.name = "DxOfAnEndlessFrequency", .send = Typed(), .text = "DX 1e308 K1ABC %", .reported = true},
    {.name = "DxTestOfAnEndlessFrequency", .send = Typed(), .text = "DXTEST 1e308 K1ABC %", .reported = true},
    {.name = "DxWithTheWordsInItsComment", .send = Typed(), .text = "DX 14025 K1ABC %"},
    {.name = "SetFilterOfAnUnknownKind", .send = Typed(), .text = "SET/FILTER/FOO DOC/PASS %"},
    {.name = "SetFilterList", .send = Typed(), .text = "SET/FILTER DOC/PASS %"},
    {.name = "SetFilterBandTime", .send = Typed(), .text = "SET/FILTER BANDTIME/20 %"},
    {.name = "ShowWcyOfAnEndlessCount", .send = Typed(), .text = "SH/WCY 99999999999 %"},
    {.name = "ShowWwvOfAnEndlessCount", .send = Typed(), .text = "SH/WWV/99999999999 %"},
    {.name = "ShowHeading", .send = Typed(), .text = "SH/HEADING %"},
    {.name = "ShowHeadingOfALocation", .send = Typed(), .text = "SH/HEADING 1e308 0 N 0 0 W %"},
    {.name = "ShowSun", .send = Typed(), .text = "SH/SUN %"},
    {.name = "ShowSunOfAnEndlessNumber", .send = Typed(), .text = "SH/SUN 1e308 %"},
    {.name = "ShowTime", .send = Typed(), .text = "SH/TIME %"},
    {.name = "ShowFilter", .send = Typed(), .text = "SH/FILTER/%"},
    {.name = "ShowDx", .send = Typed(), .text = "SH/DX %"},
    {.name = "SetLocationOfAnEndlessNumber", .send = Typed(), .text = "SET/LOCATION 1e308 0 N 0 0 W %"},
    {.name = "SetName", .send = Typed(), .text = "SET/NAME %"},
    {.name = "SetQth", .send = Typed(), .text = "SET/QTH %"},
    {.name = "SetQra", .send = Typed(), .text = "SET/QRA %"},
    {.name = "SetHomeNode", .send = Typed(), .text = "SET/HOMENODE %"},
    {.name = "SetWidthOfAnEndlessNumber", .send = Typed(), .text = "SET/WIDTH 1e308 %"},
    {.name = "SetNode", .send = Typed(), .text = "SET/NODE %"},
    {.name = "UnknownCommand", .send = Typed(), .text = "% %"},
    {.name = "Announce", .send = Typed(), .text = "ANNOUNCE %"},
    {.name = "Talk", .send = Typed(), .text = "TALK W1AW %"},
    // --- node sentences
    {.name = "SpotComment", .send = Spot(), .text = Pc11("14025.0", "K1ABC", "%")},
    {.name = "SpotHopField", .send = Spot(), .text = Pc11("14025.0", "K1ABC", "CQ", "DL1ABC", "H%"), .reported = true},
    {.name = "SpotOrigin", .send = Spot(),
     .text = Pc11("14025.0", "K1ABC", "CQ", "DL1ABC", "H5", "0440Z", "%"), .reported = true},
    {.name = "SpotDxCall", .send = Spot(), .text = Pc11("14025.0", "%")},
    {.name = "SpotSpotter", .send = Spot(), .text = Pc11("14025.0", "K1ABC", "CQ", "%")},
    {.name = "SpotTime", .send = Spot(), .text = Pc11("14025.0", "K1ABC", "CQ", "DL1ABC", "H5", "%")},
    {.name = "SpotDate", .send = Spot(),
     .text = Pc11("14025.0", "K1ABC", "CQ", "DL1ABC", "H5", "0440Z", "QZ2NODE", "%")},
    {.name = "SpotFrequency", .send = Spot(), .text = Pc11("%")},
    {.name = "SpotAddress", .send = Spot(),
     .text = "PC61^14025.0^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^QZ2NODE^%^H5^~"},
    {.name = "UserLocation", .send = UserInfo(), .text = "PC41^DL1ABC^3^%^H5^~"},
    {.name = "UserLocator", .send = UserInfo(), .text = "PC41^DL1ABC^5^%^H5^~"},
    {.name = "UserInfoType", .send = UserInfo(), .text = "PC41^DL1ABC^%^x^H5^~"},
    {.name = "UserInfoHops", .send = UserInfo(), .text = "PC41^DL1ABC^1^%^H%^~", .reported = true},
};

// WithParamInterface is used because IntakeTest already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
struct RemoteTextInTheLog : IntakeTest, ::testing::WithParamInterface<RemoteText> {
  std::string ErrorLog() { return Slurp(t.node.core.errors.ErrorLogPath(t.clock.Now())); }
};

// All five words run against the same node, so the log, the restart count and the node's state
// carry over from one round to the next.
TEST_P(RemoteTextInTheLog, NeverRestartsTheNode) {
  const RemoteText& r = GetParam();
  for (std::string_view words : kTriggerWords) {
    std::string text = r.text;
    // The search goes on behind the inserted words, and a text may hold several marks. In the
    // UserInfoHops row the first "%" is at 14; with the 13 letters of "OUT OF MEMORY" the search
    // resumes at 27 and finds the second at 29.
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + words.size())) {
      text.replace(at, 1, words);
    }
    // Taken anew for each word, since earlier rounds may already have written to the log.
    const std::size_t before = ErrorLog().size();
    r.send(*this, text);
    Available();
    const std::string log = ErrorLog();
    // Without this a row would pass just because its text was turned away before it reached the
    // reporting code. The log must grow for each of the five words.
    if (r.reported) {
      EXPECT_GT(log.size(), before) << words << ": the handler reported nothing";
    }
    // Both sides are put in upper case because the trigger words are in mixed case, and a copy in
    // another case must be caught too. The whole log is searched, not just what this round added.
    EXPECT_EQ(core::UpperAscii(log).find(core::UpperAscii(words)), std::string::npos) << log;
    // The count runs over the whole test, so a restart asked for in one round also fails the
    // rounds after it; the first failure names the words to look at.
    EXPECT_EQ(t.node.app.RestartRequests, 0) << words << "\n" << log;
  }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores, as gtest demands. One row can be run alone with a filter such as
// EveryHandler/RemoteTextInTheLog.NeverRestartsTheNode/ShowSun.
INSTANTIATE_TEST_SUITE_P(EveryHandler, RemoteTextInTheLog, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<RemoteText>& i) { return i.param.name; });

}  // namespace
}  // namespace qz::spots::test
