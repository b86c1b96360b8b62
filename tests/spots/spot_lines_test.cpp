// The spot record and the texts made from it, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "spots/spot_lines.h"

namespace qz::spots {
namespace {

TEST(SpotLinesTest, FrequencyTexts) {
  struct Case {
    const char* received;
    const char* field;  // the text afterwards
    const char* t1;
    const char* t2;
  };
  const Case cases[] = {
      {"14025", "14025.0", "14025.0", "14025.00"},
      {"7010", "7010.0", "7010.0", "7010.00"},
      {"14025.", "14025.", "14025.0", "14025.00"},
      {"14025.1", "14025.1", "14025.1", "14025.10"},
      {"7018.3", "7018.3", "7018.3", "7018.30"},
      {"14025.12", "14025.12", "14025.1", "14025.12"},
      {"14025.24", "14025.24", "14025.2", "14025.24"},
      // Halves go away from zero; a carry can reach the whole kHz and add a digit.
      {"14025.15", "14025.15", "14025.2", "14025.15"},
      {"14025.25", "14025.25", "14025.3", "14025.25"},
      {"7010.05", "7010.05", "7010.1", "7010.05"},
      {"14025.95", "14025.95", "14026.0", "14025.95"},
      {"99999.95", "99999.95", "100000.0", "99999.95"},
      {"14025.125", "14025.125", "14025.1", "14025.13"},
      {"14024.999", "14024.999", "14025.0", "14025.00"},
      {"27285.995", "27285.995", "27286.0", "27286.00"},
      // One rounding from the received digits: not 14025.15 rounded again to 14025.2.
      {"14025.145", "14025.145", "14025.1", "14025.15"},
      // As a binary double 1.005 lies just below 1.005: the digits decide, not the double.
      {"1.005", "1.005", "1.0", "1.01"},
      // Beyond four decimals: not the node's four-decimal value (9034.8450, 7010.0500)
      // rounded again.
      {"9034.84499", "9034.84499", "9034.8", "9034.84"},
      {"7010.04995", "7010.04995", "7010.0", "7010.05"},
      {"7010.123456789", "7010.123456789", "7010.1", "7010.12"},
      // Always two decimals, however many zeros the rounding leaves.
      {"14025.000", "14025.000", "14025.0", "14025.00"},
      {"14025.1000", "14025.1000", "14025.1", "14025.10"},
      {"7010.001", "7010.001", "7010.0", "7010.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    std::string field = c.received;
    const FrequencyTexts t = MakeFrequencyTexts(field);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(t.T1, c.t1);
    EXPECT_EQ(t.T2, c.t2);
  }
  EXPECT_EQ(RecordFrequencyText("14025.00"), "14025.0");
  EXPECT_EQ(RecordFrequencyText("14025.10"), "14025.10");
}

TEST(SpotLinesTest, DxDeLines) {
  std::string l1, l2;
  BuildDxDeLines("DL1ABC", "14025.1", "14025.10", "K1ABC", "CQ CQ up 2", l1, l2);
  EXPECT_EQ(l1, "DX de DL1ABC:    14025.1  K1ABC        CQ CQ up 2                 ");
  EXPECT_EQ(l2, "DX de DL1ABC:   14025.10  K1ABC        CQ CQ up 2                 ");

  // A 12-character spotter puts ":" in column 19; T1 starts at 21 and T2 at 22; a long
  // DX call pushes the comment past column 40, and the comment is cut at column 66.
  BuildDxDeLines("W1AW-12ABCDE", "14025.1", "14025.10", "VP2E/K1ABC",
                 "a very long comment that will be cut at col 66 ok", l1, l2);
  EXPECT_EQ(l1, "DX de W1AW-12ABCDE: 14025.1  VP2E/K1ABC  a very long comment that ");
  EXPECT_EQ(l2, "DX de W1AW-12ABCDE:  14025.10  VP2E/K1ABC  a very long comment tha");

  // Items that would start beyond column 66 are left out; the line keeps its length.
  const std::string longCall(50, 'A');
  BuildDxDeLines(longCall, "14025.1", "14025.10", "K1ABC", "CQ", l1, l2);
  EXPECT_EQ(l1.size(), 66u);
  EXPECT_EQ(l1, "DX de " + longCall + ":" + std::string(9, ' '));
  EXPECT_EQ(l2, l1);
}

SpotRecord SampleRecord() {
  return SpotRecord{"QZ11",  "14025.1", "K1ABC", "05-Mar-2024", "1234Z",  "CQ CQ up 2", "DL1ABC",
                    "99",    "QZ1NODE", "QZ1NODE", "8",         "5",      "28",         "14",
                    "MA",    "",        "K",       "DL",        "FN42",   "JO62",       "",
                    "",      "42.5/-71.5", "192.0.2.1", "10456789"};
}

TEST(SpotLinesTest, SpotFileLineAndQz11Line) {
  SpotRecord r = SampleRecord();
  std::string fileLine, qz11;
  BuildRecordLines(r, 0x20, "1234Z", "DL1ABC-2", fileLine, qz11);
  EXPECT_EQ(fileLine,
            "QZ11^14025.1^K1ABC^05-Mar-2024^1234Z^CQ CQ up 2^DL1ABC^99^QZ1NODE^QZ1NODE^8^5^28^14^MA^^K^DL^"
            "FN42^JO62^^32^42.5/-71.5^192.0.2.1^10456789");
  EXPECT_EQ(qz11,
            "QZ11^14025.1^K1ABC^05-Mar-2024^1234^CQ CQ up 2^DL1ABC-2^99^QZ1NODE^QZ1NODE^8^5^28^14^MA^^K^DL^"
            "FN42^JO62^^32^42.5/-71.5^192.0.2.1^\r\n");
  // The record keeps its QZ11-line form for the fan-out.
  EXPECT_EQ(r[4], "1234");
  EXPECT_EQ(r[6], "DL1ABC-2");
  EXPECT_EQ(r[24], "\r\n");
}

TEST(SpotLinesTest, CaretInACommentAddsNoField) {
  SpotRecord r = SampleRecord();
  r[5] = "QSX ^ 14030 ^";
  std::string fileLine, qz11;
  BuildRecordLines(r, 0, "1234Z", "DL1ABC", fileLine, qz11);
  EXPECT_EQ(std::count(fileLine.begin(), fileLine.end(), '^'), 24);
  EXPECT_NE(fileLine.find("^QSX   14030  ^DL1ABC^"), std::string::npos);
  EXPECT_EQ(std::count(qz11.begin(), qz11.end(), '^'), 24);
  // A line break inside a field would split a line of the spot file in two.
  r = SampleRecord();
  r[5] = "one\r\ntwo";
  BuildRecordLines(r, 0, "1234Z", "DL1ABC", fileLine, qz11);
  EXPECT_EQ(fileLine.find('\n'), std::string::npos);
  EXPECT_NE(fileLine.find("^one  two^"), std::string::npos);
  EXPECT_TRUE(qz11.ends_with("^\r\n"));
}

std::vector<std::string> Pc11Fields() {
  return {"PC11", "14025.10", "K1ABC", "05-Mar-2024", "1234Z", "CQ CQ up 2", "DL1ABC", "QZ2NODE", "H9", "~"};
}

TEST(SpotLinesTest, Pc11Lines) {
  std::vector<std::string> pc11 = Pc11Fields(), pc61;
  std::string l11, l61, addr = "stale";
  BuildNodeLines(false, false, pc11, pc61, "14025.1", l11, l61, addr);
  EXPECT_EQ(l11, "PC11^14025.1^K1ABC^05-Mar-2024^1234Z^CQ CQ up 2^DL1ABC^QZ2NODE^H9^~\r\n");
  EXPECT_EQ(l61, l11);
  EXPECT_EQ(addr, "");
}

TEST(SpotLinesTest, Pc61Lines) {
  std::vector<std::string> pc61 = {"PC61",        "14025.10", "K1ABC", "05-Mar-2024", "1234Z", "",
                                   "DL1ABC",      "QZ2NODE",  "192.0.2.1", "H9",       "~"};
  std::vector<std::string> pc11 = {"PC61", "14025.10", "K1ABC", "05-Mar-2024", "1234Z", " ", "DL1ABC", "QZ2NODE", "H9", "~"};
  std::string l11, l61, addr;
  BuildNodeLines(false, true, pc11, pc61, "14025.1", l11, l61, addr);
  EXPECT_EQ(l11, "PC11^14025.1^K1ABC^05-Mar-2024^1234Z^ ^DL1ABC^QZ2NODE^H9^~\r\n");
  EXPECT_EQ(addr, "PC61^14025.10^K1ABC^05-Mar-2024^1234Z^ ^DL1ABC^QZ2NODE^192.0.2.1^H9^~");
  EXPECT_EQ(l61, "PC61^14025.10^K1ABC^05-Mar-2024^1234Z^ ^DL1ABC^QZ2NODE^H9^~\r\n");

  // Without the address: no address line, the fields as they came.
  pc61 = {"PC61", "14025.10", "K1ABC", "05-Mar-2024", "1234Z", "up 2", "DL1ABC", "QZ2NODE", "H9", "~"};
  pc11 = Pc11Fields();
  BuildNodeLines(false, true, pc11, pc61, "14025.1", l11, l61, addr);
  EXPECT_EQ(addr, "");
  EXPECT_EQ(l61, "PC61^14025.10^K1ABC^05-Mar-2024^1234Z^up 2^DL1ABC^QZ2NODE^H9^~\r\n");

  // A "^" that got into a comment stays inside its field.
  pc61 = {"PC61", "14025.10", "K1ABC", "05-Mar-2024", "1234Z", "a^b", "DL1ABC", "QZ2NODE", "192.0.2.1", "H9", "~"};
  pc11 = Pc11Fields();
  pc11[5] = "a^b";
  BuildNodeLines(false, true, pc11, pc61, "14025.1", l11, l61, addr);
  EXPECT_EQ(l11, "PC11^14025.1^K1ABC^05-Mar-2024^1234Z^a b^DL1ABC^QZ2NODE^H9^~\r\n");
  EXPECT_EQ(addr, "PC61^14025.10^K1ABC^05-Mar-2024^1234Z^a b^DL1ABC^QZ2NODE^192.0.2.1^H9^~");
  EXPECT_EQ(l61, "PC61^14025.10^K1ABC^05-Mar-2024^1234Z^a b^DL1ABC^QZ2NODE^H9^~\r\n");
}

TEST(SpotLinesTest, LastHopBuildsNoNodeLine) {
  std::vector<std::string> pc61 = {"PC61", "14025.10", "K1ABC", "05-Mar-2024", "1234Z", "",
                                   "DL1ABC", "QZ2NODE", "192.0.2.1", "H0", "~"};
  std::vector<std::string> pc11 = Pc11Fields();
  std::string l11 = "x", l61 = "x", addr = "PC61^left^from^an^earlier^spot";
  BuildNodeLines(true, true, pc11, pc61, "14025.1", l11, l61, addr);
  EXPECT_EQ(l11, "");
  EXPECT_EQ(l61, "");
  // Not even the address line of an earlier spot survives.
  EXPECT_EQ(addr, "");
}

}  // namespace
}  // namespace qz::spots
