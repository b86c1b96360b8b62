// The shape of the network from what the links tell: which nodes this node (GB7AAA) reaches
// and over which of its links, as links between nodes are named and cut, nodes are heard
// over links, and links of this node come and go. And the records of each node kept to tell
// a new link of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "nodes/network_map.h"
#include "nodes/node_records.h"

namespace qz::nodes {
namespace {

// node: the link its road starts with.
using Ways = std::map<std::string, std::string>;

Ways WaysOf(const NetworkMap& map) {
  Ways ways;
  for (const auto& [call, road] : map.Ways()) ways[call] = road.link;
  return ways;
}

struct Case {
  const char* what;
  std::vector<std::string> links;            // this node's links before the change
  std::function<void(NetworkMap&)> before;   // what was told, settled with those links
  std::vector<std::string> linksAfter;       // this node's links after the change
  std::function<void(NetworkMap&)> change;   // then this
  Ways ways;                                 // the roads after it
  std::vector<std::string> gone;             // the nodes forgotten by the change
};

TEST(NetworkMapTest, ANodeGoesWhenItsLastRoadGoes) {
  const auto none = [](NetworkMap&) {};
  const Case cases[] = {
      {"a D record naming a node linked here cuts only the other node's link to it",
       {"GB7BBB", "GB7CCC"},
       [](NetworkMap& m) {
         m.Named("GB7BBB", "GB7BBB", "GB7CCC");
         m.Named("GB7CCC", "GB7CCC", "GB7BBB");
       },
       {"GB7BBB", "GB7CCC"},
       [](NetworkMap& m) { m.Cut("GB7BBB", "GB7CCC"); },
       {{"GB7BBB", "GB7BBB"}, {"GB7CCC", "GB7CCC"}},
       {}},
      {"a link of this node that goes leaves the nodes another link still leads to",
       {"GB7BBB", "GB7CCC"},
       [](NetworkMap& m) {
         m.Named("GB7BBB", "GB7BBB", "GB7DDD");
         m.Named("GB7CCC", "GB7CCC", "GB7DDD");
         m.Named("GB7DDD", "GB7DDD", "GB7EEE");
       },
       {"GB7CCC"},
       none,
       {{"GB7BBB", "GB7CCC"}, {"GB7CCC", "GB7CCC"}, {"GB7DDD", "GB7CCC"}, {"GB7EEE", "GB7CCC"}},
       {}},
      {"in a line, a cut takes every node past it",
       {"GB7BBB"},
       [](NetworkMap& m) {
         m.Named("GB7BBB", "GB7BBB", "GB7CCC");
         m.Named("GB7CCC", "GB7CCC", "GB7DDD");
       },
       {"GB7BBB"},
       [](NetworkMap& m) { m.Cut("GB7BBB", "GB7CCC"); },
       {{"GB7BBB", "GB7BBB"}},
       {"GB7CCC", "GB7DDD"}},
      {"a node named by two stays when one of them cuts",
       {"GB7BBB"},
       [](NetworkMap& m) {
         m.Named("GB7BBB", "GB7BBB", "GB7CCC");
         m.Named("GB7BBB", "GB7BBB", "GB7DDD");
         m.Named("GB7CCC", "GB7CCC", "GB7EEE");
         m.Named("GB7DDD", "GB7DDD", "GB7EEE");
       },
       {"GB7BBB"},
       [](NetworkMap& m) { m.Cut("GB7CCC", "GB7EEE"); },
       {{"GB7BBB", "GB7BBB"}, {"GB7CCC", "GB7BBB"}, {"GB7DDD", "GB7BBB"}, {"GB7EEE", "GB7BBB"}},
       {}},
      {"a node only heard over a link goes when the named road over that link to it is cut",
       {"GB7BBB"},
       [](NetworkMap& m) {
         m.Named("GB7BBB", "GB7BBB", "GB7CCC");
         m.Named("GB7DXS", "GB7DXS", "GB7CCC");
         m.Heard("GB7DXS", "GB7BBB");
       },
       {"GB7BBB"},
       [](NetworkMap& m) { m.Cut("GB7BBB", "GB7CCC"); },
       {{"GB7BBB", "GB7BBB"}},
       {"GB7CCC", "GB7DXS"}},
      {"a node only heard, over two links, stays when one of them goes, and what it names with it",
       {"GB7BBB", "GB7CCC"},
       [](NetworkMap& m) {
         m.Named("GB7FAR", "GB7FAR", "GB7END");
         m.Heard("GB7FAR", "GB7BBB");
         m.Heard("GB7FAR", "GB7CCC");
       },
       {"GB7CCC"},
       none,
       {{"GB7CCC", "GB7CCC"}, {"GB7END", "GB7CCC"}, {"GB7FAR", "GB7CCC"}},
       {"GB7BBB"}},
      {"a node the named links reached over a lost link goes, whatever was heard of it",
       {"GB7BBB", "GB7CCC"},
       [](NetworkMap& m) {
         m.Named("GB7BBB", "GB7BBB", "GB7FAR");
         m.Heard("GB7FAR", "GB7BBB");
         m.Heard("GB7FAR", "GB7CCC");
       },
       {"GB7CCC"},
       none,
       {{"GB7CCC", "GB7CCC"}},
       {"GB7BBB", "GB7FAR"}},
      {"a whole list leaves the links other nodes named",
       {"GB7BBB"},
       [](NetworkMap& m) {
         m.Named("GB7BBB", "GB7BBB", "GB7XYZ");
         m.Named("GB7XYZ", "GB7XYZ", "GB7QQQ");
       },
       {"GB7BBB"},
       [](NetworkMap& m) { m.NamedWhole("GB7XYZ", "GB7XYZ", {}); },
       {{"GB7BBB", "GB7BBB"}, {"GB7XYZ", "GB7BBB"}},
       {"GB7QQQ"}},
      {"a link named by this node's own call is no road past its links",
       {"GB7BBB"},
       [](NetworkMap& m) {
         m.Named("GB7CCC", "GB7CCC", "GB7AAA");
         m.Heard("GB7CCC", "GB7BBB");
       },
       {"GB7BBB"},
       [](NetworkMap& m) { m.Unheard("GB7CCC", "GB7BBB"); },
       {{"GB7BBB", "GB7BBB"}},
       {"GB7CCC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetworkMap map;
    c.before(map);
    map.Settle("GB7AAA", c.links);
    c.change(map);
    EXPECT_EQ(map.Settle("GB7AAA", c.linksAfter), c.gone);
    EXPECT_EQ(WaysOf(map), c.ways);
    EXPECT_FALSE(map.Unsettled(c.linksAfter));
  }
}

// A node forgotten takes what it and others said of it along: named again, it has only what
// is said anew.
TEST(NetworkMapTest, WhatAForgottenNodeSaidDoesNotComeBackWithIt) {
  NetworkMap map;
  map.Named("GB7BBB", "GB7BBB", "GB7CCC");
  map.Named("GB7CCC", "GB7CCC", "GB7DDD");
  map.Settle("GB7AAA", {"GB7BBB"});
  map.Settle("GB7AAA", {});
  map.Named("GB7BBB", "GB7BBB", "GB7CCC");
  map.Settle("GB7AAA", {"GB7BBB"});
  EXPECT_EQ(WaysOf(map), (Ways{{"GB7BBB", "GB7BBB"}, {"GB7CCC", "GB7BBB"}}));
}

// The road to each node: the shortest named one, of those as short the one over the first
// link; a node only heard of hangs from the link it was heard over; the node before it on
// the road goes with it.
TEST(NetworkMapTest, EachNodeTakesTheShortestNamedRoad) {
  NetworkMap map;
  map.Named("GB7BBB", "GB7BBB", "GB7FAR");
  map.Named("GB7FAR", "GB7FAR", "GB7DEEP");
  map.Named("GB7CCC", "GB7CCC", "GB7DEEP");
  map.Named("GB7CCC", "GB7CCC", "GB7OLD");
  map.Heard("GB7DEEP", "GB7BBB");
  map.Heard("GB7LONE", "GB7CCC");
  map.Settle("GB7AAA", {"GB7BBB", "GB7CCC"});
  const NetworkMap::Roads& ways = map.Ways();
  EXPECT_EQ(ways.at("GB7DEEP").link, "GB7CCC");
  EXPECT_EQ(ways.at("GB7DEEP").parent, "GB7CCC");
  EXPECT_EQ(ways.at("GB7FAR").parent, "GB7BBB");
  EXPECT_EQ(ways.at("GB7OLD").parent, "GB7CCC");
  EXPECT_EQ(ways.at("GB7LONE").link, "GB7CCC");
  EXPECT_EQ(ways.at("GB7LONE").parent, "GB7CCC");
  EXPECT_EQ(ways.at("GB7BBB").parent, "GB7AAA");
}

// What a record cuts takes what was only heard of the nodes it names: a node the map holds
// only as heard over a link (as every node two hops away is after a restart) goes when a
// record cuts its link, and a heard road the named links explain goes with the named one.
TEST(NetworkMapTest, ACutLeavesNoNodeThatOnlyHearsayHolds) {
  struct Step {
    const char* what;
    std::function<void(NetworkMap&)> before;
    std::function<void(NetworkMap&)> cut;
    std::vector<std::string> gone;
  };
  const Step steps[] = {
      {"a neighbour's D cuts a node heard only over its link",
       [](NetworkMap& m) { m.Heard("GB7FAR", "GB7BBB"); },
       [](NetworkMap& m) { m.Cut("GB7BBB", "GB7FAR"); },
       {"GB7FAR"}},
      {"a D of a node further on cuts a node heard only, and what hangs from it",
       [](NetworkMap& m) {
         m.Heard("GB7MID", "GB7BBB");
         m.Heard("GB7FAR", "GB7BBB");
         m.Named("GB7FAR", "GB7FAR", "GB7END");
       },
       [](NetworkMap& m) {
         m.Cut("GB7MID", "GB7FAR");
         m.Heard("GB7MID", "GB7BBB");  // the D record itself, new here
       },
       {"GB7END", "GB7FAR"}},
      {"a node heard over a link the names lead to it by goes when the names are cut",
       [](NetworkMap& m) {
         m.Named("GB7BBB", "GB7BBB", "GB7MID");
         m.Named("GB7MID", "GB7MID", "GB7FAR");
         m.Heard("GB7FAR", "GB7BBB");
       },
       [](NetworkMap& m) { m.Cut("GB7MID", "GB7FAR"); },
       {"GB7FAR"}},
      {"a link of this node stays, however its own links are cut",
       [](NetworkMap& m) {
         m.Heard("GB7BBB", "GB7BBB");
         m.Named("GB7BBB", "GB7BBB", "GB7MID");
       },
       [](NetworkMap& m) { m.Cut("GB7BBB", "GB7MID"); },
       {"GB7MID"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    NetworkMap map;
    step.before(map);
    map.Settle("GB7AAA", {"GB7BBB"});
    step.cut(map);
    EXPECT_EQ(map.Settle("GB7AAA", {"GB7BBB"}), step.gone);
    EXPECT_TRUE(map.Ways().contains("GB7BBB"));
  }
}

// Two triangles joined by one link: this node (GB7AAA) with GB7BBB and GB7CCC, and GB7EEE
// with GB7FFF and GB7GGG behind GB7CCC. The first copy of a far node's record may come the
// long way round, over GB7BBB; once the bridge GB7CCC-GB7EEE is cut, nothing keeps the far
// triangle, whichever copy came first and whether before or after the names.
TEST(NetworkMapTest, ACutBridgeTakesTheFarSideWhicheverWayItsRecordsCame) {
  const auto names = [](NetworkMap& m) {
    for (const auto& [a, b] : {std::pair("GB7AAA", "GB7BBB"), std::pair("GB7AAA", "GB7CCC"),
                               std::pair("GB7BBB", "GB7CCC"), std::pair("GB7CCC", "GB7EEE"),
                               std::pair("GB7EEE", "GB7FFF"), std::pair("GB7EEE", "GB7GGG"),
                               std::pair("GB7FFF", "GB7GGG")}) {
      m.Named(a, a, b);
      m.Named(b, b, a);
    }
  };
  const auto longWay = [](NetworkMap& m) {
    m.Heard("GB7FFF", "GB7BBB");
    m.Heard("GB7GGG", "GB7BBB");
    m.Heard("GB7EEE", "GB7CCC");
  };
  const std::vector<std::string> links{"GB7BBB", "GB7CCC"};
  for (const bool heardFirst : {true, false}) {
    for (const bool settledBetween : {true, false}) {
      SCOPED_TRACE(std::string(heardFirst ? "heard first" : "named first") +
                   (settledBetween ? ", settled between" : ""));
      NetworkMap map;
      map.Settle("GB7AAA", links);
      (heardFirst ? longWay : names)(map);
      if (settledBetween) map.Settle("GB7AAA", links);
      (heardFirst ? names : longWay)(map);
      map.Settle("GB7AAA", links);
      EXPECT_EQ(map.Ways().at("GB7FFF").link, "GB7CCC");
      EXPECT_EQ(map.Ways().at("GB7FFF").parent, "GB7EEE");
      map.Cut("GB7CCC", "GB7EEE");
      EXPECT_EQ(map.Settle("GB7AAA", links), (std::vector<std::string>{"GB7EEE", "GB7FFF", "GB7GGG"}));
      EXPECT_EQ(WaysOf(map), (Ways{{"GB7BBB", "GB7BBB"}, {"GB7CCC", "GB7CCC"}}));
      // Heard again over the link a copy came by, a node the names reach stays theirs.
      map.Named("GB7CCC", "GB7CCC", "GB7EEE");
      map.Named("GB7EEE", "GB7EEE", "GB7FFF");
      map.Heard("GB7FFF", "GB7BBB");
      map.Settle("GB7AAA", links);
      map.Cut("GB7CCC", "GB7EEE");
      EXPECT_EQ(map.Settle("GB7AAA", links), (std::vector<std::string>{"GB7EEE", "GB7FFF"}));
    }
  }
}

// A new named link that leads to a node by a shorter road, or by a named road where only a
// heard one did, gives it and the nodes behind it that road at once, without a walk: the
// road is the one a walk would give.
TEST(NetworkMapTest, ANewLinkGivesTheRoadsItShortensAtOnce) {
  struct Step {
    const char* what;
    std::function<void(NetworkMap&)> before;
    std::function<void(NetworkMap&)> added;
    Ways ways;
    std::map<std::string, std::string> parents;
  };
  const Step steps[] = {
      {"a chain told first, then a link from the near end to its far end",
       [](NetworkMap& m) {
         m.Named("GB7BBB", "GB7BBB", "GB7CCC");
         m.Named("GB7CCC", "GB7CCC", "GB7DDD");
         m.Named("GB7DDD", "GB7DDD", "GB7EEE");
         m.Named("GB7EEE", "GB7EEE", "GB7FFF");
       },
       [](NetworkMap& m) { m.Named("GB7QQQ", "GB7QQQ", "GB7EEE"); },
       {{"GB7BBB", "GB7BBB"}, {"GB7CCC", "GB7BBB"}, {"GB7DDD", "GB7BBB"}, {"GB7EEE", "GB7QQQ"},
        {"GB7FFF", "GB7QQQ"}, {"GB7QQQ", "GB7QQQ"}},
       {{"GB7EEE", "GB7QQQ"}, {"GB7FFF", "GB7EEE"}, {"GB7DDD", "GB7CCC"}}},
      {"a node heard of, and what it names, then named by a link of this node",
       [](NetworkMap& m) {
         m.Heard("GB7DXS", "GB7BBB");
         m.Named("GB7DXS", "GB7DXS", "GB7FAR");
       },
       [](NetworkMap& m) { m.Named("GB7QQQ", "GB7QQQ", "GB7DXS"); },
       {{"GB7BBB", "GB7BBB"}, {"GB7DXS", "GB7QQQ"}, {"GB7FAR", "GB7QQQ"}, {"GB7QQQ", "GB7QQQ"}},
       {{"GB7DXS", "GB7QQQ"}, {"GB7FAR", "GB7DXS"}}},
  };
  const std::vector<std::string> links{"GB7BBB", "GB7QQQ"};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    NetworkMap map;
    step.before(map);
    map.Settle("GB7AAA", links);
    const std::uint64_t walks = map.Walks();
    step.added(map);
    EXPECT_FALSE(map.Unsettled(links));
    EXPECT_EQ(map.Walks(), walks);
    EXPECT_EQ(WaysOf(map), step.ways);
    for (const auto& [call, parent] : step.parents) EXPECT_EQ(map.Ways().at(call).parent, parent) << call;
    // A walk gives the same.
    NetworkMap walked;
    step.before(walked);
    step.added(walked);
    walked.Settle("GB7AAA", links);
    EXPECT_EQ(WaysOf(walked), step.ways);
  }
  // What was only heard of the node goes with the named road to it.
  NetworkMap map;
  steps[1].before(map);
  map.Settle("GB7AAA", links);
  steps[1].added(map);
  EXPECT_FALSE(map.HeardOver("GB7DXS", "GB7BBB"));
}

// Nodes named or heard for the first time add their roads without a walk of the whole map,
// whatever the shape they come in: a burst of thousands costs its length, not its square.
// Only a cut needs a walk.
TEST(NetworkMapTest, ABurstOfNewNodesCostsNoWalk) {
  constexpr int kNodes = 2000;
  const auto call = [](int i) { return "GB" + std::to_string(1000 + i); };
  struct Shape {
    const char* what;
    std::function<void(NetworkMap&, int)> record;  // the i-th record of the burst
  };
  const Shape shapes[] = {
      {"a star: the link names each", [&](NetworkMap& m, int i) { m.Named("GB7BBB", "GB7BBB", call(i)); }},
      {"a chain: each names the next",
       [&](NetworkMap& m, int i) { m.Named(call(i), i == 0 ? "GB7BBB" : call(i - 1), call(i)); }},
      {"each heard first, then named by a node further on",
       [&](NetworkMap& m, int i) {
         m.Heard(call(i), "GB7BBB");
         if (i > 0) m.Named(call(i), call(i), call(i - 1));
       }},
      {"each names its own node first, then is heard",
       [&](NetworkMap& m, int i) {
         m.Named(call(i), call(i), "GB" + std::to_string(9000 + i));
         m.Heard(call(i), "GB7CCC");
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    NetworkMap map;
    map.Settle("GB7AAA", {"GB7BBB", "GB7CCC"});
    const std::uint64_t walks = map.Walks();
    for (int i = 0; i < kNodes; ++i) {
      shape.record(map, i);
      map.Settle("GB7AAA", {"GB7BBB", "GB7CCC"});
      ASSERT_TRUE(map.Ways().contains(call(i))) << call(i);
    }
    EXPECT_EQ(map.Walks(), walks);
    // A cut still takes what it cuts off.
    map.Cut("GB7BBB", call(0));
    map.Settle("GB7AAA", {"GB7BBB", "GB7CCC"});
    EXPECT_FALSE(map.Ways().contains(call(0)) && map.Ways().at(call(0)).link == "GB7BBB" &&
                 map.Ways().at(call(0)).parent == "GB7BBB");
  }
}

// A cut that takes thousands of nodes off passes once over the lists of links it takes them
// out of, whatever the order they were named in: its cost is their number, not its square.
TEST(NetworkMapTest, ACutOfThousandsPassesEachListOnce) {
  constexpr int kNodes = 2000;
  // In byte order, each after the hub's call.
  const auto call = [](int i) { return "GB" + std::to_string(1000 + i); };
  struct Shape {
    const char* what;
    bool reversed;                              // named last first
    std::function<void(NetworkMap&)> cut;
    std::size_t gone;
  };
  const Shape shapes[] = {
      {"a D record cuts the hub off", false, [](NetworkMap& m) { m.Cut("GB7BBB", "GB7HUB"); }, kNodes + 1},
      {"a D record cuts the hub off, its nodes named last first", true,
       [](NetworkMap& m) { m.Cut("GB7BBB", "GB7HUB"); }, kNodes + 1},
      {"the hub's C record names none of them", false,
       [](NetworkMap& m) { m.NamedWhole("GB7HUB", "GB7HUB", {}); }, kNodes},
      {"the hub's C record names none of them, named last first", true,
       [](NetworkMap& m) { m.NamedWhole("GB7HUB", "GB7HUB", {}); }, kNodes},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    NetworkMap map;
    map.Named("GB7BBB", "GB7BBB", "GB7HUB");
    for (int i = 0; i < kNodes; ++i) map.Named("GB7HUB", "GB7HUB", call(shape.reversed ? kNodes - 1 - i : i));
    map.Settle("GB7AAA", {"GB7BBB"});
    ASSERT_EQ(map.Ways().size(), static_cast<std::size_t>(kNodes + 2));
    const std::uint64_t steps = map.ListSteps();
    shape.cut(map);
    EXPECT_EQ(map.Settle("GB7AAA", {"GB7BBB"}).size(), shape.gone);
    EXPECT_LE(map.ListSteps() - steps, 4U * kNodes);
    // Named again, a node comes back with no link it had.
    map.Named("GB7BBB", "GB7BBB", "GB7HUB");
    map.Settle("GB7AAA", {"GB7BBB"});
    EXPECT_EQ(WaysOf(map), (Ways{{"GB7BBB", "GB7BBB"}, {"GB7HUB", "GB7BBB"}}));
  }
}

// A cut that leaves most of the map out of reach leaves the map as it should at once, and
// lets what went go a slice at a time: the hub's 2,000 nodes' lists, named links and roads.
TEST(NetworkMapTest, ACutOfMostOfTheMapLetsWhatWentGoInSlices) {
  NetworkMap map;
  map.Named("GB7BBB", "GB7BBB", "GB7HUB");
  for (int i = 0; i < 2000; ++i) map.Named("GB7HUB", "GB7HUB", "GB" + std::to_string(1000 + i));
  map.Settle("GB7AAA", {"GB7BBB"});
  ASSERT_FALSE(map.Releasing());
  map.Cut("GB7BBB", "GB7HUB");
  EXPECT_EQ(map.Settle("GB7AAA", {"GB7BBB"}).size(), 2001U);
  EXPECT_EQ(WaysOf(map), (Ways{{"GB7BBB", "GB7BBB"}}));
  int slices = 0;
  for (; map.Releasing() && slices < 100; ++slices) map.Release(1000);
  // About 2,000 of each of the three.
  EXPECT_GE(slices, 6);
  EXPECT_LE(slices, 7);
  map.Named("GB7BBB", "GB7BBB", "GB7HUB");
  map.Settle("GB7AAA", {"GB7BBB"});
  EXPECT_EQ(WaysOf(map), (Ways{{"GB7BBB", "GB7BBB"}, {"GB7HUB", "GB7BBB"}}));
}

// A whole list that drops more links than a slice holds drops them over several slices,
// each slice at most a slice of them; whatever else comes meanwhile, the map ends as the
// list dropped at once and the same change after it leave it, and what the slices forget
// is what that forgets.
TEST(NetworkMapTest, AListDroppedInSlicesEndsAsDroppedAtOnce) {
  constexpr std::size_t kSlice = 4;
  constexpr int kLeaves = 40;
  const auto leaf = [](int i) { return "GB" + std::to_string(1000 + i); };
  const std::vector<std::string> links{"GB7BBB", "GB7CCC"};
  // GB7HUB behind GB7BBB names 40 nodes, of which GB1005 is named by GB7OTH too, GB1037
  // leads on to GB7FAR, and GB1003 stays in the hub's list; GB7CCC reaches GB1030 too.
  const auto shape = [&](NetworkMap& m) {
    m.Named("GB7BBB", "GB7BBB", "GB7HUB");
    for (int i = 0; i < kLeaves; ++i) m.Named("GB7HUB", "GB7HUB", leaf(i));
    m.Named("GB7OTH", "GB1005", "GB7HUB");
    m.Named("GB1037", "GB1037", "GB7FAR");
    m.Named("GB7CCC", "GB7CCC", "GB1030");
    m.Settle("GB7AAA", links);
  };
  const NetworkMap::Calls kept{"GB1003", "GB7BBB"};
  struct Change {
    const char* what;
    std::function<void(NetworkMap&)> change;
  };
  const Change changes[] = {
      {"nothing else", [](NetworkMap&) {}},
      {"the hub names a link it dropped again", [](NetworkMap& m) { m.Named("GB7HUB", "GB7HUB", "GB1020"); }},
      {"another node names a link still to go", [](NetworkMap& m) { m.Named("GB7OTH", "GB1021", "GB7HUB"); }},
      {"a D record cuts a link still to go", [](NetworkMap& m) { m.Cut("GB7HUB", "GB1022"); }},
      {"a node whose link is still to go is heard", [](NetworkMap& m) { m.Heard("GB1023", "GB7CCC"); }},
      {"the hub is heard", [](NetworkMap& m) { m.Heard("GB7HUB", "GB7CCC"); }},
      {"the hub names its list whole again", [](NetworkMap& m) { m.NamedWhole("GB7HUB", "GB7HUB", {"GB1024"}); }},
      {"a node that no link still to go leads to is heard", [](NetworkMap& m) { m.Heard("GB7NEW", "GB7CCC"); }},
      {"a D record cuts the hub off", [](NetworkMap& m) { m.Cut("GB7BBB", "GB7HUB"); }},
  };
  // node: "<link> <parent> <hops>"
  const auto roads = [](const NetworkMap& m) {
    std::map<std::string, std::string> out;
    for (const auto& [call, road] : m.Ways()) out[call] = road.link + " " + road.parent + " " + std::to_string(road.hops);
    return out;
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    NetworkMap whole;
    shape(whole);
    whole.NamedWhole("GB7HUB", "GB7HUB", kept);
    std::vector<std::string> wholeGone = whole.Settle("GB7AAA", links);
    c.change(whole);
    for (std::string& call : whole.Settle("GB7AAA", links)) wholeGone.push_back(std::move(call));

    NetworkMap sliced(kSlice);
    shape(sliced);
    sliced.NamedWhole("GB7HUB", "GB7HUB", kept);
    std::vector<std::string> slicedGone;
    int slices = 0;
    const auto slice = [&] {
      sliced.DropSlice();
      ++slices;
      for (std::string& call : sliced.Settle("GB7AAA", links)) slicedGone.push_back(std::move(call));
    };
    while (slices < 3) {
      ASSERT_TRUE(sliced.Dropping());
      slice();
    }
    c.change(sliced);
    while (sliced.Dropping()) slice();
    // The 39 links of the list that go, four a slice.
    if (&c == &changes[0]) {
      EXPECT_EQ(slices, 10);
      EXPECT_TRUE(sliced.Ways().contains("GB1003"));
    }
    for (std::string& call : sliced.Settle("GB7AAA", links)) slicedGone.push_back(std::move(call));
    EXPECT_EQ(roads(sliced), roads(whole));
    // A node the change brought back after the whole list's walk forgot it was never
    // forgotten by the slices, which the change found unfinished: the rest is the same.
    const auto stillGone = [&](std::vector<std::string> gone) {
      std::erase_if(gone, [&](const std::string& call) { return sliced.Ways().contains(call); });
      std::sort(gone.begin(), gone.end());
      return gone;
    };
    EXPECT_EQ(stillGone(slicedGone), stillGone(wholeGone));
  }
}

// A record taken of GB7BBB, and the records kept of it after it: "<stamp>^<type>...", and
// "^H<hops>" after that where the steps show the hop counts.
struct RecordStep {
  const char* line;
  std::vector<std::string> kept;
};

void ExpectKeptAfterEach(NodeRecords& records, const std::vector<RecordStep>& steps, bool hops) {
  for (const RecordStep& step : steps) {
    SCOPED_TRACE(step.line);
    records.Take(step.line);
    std::vector<std::string> kept;
    for (const std::string& line : records.Of("GB7BBB")) {
      const std::size_t from = std::string("PC92^GB7BBB^").size();
      kept.push_back(line.substr(from, (hops ? line.size() - 3 : line.rfind("^H")) - from));
    }
    EXPECT_EQ(kept, step.kept);
  }
}

// The records kept of a node: each stays while it is the last word on an entry that is
// there, or withdraws an entry an older one kept names; a C record replaces the node's
// records about itself made before it. They are passed on in the order of their stamps.
TEST(NodeRecordsTest, ARecordStaysWhileItSaysSomethingOfNow) {
  const std::vector<RecordStep> steps = {
      {"PC92^GB7BBB^100^A^^1G4AAA^1G4BBB^H98^", {"100^A^^1G4AAA^1G4BBB"}},
      {"PC92^GB7BBB^101^A^^5GB7FAR^H98^", {"100^A^^1G4AAA^1G4BBB", "101^A^^5GB7FAR"}},
      {"PC92^GB7BBB^102^D^^1G4AAA^H98^", {"100^A^^1G4AAA^1G4BBB", "101^A^^5GB7FAR", "102^D^^1G4AAA"}},
      {"PC92^GB7BBB^103^D^^1G4BBB^H98^", {"101^A^^5GB7FAR"}},
      {"PC92^GB7BBB^104^D^^1G9NOT^H98^", {"101^A^^5GB7FAR"}},
      {"PC92^GB7BBB^105^A^7GB7OLD^1W1OLD^H98^", {"101^A^^5GB7FAR", "105^A^7GB7OLD^1W1OLD"}},
      {"PC92^GB7BBB^106^C^5GB7BBB:5457^1G4CCC^H98^", {"105^A^7GB7OLD^1W1OLD", "106^C^5GB7BBB:5457^1G4CCC"}},
      {"PC92^GB7BBB^107^A^^1G4CCC^H98^", {"105^A^7GB7OLD^1W1OLD", "107^A^^1G4CCC"}},
      // A log-in after it joins it.
      {"PC92^GB7BBB^108^A^^1G4XXX^1G4YYY^H98^", {"105^A^7GB7OLD^1W1OLD", "108^A^^1G4CCC^1G4XXX^1G4YYY"}},
      {"PC92^GB7BBB^109^D^^1G4XXX^1G4YYY^H98^",
       {"105^A^7GB7OLD^1W1OLD", "108^A^^1G4CCC^1G4XXX^1G4YYY", "109^D^^1G4XXX^1G4YYY"}},
      {"PC92^GB7BBB^110^D^7GB7OLD^1W1OLD^H98^", {"108^A^^1G4CCC^1G4XXX^1G4YYY", "109^D^^1G4XXX^1G4YYY"}},
      // Made before the records kept, come after them: it replaces nothing newer, and stands first.
      {"PC92^GB7BBB^106.5^C^5GB7BBB:5457^1G4DDD^H98^",
       {"106.5^C^5GB7BBB:5457^1G4DDD", "108^A^^1G4CCC^1G4XXX^1G4YYY", "109^D^^1G4XXX^1G4YYY"}},
  };
  NodeRecords records;
  ExpectKeptAfterEach(records, steps, false);
  records.Forget("GB7BBB");
  EXPECT_TRUE(records.Of("GB7BBB").empty());
}

// A node's users who log in one by one, each in an A record of its own, join the A record
// of its users before them, while that one is still the last word on all it names and there
// is room: the joined record bears the later stamp and hop count. One made before the
// record it would join, one of a user it names, or one of another parent stands apart.
TEST(NodeRecordsTest, LogInsOneByOneJoinTheRecordBeforeThem) {
  const std::vector<RecordStep> steps = {
      {"PC92^GB7BBB^100^A^^1G4AAA^H98^", {"100^A^^1G4AAA^H98"}},
      {"PC92^GB7BBB^101^A^^1G4BBB^1G4CCC^H97^", {"101^A^^1G4AAA^1G4BBB^1G4CCC^H97"}},
      // No longer the last word on G4AAA: the next log-in stands apart.
      {"PC92^GB7BBB^102^D^^1G4AAA^H98^", {"101^A^^1G4AAA^1G4BBB^1G4CCC^H97", "102^D^^1G4AAA^H98"}},
      {"PC92^GB7BBB^103^A^^1G4DDD^H98^",
       {"101^A^^1G4AAA^1G4BBB^1G4CCC^H97", "102^D^^1G4AAA^H98", "103^A^^1G4DDD^H98"}},
      // Made before the record it would join, come after it by a slower road.
      {"PC92^GB7BBB^102.5^A^^1G4EEE^H98^",
       {"101^A^^1G4AAA^1G4BBB^1G4CCC^H97", "102^D^^1G4AAA^H98", "102.5^A^^1G4EEE^H98", "103^A^^1G4DDD^H98"}},
      {"PC92^GB7BBB^104^A^^1G4FFF^H98^",
       {"101^A^^1G4AAA^1G4BBB^1G4CCC^H97", "102^D^^1G4AAA^H98", "103^A^^1G4DDD^H98", "104^A^^1G4EEE^1G4FFF^H98"}},
      // An entry the record names already.
      {"PC92^GB7BBB^105^A^^1G4FFF^1G4GGG^H98^",
       {"101^A^^1G4AAA^1G4BBB^1G4CCC^H97", "102^D^^1G4AAA^H98", "103^A^^1G4DDD^H98", "104^A^^1G4EEE^1G4FFF^H98",
        "105^A^^1G4FFF^1G4GGG^H98"}},
      // The users of an old-style node it speaks for.
      {"PC92^GB7BBB^106^A^7GB7OLD^1W1OLD^H98^",
       {"101^A^^1G4AAA^1G4BBB^1G4CCC^H97", "102^D^^1G4AAA^H98", "103^A^^1G4DDD^H98", "104^A^^1G4EEE^1G4FFF^H98",
        "105^A^^1G4FFF^1G4GGG^H98", "106^A^7GB7OLD^1W1OLD^H98"}},
  };
  NodeRecords records;
  ExpectKeptAfterEach(records, steps, true);
  // No longer than the node's own records: 27 more entries go in a record of their own.
  std::string entries;
  for (int i = 0; i < 27; ++i) entries += "^1G4X" + std::string(1, char('A' + i % 26)) + std::string(1, char('A' + i / 26));
  const std::string apart = "PC92^GB7BBB^107^A^" + entries + "^H98^";
  records.Take(apart);
  const std::vector<std::string> kept = records.Of("GB7BBB");
  ASSERT_EQ(kept.size(), 7u);
  EXPECT_EQ(kept.back(), apart + "\r\n");
}

// A call of its own for each of GB7BBB's users: G0XAA, G1XAA, ... G9XAA, G0XBA, ...
std::string NumberedUserOfBbb(int i) {
  return "G" + std::to_string(i % 10) + "X" + std::string(1, char('A' + i / 10 % 26)) +
         std::string(1, char('A' + i / 260 % 26));
}

// GB7BBB names its users 0 to count * perRecord - 1, in count A records of perRecord each.
void TakeUsersNamed(NodeRecords& records, int count, int perRecord, int& stamp) {
  for (int r = 0; r < count; ++r) {
    std::string line = "PC92^GB7BBB^" + std::to_string(stamp++) + "^A^";
    for (int k = 0; k < perRecord; ++k) line += "^1" + NumberedUserOfBbb(r * perRecord + k);
    records.Take(line + "^H98^");
  }
}

// A node names 2,000 users, 20 a record, who then log out and in again one by one in no
// order: what is kept of them stays as few records as named them at first, and still tells
// a new link that every one of them is there.
TEST(NodeRecordsTest, UsersWhoLogInAgainKeepAsFewRecords) {
  constexpr int kUsers = 2000, kPerRecord = 20;
  const auto user = NumberedUserOfBbb;
  NodeRecords records;
  int stamp = 1000;
  TakeUsersNamed(records, kUsers / kPerRecord, kPerRecord, stamp);
  std::vector<int> order(kUsers);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  for (const int i : order) {
    records.Take("PC92^GB7BBB^" + std::to_string(stamp++) + "^D^^1" + user(i) + "^H98^");
    records.Take("PC92^GB7BBB^" + std::to_string(stamp++) + "^A^^1" + user(i) + "^H98^");
  }
  const std::vector<std::string> kept = records.Of("GB7BBB");
  EXPECT_LE(kept.size(), static_cast<std::size_t>(kUsers / kPerRecord));
  // What a new link makes of them, in their order.
  std::set<std::string> here;
  for (const std::string& line : kept) {
    const std::string record = line.substr(0, line.size() - 2);
    const std::vector<std::string_view> f = core::SplitViews(record, '^');
    for (std::size_t i = 5; i + 2 < f.size(); ++i) {
      if (f[3] == "D") {
        here.erase(std::string(f[i].substr(1)));
      } else {
        here.emplace(f[i].substr(1));
      }
    }
  }
  EXPECT_EQ(here.size(), static_cast<std::size_t>(kUsers));
}

// A node that names thousands of users in many records, who then log out one by one in no
// order: each record goes with the last user it named, and no other.
TEST(NodeRecordsTest, ManyUsersGoingInAnyOrderTakeTheirRecordsWithThem) {
  constexpr int kRecords = 150, kPerRecord = 20;
  const auto user = NumberedUserOfBbb;
  NodeRecords records;
  int stamp = 1000;
  TakeUsersNamed(records, kRecords, kPerRecord, stamp);
  ASSERT_EQ(records.Of("GB7BBB").size(), static_cast<std::size_t>(kRecords));
  std::vector<int> order(kRecords * kPerRecord);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<int> left(kRecords, kPerRecord);
  int recordsLeft = kRecords;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const int i = order[n];
    records.Take("PC92^GB7BBB^" + std::to_string(stamp++) + "^D^^1" + user(i) + "^H98^");
    if (--left[static_cast<std::size_t>(i / kPerRecord)] == 0) --recordsLeft;
    // Checked now and then: Of() builds the whole list.
    if (n % 97 != 0 && n + 1 != order.size()) continue;
    int aRecords = 0;
    for (const std::string& line : records.Of("GB7BBB")) aRecords += line.find("^A^") != std::string::npos;
    ASSERT_EQ(aRecords, recordsLeft) << "after " << n + 1 << " log-outs";
  }
  EXPECT_TRUE(records.Of("GB7BBB").empty());
}

}  // namespace
}  // namespace qz::nodes
