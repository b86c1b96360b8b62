// A DX spot end to end: qzfront and qzcluster on loopback, three telnet users; one posts a
// spot with the DX command and every other user whose filters allow it sees the "DX de"
// line at his own width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/files.h"
#include "support/test_node.h"

using qz::e2e::Client;
using qz::e2e::LineFrom;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The spot line for a width: the 66 columns of the spot, blanks, the time "HHnnZ" last.
std::string Expected(const std::string& head, int width, std::string_view time) {
  std::string line = head;
  line.resize(static_cast<std::size_t>(width) - 5, ' ');
  return line + std::string(time);
}

std::string TodayEnglishDate() {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%s-%04d", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900);
  return text;
}

bool IsTime(std::string_view t) {
  return t.size() == 5 && t[4] == 'Z' && std::all_of(t.begin(), t.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

TEST(SpotsE2e, ADxSpotReachesTheOtherUsersAtTheirWidths) {
  qz::e2e::Site site;
  site.Start();
  Client poster, wide, filtered;
  ASSERT_TRUE(site.LogIn(poster, "G4ABC")) << poster.Received() << site.Outputs();
  EXPECT_EQ(qz::test::Slurp(site.home.path() / "data/files/cty_wt_mod.dat"),
            qz::test::Slurp(qz::test::ShippedCountryFile()));
  ASSERT_TRUE(site.LogIn(wide, "W1AW")) << wide.Received();
  ASSERT_TRUE(site.LogIn(filtered, "VE3XYZ")) << filtered.Received();

  const std::size_t mark = wide.Received().size();
  wide.Send("set/width 80\r\n");
  ASSERT_TRUE(wide.WaitFor("W1AW de ", 10s, mark)) << wide.Received();
  const std::size_t filterMark = filtered.Received().size();
  filtered.Send("set/filter/20 dxcty/rej K\r\n");
  ASSERT_TRUE(filtered.WaitFor("VE3XYZ de ", 10s, filterMark)) << filtered.Received();

  // A malformed command gets its error and a prompt.
  std::size_t posterMark = poster.Received().size();
  poster.Send("DX 14025\r\n");
  ASSERT_TRUE(poster.WaitFor("Error - DX 14025\r\n", 10s, posterMark)) << poster.Received();
  ASSERT_TRUE(poster.WaitFor("G4ABC de ", 10s, posterMark)) << poster.Received();

  posterMark = poster.Received().size();
  poster.Send("DX 14025 K1ABC cq cq\r\n");
  const std::string head = "DX de G4ABC:     14025.0  K1ABC        cq cq";
  ASSERT_TRUE(wide.WaitFor("DX de G4ABC:", 20s)) << wide.Received() << site.Outputs();
  ASSERT_TRUE(poster.WaitFor("DX de G4ABC:", 10s, posterMark)) << poster.Received();

  const std::string got80 = LineFrom(wide, "DX de G4ABC:");
  ASSERT_EQ(got80.size(), 80u) << got80;
  const std::string time = got80.substr(75);
  ASSERT_TRUE(IsTime(time)) << got80;
  EXPECT_EQ(got80, Expected(head, 80, time));

  // The poster gets his prompt first, then his own spot at the default width.
  const std::string posterText = poster.Received().substr(posterMark);
  const std::size_t prompt = posterText.find("G4ABC de ");
  const std::size_t own = posterText.find("DX de G4ABC:");
  EXPECT_LT(prompt, own) << posterText;
  EXPECT_EQ(LineFrom(poster, "DX de G4ABC:"), Expected(head, 75, time));

  // The user who rejects K on 20 m sees nothing of it, and still gets a spot on 40 m.
  EXPECT_FALSE(filtered.WaitFor("DX de G4ABC", 500ms)) << filtered.Received();
  poster.Send("DX 7025 K2XYZ\r\n");
  ASSERT_TRUE(filtered.WaitFor("DX de G4ABC:", 10s)) << filtered.Received();
  EXPECT_NE(LineFrom(filtered, "DX de G4ABC:").find("7025.0  K2XYZ"), std::string::npos) << filtered.Received();

  std::ifstream file(site.home.path() / "data/dx" /
                         ("dx-" + TodayEnglishDate() + ".txt"),
                     std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(stored.find("QZ11^14025.0^K1ABC^"), std::string::npos) << stored;
  EXPECT_NE(stored.find("^cq cq^G4ABC^99^QZ1TST^QZ1TST^"), std::string::npos) << stored;
  EXPECT_TRUE(site.front->Running());
  EXPECT_TRUE(site.node->Running());
}

}  // namespace
