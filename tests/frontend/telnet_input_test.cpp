/*
 * Feeds raw bytes from a connection to the input parser and checks the lines that come out, each
 * ended by CR LF whatever end it came with. Telnet commands and framing characters are taken out,
 * and a line over the limit is dropped whole. State carries over from one read to the next, so a
 * command, a line end or a long line may be split anywhere. After PlainData, byte 255 is ordinary
 * text, but lines are still cleaned and limited.
 */
#include "telnet_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qz::front::TelnetInput;

namespace {

// Builds a string from byte values. A zero byte is kept, where a plain literal passed as a C
// string would end at it.
std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct Case {
  const char* name;
  std::vector<std::string> reads;  // fed one after the other
  std::string lines;               // every completed line with CR LF
  std::string pending;             // the unfinished line afterwards
  // The default of -1 matches no read, so such a case stays in telnet mode throughout.
  int plainFrom = -1;              // the read from which every byte is data (a node link)
};

class FrontTelnetInputCases : public ::testing::TestWithParam<Case> {};

TEST_P(FrontTelnetInputCases, FeedsToLines) {
  const Case& c = GetParam();
  TelnetInput in(20);
  std::string lines;
  int count = 0;
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    // The switch comes before the read it names: 0 makes the whole input plain, 1 leaves the first
    // read to telnet rules.
    if (static_cast<int>(i) == c.plainFrom) in.PlainData();
    count += in.Feed(c.reads[i], lines);
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(in.Pending(), c.pending);
  // Feed returns the lines completed by that read, so the sum must equal the CR LF pairs in the
  // output. Empty lines count too.
  int crlf = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) crlf += lines.compare(i, 2, "\r\n") == 0;
  EXPECT_EQ(count, crlf);
}

TEST(FrontTelnetInput, EachLineOverTheLimitIsCountedOnce) {
  TelnetInput in(20);
  std::string lines;
  // The 50 'x' are one long line. The 21 'y' pass the limit in this read and go on in the next,
  // yet add only one more, giving 2.
  in.Feed(std::string(50, 'x') + "\r\nok\r\n" + std::string(21, 'y'), lines);
  in.Feed(std::string(100, 'y') + "\r\n", lines);
  EXPECT_EQ(in.TakeOverlong(), 2);
  EXPECT_EQ(in.TakeOverlong(), 0);
  EXPECT_EQ(lines, "ok\r\n");
}

// In "plainEndsACommandUnderWay" the first read leaves "x" pending and a sub-negotiation open.
// PlainData ends the command but keeps the "x", so the next read completes "xPC51". The case names
// become test names and must be unique, without spaces.
INSTANTIATE_TEST_SUITE_P(
    FrontTelnet, FrontTelnetInputCases,
    ::testing::Values(
        Case{"crlf", {"ab1cd\r\n"}, "ab1cd\r\n", ""},
        Case{"lf", {"ab1cd\nsh/dx\n"}, "ab1cd\r\nsh/dx\r\n", ""},
        Case{"cr", {"ab1cd\rsh/dx\r"}, "ab1cd\r\nsh/dx\r\n", ""},
        Case{"crNulIsOneLineEnd", {S({'a', 13, 0, 'b', 13, 0})}, "a\r\nb\r\n", ""},
        Case{"crlfSplitOverReads", {"ab1cd\r", "\nsh/dx\r\n"}, "ab1cd\r\nsh/dx\r\n", ""},
        Case{"emptyLinesCount", {"\r\n\n\r"}, "\r\n\r\n\r\n", ""},
        Case{"lfCrIsTwoLineEnds", {"a\n\rb\r\n"}, "a\r\n\r\nb\r\n", ""},
        Case{"unfinishedLineStays", {"log", "in: "}, "", "login: "},
        Case{"negotiationDropped",
             {S({255, 251, 1, 'a', 255, 253, 3, 'b', 255, 244, '\n'})}, "ab\r\n", ""},
        Case{"subNegotiationDropped",
             {S({'x', 255, 250, 31, 0, 80, 0, 24, 255, 240, 'y', '\n'})}, "xy\r\n", ""},
        Case{"subNegotiationWithEscapedIac",
             {S({255, 250, 24, 255, 255, 1, 255, 240, 'z', '\n'})}, "z\r\n", ""},
        Case{"iacIacIsByte255", {S({'a', 255, 255, 'b', '\n'})}, S({'a', 255, 'b', 13, 10}), ""},
        Case{"iacSplitOverReads", {S({'a', 255}), S({251}), S({1, 'b', '\n'})}, "ab\r\n", ""},
        Case{"framingCharactersStripped", {S({'s', 3, 'h', 4, '/', 'd', 'x', 13, 10})}, "sh/dx\r\n", ""},
        Case{"highBytesUnchanged", {S({0xe9, 0xfc, 0x80, '^', '\n'})}, S({0xe9, 0xfc, 0x80, '^', 13, 10}), ""},
        Case{"lineAtLimitTaken", {std::string(20, 'x') + "\r\nok\r\n"},
             std::string(20, 'x') + "\r\nok\r\n", ""},
        Case{"lineOverLimitDroppedWhole", {std::string(21, 'x') + "\r\nok\r\n"}, "ok\r\n", ""},
        Case{"lineOverLimitAcrossReads", {std::string(15, 'x'), std::string(15, 'x'), "\r\nok\r\n"}, "ok\r\n", ""},
        Case{"floodWithoutLineEndNotHeld", {std::string(30, 'y'), std::string(30, 'y')}, "", ""},
        // A node link: Latin-1 text holds 255 as a letter, and no line holds up the next.
        Case{"plainSubNegotiationBytesAreData", {"a\xff\xfa\x18 sb\r\nPC51\r\n"},
             "a\xff\xfa\x18 sb\r\nPC51\r\n", "", 0},
        Case{"plainLone255IsData", {"caf\xff" "a\r\n", "\xff\xff\xff\xf0\r\n"},
             "caf\xff" "a\r\n\xff\xff\xff\xf0\r\n", "", 0},
        Case{"plainEndsACommandUnderWay", {"x\xff\xfa\x18", "PC51\r\n"}, "xPC51\r\n", "", 1},
        Case{"plainStillCleansLines", {S({'P', 3, 'C', 4, 13, 0, 'x', 13, 10}) + std::string(21, 'y') + "\r\n"},
             "PC\r\nx\r\n", "", 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
