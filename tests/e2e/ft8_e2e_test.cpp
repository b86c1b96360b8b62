// The node's feed connections end to end, in one run of about a minute: qzfront and
// qzcluster on loopback; an RBN feed stand-in the node dials through qzfront (an Active
// outgoing connection typed "RBN"), and an FT8/PSK-reporter feed stand-in the node reaches
// over its own connection ("Modes" ticks auto-connect and FT8). Both are first tried at
// the 61-second ticks, without anyone pressing anything. A telnet user with skimmer and
// FT8 spots on receives a spot of each feed; a node linked to this one receives neither,
// while a user's own spot does reach it.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "support/feed_server.h"
#include "support/ft8_server.h"

using qz::e2e::Client;
using qz::e2e::AwayFromMinuteEnd;
using qz::e2e::Cfg;
using qz::e2e::Command;
using namespace std::chrono_literals;

namespace {

TEST(Ft8E2e, TheNodeReachesBothFeedsByItselfAndItsUsersGetTheirSpots) {
  auto rbn = qz::test::FeedServer::Listen();
  qz::test::Ft8FeedServer ft8;
  qz::e2e::Site site;
  site.extraConfig = Cfg({{"Node Call", "DK0RBN"},
                          {"Node Type", "RBN"},
                          {"Outgoing Cluster", "DK0RBN"},
                          {"RemoteNodeIs", "RBN"},
                          {"IP Address", rbn->Address()},
                          {"IP Port", std::to_string(rbn->Port())},
                          {"Cluster Active", "True"},
                          {"Node Call", "GB7AAA"},
                          {"Node Type", "QZC"},
                          {"Outgoing Cluster", "GB7AAA"},
                          {"RemoteNodeIs", "QZC"},
                          {"IP Address", "127.0.0.1"},
                          {"IP Port", "1"},
                          {"Cluster Active", "False"},
                          {"Skimmer CW Spots Verified", "False"},
                          {"FT8 URL", "127.0.0.1"},
                          {"FT8 Port", std::to_string(ft8.Port())},
                          {"Modes", "5"}});
  site.Start();

  Client user;
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << site.Outputs();
  Command(user, "G4ABC", "set/skimmerspots");
  Command(user, "G4ABC", "set/ft8spots");

  // A node of this system's kind logs in and links.
  Client peer;
  ASSERT_TRUE(LinkOwnKindPeer(peer, site, "GB7AAA")) << peer.Received() << site.Outputs();

  // Neither feed is tried before the first minute's ticks; both are reached at them.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(rbn->WaitReady(100s)) << site.Outputs();
  EXPECT_EQ(rbn->CallGiven(), site.call);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ft8.LogIns() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(ft8.LogIns(), 1) << site.Outputs();
  EXPECT_EQ(ft8.Calls().front(), site.call);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 55s);

  // The peer is linked: a user's own spot reaches it.
  user.Send("DX 14025.0 K9ZZZ test\r\n");
  EXPECT_TRUE(peer.WaitFor("K9ZZZ", 20s)) << peer.Received() << site.Outputs();

  AwayFromMinuteEnd();
  const std::string minute = qz::test::UtcMinuteText();
  rbn->Play({qz::test::Retimed("DX de DE1LON-#:  14025.5  EI5JF          CW    13 dB  19 WPM  CQ      2259Z", minute)});
  // The reporter line cut in two reads, the first inside the spotter's call.
  const std::string line = qz::test::ReporterLine("DL1ABC", "14075236", "JA1XYZ", "FT8", "-12", minute) + "\r\n";
  ASSERT_TRUE(ft8.Send(line.substr(0, 9)));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(ft8.Send(line.substr(9)));

  EXPECT_TRUE(user.WaitFor("  EI5JF ", 20s)) << user.Received() << site.Outputs();
  EXPECT_TRUE(user.WaitFor("  JA1XYZ ", 20s)) << user.Received() << site.Outputs();
  EXPECT_NE(user.Received().find("DX de DL1ABC-#:  14074.0  JA1XYZ       FT8  -12 dB 1236 Hz"), std::string::npos)
      << user.Received();
  // Feed spots go to local users only.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(peer.Received().find("EI5JF"), std::string::npos) << peer.Received();
  EXPECT_EQ(peer.Received().find("JA1XYZ"), std::string::npos) << peer.Received();
}

}  // namespace
