// RBN links: the round of requests over the active RBN connections, and the keep-alive of
// the remembered feed stream.
#include <string>
#include <vector>

#include "link/link_test_support.h"

namespace qz::feeds {
namespace {

struct RbnConnectTest : ::testing::Test, link::test::LinkHarness {
  void SetUp() override {
    ConnectLink();
    link.FrontEndHello = true;
    app::Settings& s = t.node.settings;
    s.OutgoingCount = 5;
    s.OutgoingConnection.resize(6);
    const char* calls[] = {"", "GB7AAA", "DK0RBN", "GB7CCC", "GB7DDD", "VE7RBN"};
    for (int i = 1; i <= 5; ++i) {
      app::OutgoingEntry& e = s.OutgoingConnection[static_cast<std::size_t>(i)];
      e.Call = calls[i];
      e.Address = "127.0.0.1";
      e.Port = std::to_string(7000 + i);
      e.Active = true;
    }
    for (const char* call : {"DK0RBN", "VE7RBN", "GB7AAA"}) {
      s.NodeTable.NodeCall.push_back(call);
      s.NodeTable.NodeType.push_back(std::string_view(call) == "GB7AAA" ? "DXS" : "RBN");
    }
  }
  // The call of the connection the front end was asked for; empty for none.
  std::string Asked() {
    const std::string bytes = Available();
    if (!bytes.starts_with("9\x03")) return bytes;
    return bytes.substr(2, bytes.find('\x03', 2) - 2);
  }
};

TEST_F(RbnConnectTest, TwoRbnConnectionsAreAskedForInTurn) {
  Feeds& feeds = t.node.feeds;
  std::vector<std::string> asked;
  for (int k = 0; k < 3; ++k) {
    feeds.ConnectRBN();
    asked.push_back(Asked());
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"DK0RBN", "VE7RBN", "DK0RBN"}));
}

TEST_F(RbnConnectTest, NothingIsAskedWhileAnRbnStreamIsUpOrTheFrontEndIsNotReady) {
  Feeds& feeds = t.node.feeds;
  Streams(4);
  User(3, "DK0RBN", 81);
  feeds.RbnSlot[0] = 3;
  feeds.ConnectRBN();
  EXPECT_EQ(Asked(), "");
  Row(3).StreamState = 0;
  link.FrontEndHello = false;
  feeds.ConnectRBN();
  EXPECT_EQ(Asked(), "");
  link.FrontEndHello = true;
  // One inactive, one of them: the same one every time.
  t.node.settings.OutgoingConnection[5].Active = false;
  feeds.ConnectRBN();
  EXPECT_EQ(Asked(), "DK0RBN");
  feeds.ConnectRBN();
  EXPECT_EQ(Asked(), "DK0RBN");
  t.node.settings.OutgoingConnection[2].Active = false;
  feeds.ConnectRBN();
  EXPECT_EQ(Asked(), "");
}

TEST_F(RbnConnectTest, TheKeepAliveProdsASilentFeedStreamAndForgetsOneThatLeft) {
  Feeds& feeds = t.node.feeds;
  Streams(5);
  User(2, "G4ABC", 7);
  User(4, "DK0RBN", 81);
  feeds.RbnKeepAlive();
  EXPECT_EQ(feeds.RbnSlot[0], 4);
  EXPECT_EQ(Row(4).StreamIdleCount, 1);
  EXPECT_EQ(Available(), "");
  // A minute without a spot line: an empty line.
  feeds.RbnKeepAlive();
  EXPECT_EQ(Row(4).StreamIdleCount, 2);
  EXPECT_EQ(link::test::TextPerStream(Available())[4], "\r\n");
  // Spot lines keep it quiet.
  Row(4).StreamIdleCount = 0;
  feeds.RbnKeepAlive();
  EXPECT_EQ(Available(), "");
  // The stream ends and a user takes its number: no keep-alive goes to the user, and the
  // next feed stream is remembered instead.
  User(4, "W1AW", 7);
  Row(4).StreamIdleCount = 5;
  User(5, "SK0SKM", 80);
  feeds.RbnKeepAlive();
  EXPECT_EQ(feeds.RbnSlot[0], 5);
  EXPECT_EQ(link::test::TextPerStream(Available()).count(4), 0u);
}

}  // namespace
}  // namespace qz::feeds
