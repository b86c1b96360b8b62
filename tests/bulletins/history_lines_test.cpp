// The history lines of SH/ANN, SH/WX, SH/WWV and SH/WCY, one stored record each.
#include <gtest/gtest.h>

#include <string>

#include "bulletins/history_test_support.h"
#include "support/test_node.h"

namespace qz::test {
namespace {

// Checks the conversion of stored announcement, WWV and WCY records into listing lines, driven by
// a table. Each row names a converter, a record and either the expected line or the expected
// error-log text. The loop runs the row on its own TestNode, compares the returned line and then
// reads that node's log.
enum class Conv { Ann, AnnDated, Wwv, Wcy };

struct Row {
  Conv conv;
  std::string record;
  std::string line;  // "" for a bad record
  std::string logged;  // the error-log text of a bad record
};

// The log path depends on the time given, so the node's own clock is used to find the file.
std::string Logged(TestNode& t) { return Slurp(t.node.core.errors.ErrorLogPath(t.clock.Now())); }

TEST(HistoryLines, RecordToLine) {
  // Fields beyond the 13th do not alter the line, whereas the 12-field record below is refused.
  // The load from files is stricter and takes exactly 13.
  const std::string ann15 = AnnLine("G4ABC", "fifteen") + "^x^y";
  std::string ann12 = AnnLine("G4ABC", "short");
  ann12.erase(ann12.rfind('^'));
  const Row rows[] = {
      {Conv::Ann, AnnLine("G4ABC", "hello world"), "14-Dec 0440Z ALL     G4ABC:     hello world  \r\n", ""},
      {Conv::Ann, ann15, "14-Dec 0440Z ALL     G4ABC:     fifteen  \r\n", ""},
      {Conv::AnnDated, AnnLine("G4ABC", "hello", "13-Dec", "1234Z"), "13Dec2026@12:34:00 G4ABC: -> ALL hello\r\n", ""},
      {Conv::Ann, ann12, "", "PC12toAnn Bad record of 12 fields"},
      {Conv::Wwv, "PC23^14-Dec-2026^3^150^5^2^No Storms -> No Storms^DK0WCY^QZ1NODE^H5^~",
       "14-Dec-2026    3   150   5   2 No Storms -> No Storms                <DK0WCY>\r\n", ""},
      // A stored leading blank, a four-digit flux and a forecast longer than its column.
      {Conv::Wwv, "PC23^ 5-Dec-2026^21^1500^12^4^" + std::string(50, 'f') + "^W1AW^QZ1NODE^H5^~",
       " 5-Dec-2026   21  1500  12   4 " + std::string(50, 'f') + "<W1AW>\r\n", ""},
      {Conv::Wwv, "PC23^14-Dec-2026^3^150", "", "PC23toWWV Bad record of 4 fields"},
      {Conv::Wcy, "PC73^02-Dec-2026^9^150^5^2^2^80^qui^qui^no^DK0WCY^QZ1NODE^H5^~",
       "02-Dec-2026    9   150   5   2     2  80 qui   qui       no <DK0WCY> \r\n", ""},
      {Conv::Wcy, "PC73^02-Dec-2026^13^150^5^2^2^80^eruptive^act^yes^DK0WCY^QZ1NODE^H5^~",
       "02-Dec-2026   13   150   5   2     2  80 erupt act      yes <DK0WCY> \r\n", ""},
      {Conv::Wcy, "PC73^02-Dec-2026^9^150^5^2^2^80^qui^qui^no^DK0WCY^QZ1NODE^H5", "",
       "PC73toWcy Bad record of 14 fields"},
  };
  for (const Row& r : rows) {
    // A fresh node for each row keeps one row's log entry from being found by the next.
    TestNode t;
    bulletins::Bulletins& b = t.node.bulletins;
    std::string line;
    switch (r.conv) {
      case Conv::Ann: line = b.PC12toAnn(r.record, false); break;
      case Conv::AnnDated: line = b.PC12toAnn(r.record, true); break;
      case Conv::Wwv: line = b.PC23toWWV(r.record); break;
      case Conv::Wcy: line = b.PC73toWcy(r.record); break;
    }
    // A refused record gives an empty line, not a partly filled one.
    EXPECT_EQ(line, r.line) << r.record;
    if (r.logged.empty()) {
      // A good record, even one with extra fields or an overlong forecast, must not log a
      // complaint.
      EXPECT_EQ(Logged(t).find("Bad record"), std::string::npos) << r.record;
    } else {
      const std::string log = Logged(t);
      EXPECT_NE(log.find(r.logged), std::string::npos) << log;
      // Only the 12-field announcement contains "short", so that row is the one that proves this.
      EXPECT_EQ(log.find("short"), std::string::npos) << "the record's text stays out of the log";
    }
  }
}

}  // namespace
}  // namespace qz::test
