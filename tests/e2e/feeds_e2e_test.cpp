// Feed spots end to end: qzfront and qzcluster on loopback with the country file they ship,
// an RBN feed stand-in that logs in as DK0RBN (typed "RBN" in the node table) and replays
// the real RBN sample re-timed to this minute, then a near miss and bad lines.
//
// With "Skimmer CW Spots Verified" on, a skimmer spot goes out only once a second skimmer
// reports the same call on the same frequency. In the sample that is:
//   CS3B    14100.0 KM3T-2, 14100.1 G0LUJ      (NCDXF beacon)
//   RW1M    7018.2 LZ3CB, then 7018.3 LZ4UX and 20 more skimmers
//   K7GT    14057.6 W9XG, 14057.6 KO7SS-7
//   N5JCB   10118.0 WE9V, 10118.0 CX6VM
//   RA1AFT  3516.9 OH6BG, 3516.9 HB9JCB
// while AB8Z/B, N1NSP/B, NS9RC, PT7KM, EI5JF and VA3XCD/B are heard by one skimmer only and
// stay held. RW1N on 7018.3 is a near miss of RW1M (counted 20 times there): busted.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <system_error>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/feed_server.h"
#include "support/files.h"

using qz::e2e::Client;
using qz::e2e::AwayFromMinuteEnd;
using qz::e2e::Cfg;
using qz::e2e::Command;
using qz::test::FeedServer;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kConfirmed = {"CS3B", "RW1M", "K7GT", "N5JCB", "RA1AFT"};
const std::vector<std::string> kHeardOnce = {"AB8Z/B", "N1NSP/B", "NS9RC", "PT7KM", "EI5JF", "VA3XCD/B"};

// The "DX de" lines a user received, without their CR LF.
std::vector<std::string> DxLines(const Client& user) {
  std::vector<std::string> lines;
  const std::string& r = user.Received();
  for (std::size_t at = r.find("DX de "); at != std::string::npos; at = r.find("DX de ", at + 1)) {
    lines.push_back(r.substr(at, r.find("\r\n", at) - at));
  }
  return lines;
}

// The DX call of a "DX de" line: from column 27 to the next blank.
std::string DxCall(const std::string& line) {
  if (line.size() < 27) return {};
  return line.substr(26, line.find(' ', 26) - 26);
}

std::map<std::string, int> CallCounts(const Client& user) {
  std::map<std::string, int> counts;
  for (const std::string& l : DxLines(user)) ++counts[DxCall(l)];
  return counts;
}

// The text of the one file under the folder whose name starts with the prefix (the day
// files carry the date the node wrote them on); empty when there is none.
std::string DayFile(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with(prefix)) return qz::test::Slurp(entry.path());
  }
  return {};
}

struct FeedSite : qz::e2e::Site {
  explicit FeedSite(bool verified) {
    // The feed and a DXSpider peer log in from loopback as listed (inactive) outgoing
    // connections.
    extraConfig = Cfg({{"Node Call", "DK0RBN"}, {"Node Type", "RBN"}, {"Outgoing Cluster", "DK0RBN"},
                       {"RemoteNodeIs", "RBN"}, {"IP Address", "127.0.0.1"}, {"IP Port", "1"},
                       {"Cluster Active", "False"},
                       {"Node Call", "GB7PEE"}, {"Node Type", "DXS"}, {"Outgoing Cluster", "GB7PEE"},
                       {"RemoteNodeIs", "DXS"}, {"IP Address", "127.0.0.1"}, {"IP Port", "1"},
                       {"Cluster Active", "False"},
                       {"Skimmer CW Spots Verified", verified ? "True" : "False"}});
  }
};

TEST(FeedsE2e, SkimmerSpotsGoOutOnceASecondSkimmerConfirms) {
  if (!qz::test::SampleAvailable()) GTEST_SKIP() << "no RBN sample at " << qz::test::RbnSamplePath();
  FeedSite site(true);
  site.Start();
  Client narrow, wide, plain;
  ASSERT_TRUE(site.LogIn(narrow, "G4ABC")) << narrow.Received() << site.Outputs();
  ASSERT_TRUE(site.LogIn(wide, "W1AW")) << wide.Received();
  ASSERT_TRUE(site.LogIn(plain, "VE3XYZ")) << plain.Received();
  Command(narrow, "G4ABC", "set/skimmerspots");
  Command(wide, "W1AW", "set/width 80");
  Command(wide, "W1AW", "set/skimmerspots");

  // A linked peer: a DXSpider node that dialled in. A user's spot reaches it.
  Client peer;
  ASSERT_TRUE(peer.Connect(site.telnetPort));
  ASSERT_TRUE(peer.WaitFor("login: ", 20s)) << peer.Received();
  peer.Send("GB7PEE\r\n");
  ASSERT_TRUE(peer.WaitFor("PC18^", 20s)) << peer.Received() << site.Outputs();
  peer.Send("*** Connected to GB7PEE, DXSpider\r\nPC18^DXSpider Version: 1.57 Build: 441^\r\n"
            "PC19^1^GB7PEE^0^5457^H99^\r\nPC20^\r\n");
  // Its PC20 is answered with this node's configuration and a PC20; the peer, staying old
  // style, answers that with its PC19 and PC22 and gets this node's PC22.
  ASSERT_TRUE(peer.WaitFor("PC20^", 20s)) << peer.Received() << site.Outputs();
  peer.Send("PC19^1^GB7PEE^0^5457^H99^\r\nPC22^\r\n");
  ASSERT_TRUE(peer.WaitFor("PC22^", 20s)) << peer.Received() << site.Outputs();
  plain.Send("dx 14003.0 K1ABQ testing the link\r\n");
  ASSERT_TRUE(peer.WaitFor("K1ABQ", 20s)) << peer.Received() << site.Outputs();

  AwayFromMinuteEnd();
  auto feed = FeedServer::Dial(site.telnetPort, "DK0RBN");
  ASSERT_TRUE(feed->WaitReady()) << feed->Received() << site.Outputs();
  feed->PlaySample();
  const std::size_t lines = qz::test::RbnSampleLines().size() + qz::test::NearMissLines().size() +
                            qz::test::BadFeedLines().size();
  ASSERT_TRUE(feed->WaitSent(lines));

  for (Client* user : {&narrow, &wide}) {
    for (const std::string& call : kConfirmed) {
      EXPECT_TRUE(user->WaitFor("  " + call + " ", 10s)) << call << "\n" << user->Received() << site.Outputs();
    }
  }
  // What else was to come has come: the feed's last lines are behind a user's command.
  Command(narrow, "G4ABC", "sh/busted");
  std::this_thread::sleep_for(500ms);

  for (const auto& [user, width] : {std::pair{&narrow, 75u}, std::pair{&wide, 80u}}) {
    auto counts = CallCounts(*user);
    EXPECT_EQ(counts["K1ABQ"], 1);  // the user's spot
    counts.erase("K1ABQ");
    for (const std::string& call : kConfirmed) {
      EXPECT_EQ(counts.count(call) ? counts.at(call) : 0, 1) << call << "\n" << user->Received();
    }
    EXPECT_EQ(counts.size(), kConfirmed.size()) << user->Received();
    for (const std::string& line : DxLines(*user)) EXPECT_EQ(line.size(), width) << line;
  }
  for (const std::string& call : kHeardOnce) {
    EXPECT_EQ(narrow.Received().find("  " + call + " "), std::string::npos) << call;
  }
  // VE3XYZ takes no skimmer spots.
  for (const std::string& line : DxLines(plain)) EXPECT_TRUE(line.starts_with("DX de VE3XYZ:")) << line;
  // The peer gets no feed spot.
  for (const std::string& call : kConfirmed) {
    EXPECT_EQ(peer.Received().find("^" + call + "^"), std::string::npos) << call << "\n" << peer.Received();
  }

  // The near miss is listed as busted, with the call it missed, and filed by day.
  const std::string listing = Command(narrow, "G4ABC", "sh/busted");
  EXPECT_NE(listing.find("RW1N"), std::string::npos) << listing;
  EXPECT_NE(listing.find("RW1M"), std::string::npos) << listing;
  const std::string dayFile = DayFile(site.home.path() / "data/busted", "Busted-");
  EXPECT_NE(dayFile.find("RW1N"), std::string::npos) << dayFile;
  const std::string cwFile = DayFile(site.home.path() / "data/busted/cw", "CW-Busted-");
  EXPECT_NE(cwFile.find("RW1N"), std::string::npos) << cwFile;
  EXPECT_TRUE(site.node->Running());
  EXPECT_TRUE(site.front->Running());
}

TEST(FeedsE2e, WithoutVerificationASingleSkimmerSpotGoesOutAtOnce) {
  if (!qz::test::SampleAvailable()) GTEST_SKIP() << "no RBN sample at " << qz::test::RbnSamplePath();
  FeedSite site(false);
  site.Start();
  Client user;
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << site.Outputs();
  Command(user, "G4ABC", "set/skimmerspots");

  AwayFromMinuteEnd();
  auto feed = FeedServer::Dial(site.telnetPort, "DK0RBN");
  ASSERT_TRUE(feed->WaitReady()) << feed->Received() << site.Outputs();
  std::vector<std::string> lines = qz::test::RbnSampleLines();
  std::erase_if(lines, [](const std::string& l) { return l.find(" EI5JF ") == std::string::npos; });
  ASSERT_EQ(lines.size(), 1u);
  feed->Play({qz::test::Retimed(lines[0], qz::test::UtcMinuteText())});
  ASSERT_TRUE(user.WaitFor("  EI5JF ", 10s)) << user.Received() << "\n--- feed ---\n" << feed->Received() << site.Outputs();
  const auto dx = DxLines(user);
  ASSERT_EQ(dx.size(), 1u) << user.Received();
  EXPECT_TRUE(dx[0].starts_with("DX de DE1LON-#:  14025.5  EI5JF ")) << dx[0];
}


// The node dials a skimmer node (typed "SKM") through qzfront, gives its call at the
// prompt, and takes the lines that follow as feed lines.
TEST(FeedsE2e, TheNodeDialsASkimmerFeed) {
  if (!qz::test::SampleAvailable()) GTEST_SKIP() << "no RBN sample at " << qz::test::RbnSamplePath();
  auto feed = FeedServer::Listen();
  qz::e2e::Site site;
  site.extraConfig = Cfg({{"Node Call", "SK0SKM"}, {"Node Type", "SKM"}, {"Outgoing Cluster", "SK0SKM"},
                          {"RemoteNodeIs", "SKM"}, {"IP Address", feed->Address()},
                          {"IP Port", std::to_string(feed->Port())}, {"Cluster Active", "True"},
                          {"Skimmer CW Spots Verified", "False"}});
  site.Start();
  Client user;
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << site.Outputs();
  Command(user, "G4ABC", "set/skimmerspots");
  ASSERT_TRUE(feed->WaitReady(90s)) << site.Outputs();
  EXPECT_EQ(feed->CallGiven(), site.call);

  AwayFromMinuteEnd();
  feed->Play({qz::test::Retimed("DX de DE1LON-#:  14025.5  EI5JF          CW    13 dB  19 WPM  CQ      2259Z",
                                qz::test::UtcMinuteText())});
  ASSERT_TRUE(user.WaitFor("  EI5JF ", 10s)) << user.Received() << "\n--- feed ---\n"
                                            << feed->Received() << site.Outputs();
}

}  // namespace
