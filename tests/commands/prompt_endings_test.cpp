// Every command a user types ends with its answer or refusal and then exactly one prompt:
// a client waits for that prompt before it sends the next command. Typed over the front-end
// link as a user types them, and read back as the bytes the front end gets.
#include <gtest/gtest.h>

#include <string>

#include "link/link_test_support.h"

namespace qz::link::test {
namespace {

constexpr int kUser = 3;
constexpr std::string_view kPromptEnd = "QZC >\r\n";

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct PromptEndings : ::testing::Test, LinkHarness {
  void SetUp() override {
    t.node.settings.ClusterCall = "QZ1NODE";
    ConnectLink();
    Streams(9);
    LoggedIn(kUser, "K1ABC", 30);
    Row(kUser).UserFlags = 254;  // what a new user starts with
  }
  // The text the user gets for one typed line.
  std::string Typed(std::string_view line) {
    Feed("AA00^" + std::to_string(kUser) + "^" + std::string(line) + "\r\n\x03");
    return TextPerStream(Available())[kUser];
  }
};

TEST_F(PromptEndings, EachCommandEndsWithItsAnswerAndOnePrompt) {
  struct Case {
    const char* line;
    const char* answer;  // a part of the text before the prompt
  };
  const Case cases[] = {
      {"SET/DXBM", "SET/DXBM command error\r\n"},
      {"SET/DXBM 7", "SET/DXBM 7 command error\r\n"},
      {"SET/DXBM 1006827524/15370", "DX BandMode Filter set to Reject: "},
      {"SET/DXBANDMODE 5 6", "SET/DXBANDMODE 5 6 command error\r\n"},
      {"SET/DXBANDMODE 5 6 7", "SET/DXBANDMODE 5 6 7 command error\r\n"},
      {"SET/FILTERS", "SET/FILTERS command error\r\n"},
      {"SET/FIL junk", "SET/FIL JUNK command error\r\n"},
      {"SET/FILTER/XX DOC/REJ G", "SET/FILTER/XX DOC/REJ G command error\r\n"},
      {"SET/FILTER DXBM/PASS", "SET/FILTER DXBM/PASS command error\r\n"},
      {"SET/FILTER/20 BANDTIME/PASS", "SET/FILTER/20 BANDTIME/PASS command error\r\n"},
      {"SET/FILTER XYZ/REJECT K", "Invalid filter name = XYZ\r\n"},
      {"SET/FILTER DOC/MAYBE K", "Invalid filter parameter = MAYBE\r\n"},
      {"SET/FILTER DXBM/REJECT 20-CW", "DX BandMode Filter set to Reject: 20-CW,"},
      {"SET/FILTERS G/PASS", ""},
      {"SET/FILTER DOC/REJ G", ""},
      {"set/", "set/ command error\r\n"},
      // One word of the two the record takes: refused like any line SET cannot read, not
      // left unanswered.
      {"SET/NODE K1ABC", "SET/NODE K1ABC command error\r\n"},
      {"SET/HOMENODE",
       "Invalid Home Node.  Please enter your Home Node, SET/HOMENODE <your home DX Cluster>\r\n"},
      {"SET/QRA JO01 XX", "JO01 XX is not a valid locator\r\n"},
      {"SET/GRID JO01 XX YY", "JO01 XX YY is not a valid locator\r\n"},
      {"SET/QRA XX", "XX is not a valid locator\r\n"},
      {"TALK W1AW", "\"Talk Through\" mode not implemented.\r\n"},
      {"TALK", "\r\n"},
      {"SEND", "*** No station specified ***\r\n"},
      {"SH/SUN", "Lat/Lon not found for K1ABC\r\nCannot calculate sun times.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string log = ErrorLog();
    const std::string got = Typed(c.line);
    EXPECT_EQ(Count(got, kPromptEnd), 1u) << got;
    EXPECT_TRUE(got.ends_with(kPromptEnd)) << got;
    const std::size_t prompt = got.rfind("K1ABC de QZ1NODE ");
    EXPECT_NE(got.substr(0, prompt).find(c.answer), std::string::npos) << got;
    EXPECT_EQ(ErrorLog(), log);
    EXPECT_EQ(t.node.link.CurrentStream, kUser);
  }
}

// A refused line is echoed without the control bytes the user typed in it: a bell, an
// escape sequence or a backspace in the echo would act on his own terminal.
TEST_F(PromptEndings, CommandErrorsEchoNoControlBytes) {
  struct Case {
    const char* line;
    const char* answer;
  };
  const Case cases[] = {
      {"xyz\x07 abc\x1b[2J", "xyz  abc [2J command error\r\n"},
      {"s/d\x1bx", "s/d x command error\r\n"},
      {"SET/DXBM 7\x07", "SET/DXBM 7  command error\r\n"},
      {"SET/FIL junk\x1b", "SET/FIL JUNK  command error\r\n"},
      {"sh/dx by 123 x\x7f", "\"SH/DX BY 123 X \" command error.  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string got = Typed(c.line);
    const std::size_t prompt = got.rfind("K1ABC de QZ1NODE ");
    EXPECT_NE(got.substr(0, prompt).find(c.answer), std::string::npos) << got;
    for (const char ch : got) {
      if (ch != '\r' && ch != '\n') {
        EXPECT_FALSE(static_cast<unsigned char>(ch) < 32 || ch == '\x7f') << got;
      }
    }
  }
}

}  // namespace
}  // namespace qz::link::test
