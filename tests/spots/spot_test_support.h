#pragma once
// A spot as the intake would hand it to the dupe test and the spot-file writer: the
// sentence fields and the per-spot values, on a node with a small spot store.
#include <string>

#include "support/test_node.h"

namespace qz::spots::test {

struct Offer {
  std::string freq = "14025.0";
  std::string dx = "K1ABC";
  std::string time = "0440Z";
  std::string comment = "CQ";
  std::string spotter = "DL1ABC";
  int hops = 5;
  bool posterOnly = false;
  std::string date = "14-Dec-2026";
};

class SpotBench {
 public:
  explicit SpotBench(int maxSpots = 20) {
    t.node.settings.MaxSpots = maxSpots;
    t.node.utc.CheckTodaysDate();
  }

  // Moves the node's clock on and lets it notice.
  void Minutes(int n) {
    t.clock.Advance(std::chrono::minutes(n));
    t.node.utc.CheckTodaysDate();
  }

  core::StringArray Fields(const Offer& o) const {
    return {"PC11", o.freq, o.dx, o.date, o.time, o.comment, o.spotter, "QZ2NODE", "H" + std::to_string(o.hops), "~"};
  }

  // The per-spot values the intake sets before the dupe test.
  void Prepare(const Offer& o) {
    Spots& s = t.node.spots;
    s.SpotterBase = std::string(core::RemoveSsid(o.spotter));
    s.SpotComment = o.comment;
    s.SpotMinuteOfDay = t.node.utc.MinuteOfDay;
    s.SpotMinutes = t.node.utc.EpochMinutes;
    s.SpotFlags = 0;
    s.PosterOnly = o.posterOnly;
    s.ReSendHops = 0;
    t.node.nodes.HopCount = o.hops;
  }

  // The dupe test; a new spot is then stamped and recorded as the intake does it.
  bool Dupe(const Offer& o) {
    Prepare(o);
    core::StringArray f = Fields(o);
    const bool dupe = t.node.spots.DupeFound(f);
    if (!dupe && !o.posterOnly) {
      bulletins::SpotStoreRing& store = t.node.bulletins.SpotStore;
      store.Stamp(store.head, static_cast<std::int32_t>(t.node.utc.EpochMinutes));
      store.SetRecord(store.head, "QZ11^" + o.freq + "^" + o.dx);
      store.EmptyAfterHead();
    }
    return dupe;
  }

  qz::test::TestNode t;
};

}  // namespace qz::spots::test
