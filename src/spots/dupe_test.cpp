// The spot dupe test: is the spot in hand a repeat of one accepted during the last 14
// minutes? The store keeps the window start between calls, so each call first steps over
// the spots that aged out since the last one and then compares newest first.
#include <algorithm>
#include <cstdlib>

#include "app/node.h"
#include "spots/spots.h"
#include "ui/form.h"

namespace qz::spots {

namespace {

bool Blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::uint8_t HopByte(int hops) { return static_cast<std::uint8_t>(std::clamp(hops, 0, 255)); }

}  // namespace

bool Spots::DupeFound(core::StringArray& fields) {
  bool dupe = false;
  bulletins::SpotStoreRing& store = node_.bulletins.SpotStore;
  core::TrapVoid(
      node_.core.errors, "DupeFound",
      [&] {
        EnsureSpotStore();
        const std::int64_t now = node_.utc.EpochMinutes;
        ui::MainWindow& ui = node_.ui;

        // Phase 1: step the window start over the entries that have aged out.
        int steps = 0;
        bool aged = false;
        int entries = 0;
        // An empty ring has no stamp: every slot is older than the window, and the walk
        // would go once round the whole ring to end at the head.
        const bool emptyRing = store.NoneStamped() && std::llabs(now) > kDupeWindowMinutes &&
                               store.SpotWindowStart >= 0 && store.SpotWindowStart <= store.MaxIndex();
        if (emptyRing) store.SpotWindowStart = store.head;
        while (!emptyRing) {
          ++steps;
          if (std::llabs(now - store.EpochMinutes(store.SpotWindowStart)) > kDupeWindowMinutes) {
            aged = true;
            store.SpotWindowStart = store.Next(store.SpotWindowStart);
            entries = store.head - store.SpotWindowStart;
            if (store.head < store.SpotWindowStart) entries += store.MaxIndex();
            if (store.SpotWindowStart == store.head) break;
            if (steps == store.head) {
              store.SpotWindowStart = store.head;
              break;
            }
          } else {
            if (aged) {
              const int perHour = entries * 12;
              ui.SpotDataText[24] = std::to_string(perHour);
              if (perHour > MaxSpotRate) {
                MaxSpotRate = perHour;
                ui.SpotDataText[23] = std::to_string(perHour);
              }
            }
            break;
          }
        }

        // Phase 2: newest first, down to the window start. Phase 1 leaves the start on the
        // oldest spot still inside the window (after a quiet spell or an empty ring, on the
        // head itself), so that spot is compared too; an aged one at the start is not.
        // Only spots of the same DX call can match, so the call's index gives the entries
        // to compare, in the order the walk would meet them.
        const int start = store.SpotWindowStart;
        const bool startInWindow =
            store.HasRecord(start) && std::llabs(now - store.EpochMinutes(start)) <= kDupeWindowMinutes;
        const DupeProbe probe = ProbeOf(fields);
        if (ScanWindow(probe, startInWindow ? store.Prev(start) : start)) {
          dupe = true;
          return;
        }

        // Phase 3: a new spot claims the next slot, unless it goes back to its poster only.
        if (PosterOnly) return;
        if (ui.MonitorSelection == 1 || ui.MonitorSelection == 4) {
          ui.MonitorTag = 1161;
          ui.DisplayText(" \r\n", false);
        }
        const int head = store.ClaimHead();
        ui.SpotDataText[20] = std::to_string(head);
        ui.SpotDataText[19] = std::to_string(store.SpotWindowStart);
        if (fields.size() >= 2) node_.nodes.HopsOk(fields[fields.size() - 2]);
        store.SetComparison(head, fields.at(2), core::Freq::Parse(fields.at(1)), core::RemoveSsid(fields.at(6)),
                            fields.at(5), HopByte(node_.nodes.HopCount), SpotMinuteOfDay, SpotFlags);
      },
      [&](const std::exception& e) {
        if (store.Dimensioned() && store.SpotWindowStart > store.MaxIndex()) {
          store.head = 0;
          store.SpotWindowStart = store.MaxIndex();
        }
        return std::to_string(store.head) + " " + core::Describe(e);
      });
  return dupe;
}

Spots::DupeProbe Spots::ProbeOf(const core::StringArray& fields) {
  return DupeProbe{core::Freq::Parse(fields.at(1)), fields.at(2), core::RemoveSsid(fields.at(6)), fields.at(5)};
}

bool Spots::IsDxDupe(int index, const core::StringArray& fields) {
  DupeProbe probe;
  const bool ok = core::Trap(
      node_.core.errors, "IsDxDupe", false,
      [&] {
        probe = ProbeOf(fields);
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
  return ok && IsDxDupe(index, probe);
}

bool Spots::IsDxDupe(int index, const DupeProbe& probe) {
  bool matched = false;
  const bool dupe = core::Trap(
      node_.core.errors, "IsDxDupe", false, [&] { return IsDxDupeBody(index, probe, matched); },
      [&](const std::exception& e) { return DupeFault(index, probe, e); });
  // A fault after the spot was found to match still leaves it a dupe.
  return dupe || matched;
}

std::string Spots::DupeFault(int index, const DupeProbe& probe, const std::exception& e) const {
  // The calls came from users and peers: the slot is named by its index only.
  (void)probe;
  return "index " + std::to_string(index) + " " + core::Describe(e);
}

bool Spots::ScanWindow(const DupeProbe& probe, int stop) {
  const bulletins::SpotStoreRing& store = node_.bulletins.SpotStore;
  // One error boundary for the whole scan: a fault in one comparison is reported as that
  // comparison's, and the scan carries on with the next entry.
  int resumeAfter = -1;
  for (;;) {
    int current = -1;
    bool matched = false;
    try {
      bool skipping = resumeAfter >= 0;
      return store.ForEachOfCall(probe.dx, store.head, stop, [&](int i) {
        if (skipping) {
          skipping = i != resumeAfter;
          return false;
        }
        current = i;
        matched = false;
        return IsDxDupeBody(i, probe, matched);
      });
    } catch (const std::exception& e) {
      core::IgnoreFaults([&] { node_.core.errors.ErrorHandler("IsDxDupe", DupeFault(current, probe, e)); });
      if (matched) return true;
      if (current < 0) return false;
      resumeAfter = current;
    }
  }
}

bool Spots::IsDxDupeBody(int index, const DupeProbe& probe, bool& matched) {
  bulletins::SpotStoreRing& store = node_.bulletins.SpotStore;
  const bulletins::StoredSpotView s = store.View(index);

  if (std::llabs((s.frequency - probe.freq).units) > kDupeToleranceUnits) return false;
  if (s.dxCall != probe.dx) return false;
  if (probe.spotter != s.spotter && s.spotter.find(SpotterBase) == std::string::npos) return false;
  if (!Blank(s.comment)) {
    if (s.comment.find(probe.comment) == std::string::npos) return false;
  } else if (!Blank(SpotComment)) {
    // A blank comment is no comment, whether the intake left it empty or as one blank.
    return false;
  }

  matched = true;
  if (s.hops < 15) node_.ui.DupeMsg(" Rx Hops Too Low so Ignore", ui::ColorBlue);
  // A copy that took a shorter road may go on to the nodes once; a later copy must beat
  // the count it brought.
  const int hopCount = node_.nodes.HopCount;
  if (s.hops < 15 && std::llabs(std::int64_t{s.epochMinutes} - SpotMinutes) < 15 && hopCount > s.hops + 1) {
    ReSendHops = hopCount;
    store.SetHops(index, HopByte(hopCount));
  }
  return true;
}

}  // namespace qz::spots
