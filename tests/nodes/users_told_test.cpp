// What a link was told of this node's users, and what the batches after it say. A user who
// logs in and out around a link's set-up, or out and in again, is told to the new link as he
// ends up, whichever side dialled, for a link of this kind and a DXSpider link alike, on a
// node just started and on one running; and users who log in while a link is still in its
// set-up are told to it once it settles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "nodes/node_link_harness.h"
#include "nodes/remote_users.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

const std::string kToldA = "GB7QZA";
const std::string kToldB = "GB7QZB";
const std::string kToldSpider = "GB7DXS";

void PrepareToldNode(Node& node, const std::string& call) {
  node.settings.ClusterCall = call;
  node.link.FrontEndVersion = "4.00";
  for (const std::string& other : {kToldA, kToldB}) {
    if (other == call) continue;
    NodeTableEntry(node, other, "QZC");
    OutgoingEntry(node, other, "127.0.0.1");
  }
  NodeTableEntry(node, kToldSpider, "DXS");
  OutgoingEntry(node, kToldSpider, "127.0.0.1");
  std::filesystem::create_directories(node.home / "data/pc9x");
}

// The users a peer holds of A when it takes A's users records sent on the stream, in order.
std::set<std::string> UsersToldOn(const FakeFrontEnd& front, int stream) {
  std::set<std::string> users;
  const std::string head = "PC92^" + kToldA + "^";
  for (const std::string& line : SentOn(front, stream)) {
    if (!line.starts_with(head)) continue;
    std::vector<std::string> f;
    core::SplitToArray(line, f, "^");
    if (f.size() < 6 || (f[3] != "A" && f[3] != "D") || !f[4].empty()) continue;
    for (std::size_t i = 5; i < f.size() && f[i].starts_with('1'); ++i) {
      const std::string call = f[i].substr(1);
      if (f[3] == "A") {
        users.insert(call);
      } else {
        users.erase(call);
      }
    }
  }
  return users;
}

enum class Peer { OwnKind, Spider };
enum class Order {
  InThenOut,     // logs in before the set-up and out before the batch
  OutThenIn,     // logs out before the set-up and in again before the batch
  InDuringSetUp  // logs in while the link is being set up; the batch leaves before it settles
};

struct ToldCase {
  const char* name;
  Peer peer;
  bool dialled;    // A dialled the link
  bool restarted;  // A has just been started again, with nothing kept of its links
  Order order;
};

void PrintTo(const ToldCase& c, std::ostream* os) { *os << c.name; }

struct WhatALinkWasTold : ::testing::TestWithParam<ToldCase> {
  NodeLinkRig rig{2};

  WhatALinkWasTold() {
    PrepareToldNode(rig.node(0), kToldA);
    PrepareToldNode(rig.node(1), kToldB);
    rig.Streams(0, 20);
    rig.Streams(1, 20);
  }

  void UserIn(int stream, const std::string& call) {
    rig.Connect(0, stream, 5000 + stream, 1, "10.0.0." + std::to_string(stream));
    rig.LogIn(0, stream, call);
    rig.Run(milliseconds(100));
  }
  void UserOut(int stream, const std::string& call) {
    rig.front(0).Send("AA17^" + call + "^" + std::to_string(stream) + "^" + std::to_string(5000 + stream));
    rig.Run(milliseconds(100));
  }

  // The DXSpider's side of the set-up, up to the line that settles the link, and the rest:
  // dialled, its PC18, and its configuration and PC22 for this node's; dialling in, its
  // configuration and PC20 for this node's PC18, and the answer to this node's ping.
  void SpiderBegins(bool dialled) {
    rig.Connect(0, 1, 2001, dialled ? 0 : 1);
    rig.Run(milliseconds(500));
    rig.LogIn(0, 1, kToldSpider);
    rig.Run(milliseconds(500));
    rig.front(0).Lines(1, dialled ? "PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^\r\n" : kSpiderConfiguration + "PC20^\r\n");
    rig.Run(milliseconds(500));
  }
  void SpiderEnds(bool dialled) {
    if (dialled) {
      rig.front(0).Lines(1, kSpiderConfiguration + "PC22^\r\n");
      rig.Run(milliseconds(500));
    }
    rig.front(0).Lines(1, "PC51^GB7QZA^GB7DXS^0^\r\n");
    rig.Run(milliseconds(500));
    ASSERT_EQ(rig.node(0).link.Row(1).StreamState, 118);
  }
  inline static const std::string kSpiderConfiguration =
      "PC92^GB7DXS^16800^A^^5GB7QZA:127.0.0.1^H99^\r\nPC92^GB7DXS^16800.01^K^5GB7DXS:5457:441^1^1^H99^\r\n";

  void OwnKindLinkUp(bool dialled) {
    if (dialled) {
      rig.LinkNodes(0, 1, kToldA, 1, 1, kToldB);
    } else {
      rig.LinkNodes(1, 1, kToldB, 0, 1, kToldA);
    }
    ASSERT_EQ(rig.node(0).link.Row(1).StreamState, 117);
  }

  // The users of A that the peer holds.
  std::set<std::string> PeerHolds(Peer peer) {
    if (peer == Peer::Spider) return UsersToldOn(rig.front(0), 1);
    std::set<std::string> users;
    for (const std::string& entry : qz::test::NetworkUsers(rig.node(1).nodes)) {
      const std::size_t blank = entry.find(' ');
      if (blank != std::string::npos && entry.substr(blank + 1) == kToldA) users.insert(entry.substr(0, blank));
    }
    return users;
  }
};

TEST_P(WhatALinkWasTold, IsWhatTheBatchesCorrect) {
  const ToldCase& c = GetParam();
  // G4OLD has been logged in long, and told to no link: there is none yet.
  UserIn(10, "G4OLD");
  rig.Run(milliseconds(31000));
  if (c.restarted) {
    rig.Restart(0, [](Node& node) { PrepareToldNode(node, kToldA); });
    rig.Streams(0, 20);
    UserIn(10, "G4OLD");
    rig.Run(milliseconds(31000));
  }
  if (c.order == Order::InThenOut) UserIn(11, "G4NEW");
  if (c.order == Order::OutThenIn) UserOut(10, "G4OLD");

  if (c.peer == Peer::Spider) {
    SpiderBegins(c.dialled);
    if (c.order == Order::InDuringSetUp) {
      UserIn(11, "G4NEW");
      rig.Run(milliseconds(31000));
    }
    SpiderEnds(c.dialled);
  } else {
    OwnKindLinkUp(c.dialled);
  }

  if (c.order == Order::InThenOut) UserOut(11, "G4NEW");
  if (c.order == Order::OutThenIn) UserIn(10, "G4OLD");
  const std::set<std::string> expected =
      c.order == Order::InDuringSetUp ? std::set<std::string>{"G4NEW", "G4OLD"} : std::set<std::string>{"G4OLD"};
  // Within the next batch, and for good.
  rig.Run(milliseconds(31000));
  EXPECT_EQ(PeerHolds(c.peer), expected);
  rig.Run(milliseconds(300000));
  EXPECT_EQ(PeerHolds(c.peer), expected);
}

const ToldCase kToldCases[] = {
    {"OwnKindDialledInThenOut", Peer::OwnKind, true, false, Order::InThenOut},
    {"OwnKindDialledInInThenOut", Peer::OwnKind, false, false, Order::InThenOut},
    {"OwnKindDialledOutThenIn", Peer::OwnKind, true, false, Order::OutThenIn},
    {"OwnKindDialledInOutThenIn", Peer::OwnKind, false, false, Order::OutThenIn},
    {"OwnKindRestartedInThenOut", Peer::OwnKind, true, true, Order::InThenOut},
    {"OwnKindRestartedOutThenIn", Peer::OwnKind, false, true, Order::OutThenIn},
    {"SpiderDialledInThenOut", Peer::Spider, true, false, Order::InThenOut},
    {"SpiderDialledInInThenOut", Peer::Spider, false, false, Order::InThenOut},
    {"SpiderDialledOutThenIn", Peer::Spider, true, false, Order::OutThenIn},
    {"SpiderDialledInOutThenIn", Peer::Spider, false, false, Order::OutThenIn},
    {"SpiderDialledInDuringSetUp", Peer::Spider, true, false, Order::InDuringSetUp},
    {"SpiderDialledInInDuringSetUp", Peer::Spider, false, false, Order::InDuringSetUp},
    {"SpiderRestartedDialledInDuringSetUp", Peer::Spider, true, true, Order::InDuringSetUp},
    {"SpiderRestartedDialledInThenOut", Peer::Spider, true, true, Order::InThenOut},
};

INSTANTIATE_TEST_SUITE_P(Cases, WhatALinkWasTold, ::testing::ValuesIn(kToldCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::nodes::test
