// OkSendSpot: whether a feed spot goes out now. A CW, RTTY or PSK spot of one skimmer waits
// for a second skimmer; repeats, harmonics and near misses of well-confirmed calls are
// dropped. FT8, FT4 and MSK144 spots all go out, keyed so that reports of one signal share
// a key.
#include <bit>
#include <cmath>
#include <vector>

#include "app/node.h"
#include "verify/verify.h"
#include "ui/form.h"

namespace qz::verify {

namespace {

constexpr std::uint32_t kRed = 255;

constexpr std::int64_t kTextWindow = 3;      // units of the frequency number
constexpr std::int64_t kDigitalWindow = 50;
constexpr std::int64_t kSearchMinutes = 12;
constexpr std::int64_t kHarmonicMinutes = 3;

// The walk of a row, newest first: [newest..0] then [capacity..oldest] once wrapped.
struct Walk {
  int from1, to1, from2, to2;
};
Walk SearchRange(const UniqueSpotArray::Row& r, int capacity) {
  if (r.oldest <= r.newest) return {r.newest, r.oldest, -1, 0};
  return {r.newest, 0, capacity, r.oldest};
}

// A count right-aligned in 15 characters with prefix written over it from column 1.
std::string CountReason(std::string_view prefix, std::string_view count) {
  std::string r(15, ' ');
  const std::string_view c = count.substr(0, 15);
  r.replace(15 - c.size(), c.size(), c);
  const std::string_view p = prefix.substr(0, 15);
  r.replace(0, p.size(), p);
  return r;
}

std::string Fixed15(std::string_view text) {
  std::string r(text.substr(0, 15));
  r.resize(15, ' ');
  return r;
}

}  // namespace

std::string_view SkimmerBase(std::string_view call) {
  if (call.ends_with("-#")) call.remove_suffix(2);
  return call;
}

std::string Verify::ParkedRecordOf(const feeds::FeedSpot& spot) const {
  const feeds::FeedRow& row = node_.feeds.FeedSlotTable.at(static_cast<std::size_t>(spot.slot));
  std::string record = "PC11";
  for (int i = 1; i <= 6; ++i) record.append("^").append(row[static_cast<std::size_t>(i)]);
  record.append("^").append(row[9]).append("^H1^~^");
  // The QZ11 line rides along: it is what the second look holds for a later confirmation.
  record.append(spot.qz11Line);
  return record;
}

int EditDistance(std::string_view first, std::string_view second, int skMode) {
  if (skMode == 1) return 0;
  const std::size_t n = first.size();
  const std::size_t m = second.size();
  const std::size_t longer = std::max(n, m);
  if (longer == 0) return 0;
  // Two rows of the table are enough; calls are short, so they live on the stack.
  constexpr std::size_t kShort = 64;
  std::size_t small[2][kShort + 1];
  std::vector<std::size_t> big;
  std::size_t* prev = small[0];
  std::size_t* cur = small[1];
  if (m > kShort) {
    big.resize(2 * (m + 1));
    prev = big.data();
    cur = big.data() + m + 1;
  }
  for (std::size_t j = 0; j <= m; ++j) prev[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      if (first[i - 1] == second[j - 1]) {
        cur[j] = prev[j - 1];
      } else {
        cur[j] = 1 + std::min({prev[j], cur[j - 1], prev[j - 1]});
      }
    }
    std::swap(prev, cur);
  }
  const double share = static_cast<double>(100 * prev[m]) / static_cast<double>(longer);
  return 100 - static_cast<int>(core::BankersRound(share));
}

bool Verify::OnDoNotVerify(std::string_view call) const {
  const std::string_view base = SkimmerBase(call);
  for (const std::string& e : node_.settings.SkimmerDoNotVerify.Entries()) {
    if (SkimmerBase(e) == base) return true;
  }
  return false;
}

void Verify::DropWithReason(feeds::FeedSpot& spot, std::string_view reason) {
  geo::LookupSlotData& slot = node_.geo.lookup.Slot();
  slot.Reason = Fixed15(reason);
  MonitorBustedSpot(slot.Reason, BustedSpot{spot.dx, spot.spotter, spot.freqText, spot.timeText, spot.skMode, spot.reporter});
}

bool Verify::OkSendSpot(feeds::FeedSpot& spot) {
  bool result = false;
  int row = 0;
  core::TrapVoid(
      node_.core.errors, "OkSendSpot ",
      [&] {
        const std::int32_t f = spot.flags;
        SpotVerified = false;
        if (f & feeds::kFlagFt8) {
          row = 1;
          result = DigitalPath(spot, row);
        } else if (f & feeds::kFlagCwSkimmer) {
          row = 0;
          result = TextModeRules(spot, row);
        } else if (f & (feeds::kFlagFt4 | feeds::kFlagMsk144)) {
          row = 4;
          result = DigitalPath(spot, row);
        } else if (f & feeds::kFlagRtty) {
          row = 2;
          result = TextModeRules(spot, row);
        } else if (f & feeds::kFlagPsk) {
          row = 3;
          result = TextModeRules(spot, row);
        }
      },
      [&](const std::exception& e) {
        const UniqueSpotArray::Row& r = Unique.Rows[static_cast<std::size_t>(row)];
        return core::Describe(e) + " row " + std::to_string(row) + " oldest" + Str(r.oldest) + " newest" +
               Str(r.newest);
      });
  return result;
}

bool Verify::TextModeRules(feeds::FeedSpot& spot, int row) {
  ui::MainWindow& ui = node_.ui;
  const bool diag = node_.settings.MonitorMode == 6;
  const std::int64_t started = core::Dates::PerfCounter();
  geo::LookupSlotData& slot = node_.geo.lookup.Slot();
  slot.DxCall = spot.dx;
  if (node_.users.lists.Isbadskimdx()) {
    DropWithReason(spot, "LocalBadSkDx");
    return false;
  }

  node_.utc.CheckTodaysDate();
  const std::int64_t now = node_.utc.EpochMinutes;
  UniqueSpotArray::Row& r = Unique.Rows[static_cast<std::size_t>(row)];
  const bool empty =
      Unique.ExpireRow(row, now, false, [this](const std::string& skimmer) { return OnDoNotVerify(skimmer); });
  const std::int64_t c = spot.freq100Hz;
  const std::string& dx = spot.dx;
  const std::string& spotter = spot.spotter;

  enum class Verdict { New, Confirmed, Dropped } verdict = Verdict::New;
  int match = -1;
  if (!empty) {
    if (spot.skMode == 1) return DigitalPath(spot, row);
    const std::uint32_t hash = UniqueSpotArray::DxHash(dx);
    const std::uint64_t dxMask = UniqueSpotArray::CharMask(dx);
    const std::int64_t stop = spot.epochMinutes - kSearchMinutes;
    const Walk walk = SearchRange(r, Unique.Capacity);
    const std::int64_t low = c - kTextWindow;
    const std::int32_t recentBelow = static_cast<std::int32_t>(now - kHarmonicMinutes);
    auto visit = [&](int i, bool inWindow) -> bool {  // true: the walk ends
      const std::size_t k = static_cast<std::size_t>(i);
      const std::int64_t fi = r.freq[k];
      bool sameDx = false;
      if (!inWindow) {
        // Outside the window only a recent report of the same call matters.
        if (r.dx[k] != dx) return false;
        if (row == 0) {
          const double cd = static_cast<double>(c);
          const double fd = static_cast<double>(fi);
          std::string_view reason;
          std::string_view name;
          if (cd / 2 - 3 <= fd) {
            if (fd > cd / 2 + 3 || spot.beaconKind != 0) return false;
            reason = "*2nd Harmonic*";
            name = "                          Second Harmonic of ";
          } else if (cd / 3 - 3 <= fd) {
            if (fd > cd / 3 + 3) return false;
            reason = "*3rd Harmonic*";
            name = "             Third Harmonic of ";
          } else if (cd / 4 - 3 <= fd && fd <= cd / 4 + 3) {
            reason = "*4th Harmonic*";
            name = "             Fourth Harmonic of ";
          } else {
            return false;
          }
          if (diag) ui.DupeMsg("\r\n" + std::string(name) + r.dx[k], ui::ColorBlue);
          DropWithReason(spot, reason);
          verdict = Verdict::Dropped;
          return true;
        }
        sameDx = true;
      } else {
        if (r.dxLength[k] == 0) return false;
        sameDx = r.dxHash[k] == hash && r.dx[k] == dx;
        std::string& skimmer = r.skimmer[k];
        // Only a report of the same call asks for the skimmer.
        if (sameDx && skimmer.size() == spotter.size() + 2 && skimmer.ends_with('#')) skimmer.resize(spotter.size());
        if (sameDx && skimmer == spotter) {
          if (r.spotMinute[k] == spot.epochMinutes) {
            if (diag) {
              ui.DupeMsg(i == r.newest ? " Dupe 4 same spotter, same freq, same time = dropped"
                                       : " Dupe 4 same spotter, same freq, same time dropped",
                         ui::ColorMagenta);
            }
            verdict = Verdict::Dropped;
            return true;
          }
          ui.DupeMsg(" Dupe 5 same spotter, same freq, different time, maybe beacon  " + r.dx[k], kRed);
          return false;
        }
      }

      if (sameDx) {
        // A second opinion: another skimmer heard the same call here.
        if (r.skimmer[k] == spotter) return false;
        std::string& count = r.count[k];
        // A spot of this call parked there counts as one more report; it is not judged
        // again. Outside the window it is the entry's own frequency that is parked.
        for (int n = CancelParkedSpots(dx, inWindow ? c : fi, false); n > 0; --n) UniqueSpotArray::CountUp(count);
        if (UniqueSpotArray::IsHeldLine(count)) {
          HeldFirstSpots.push_back(std::move(count));
          count = "2";
        } else {
          count = Str(static_cast<std::int64_t>(core::Val(count)) + 1);
        }
        r.current = i;
        if (r.minute[k] == now) {
          // The entry is this skimmer's report now, its stamp too: the skimmer's repeat of it
          // is known as one.
          r.skimmer[k] = spotter;
          r.spotMinute[k] = static_cast<std::int32_t>(spot.epochMinutes);
          if (r.key[k] == 0) r.key[k] = ++r.serial;
        } else {
          Unique.MoveEntryToHead(row, i, now, spot.epochMinutes, dx, c, spotter);
          // The entry that carries the report and its key is the new head.
          r.current = r.newest;
        }
        SpotVerified = true;
        verdict = Verdict::Confirmed;
        match = r.current;
        if (diag) ui.DupeMsg(" " + Str(r.key[static_cast<std::size_t>(match)]) + " " + r.count[static_cast<std::size_t>(match)], ui::ColorBlue);
        return true;
      }

      // Busted test: another call on the same frequency. Calls of very different lengths
      // are too far apart for the measure to matter.
      const std::int64_t length = r.dxLength[k];
      const std::int64_t longer = std::max(static_cast<std::int64_t>(dx.size()), length);
      const std::int64_t apart = std::llabs(static_cast<std::int64_t>(dx.size()) - length);
      if (100 * apart > 51 * longer) return false;
      // Characters of one call that the other lacks must each be edited: a cheap lower
      // bound of the distance spares most pairs the full table.
      {
        const std::uint64_t other = r.dxMask[k];
        const int missing = std::max(std::popcount(dxMask & ~other), std::popcount(other & ~dxMask));
        if (100 * static_cast<std::int64_t>(missing) > 51 * longer) return false;
      }
      const int similarity = EditDistance(dx, r.dx[k], spot.skMode);
      bool candidate = similarity > 50;
      if (similarity == 50) {
        const std::string& a = dx.size() <= r.dx[k].size() ? dx : r.dx[k];
        const std::string& b = dx.size() <= r.dx[k].size() ? r.dx[k] : dx;
        if (b.find(a) != std::string::npos) {
          candidate = true;
          if (diag) ui.DupeMsg(" Instr ", ui::ColorMagenta);
        }
      }
      if (!candidate) return false;
      std::string& count = r.count[k];
      if (UniqueSpotArray::IsHeldLine(count)) return false;  // an unconfirmed call brands nobody
      const std::int64_t v = static_cast<std::int64_t>(core::Val(count));
      if (v >= 4) {
        const std::string reason = CountReason(r.dx[k], count);
        if (diag) ui.DupeMsg(r.dx[k], ui::ColorBlue);
        count = Str(v - 1);
        slot.Reason = reason;
        MonitorBustedSpot(reason, BustedSpot{spot.dx, spot.spotter, spot.freqText, spot.timeText, spot.skMode, spot.reporter});
      } else {
        count = Str(v - 1);
        if (v - 1 < 1) {
          Unique.ClearEntry(row, i);
        } else {
          const std::string reason = CountReason("? " + r.dx[k], count);
          slot.Reason = reason;
          MonitorBustedSpot(reason, BustedSpot{spot.dx, spot.spotter, spot.freqText, spot.timeText, spot.skMode, spot.reporter});
        }
        if (diag) ui.DupeMsg(" Ok-Not", ui::ColorMagenta);
      }
      verdict = Verdict::Dropped;
      return true;
    };
    // Most entries of a busy window are other signals: the walk reads three columns, a
    // block of entries at a time without branching, and looks closer only at the entries
    // that end the walk, lie in the frequency window or are recent reports of the call.
    const std::int32_t stop32 = static_cast<std::int32_t>(stop);
    const std::uint32_t low32 = static_cast<std::uint32_t>(low);
    auto interesting = [&](const std::int32_t* minute, const std::int32_t* freq, const std::uint32_t* hashes,
                           int i) {
      const std::int32_t m = minute[i];
      return (m < stop32) | (static_cast<std::uint32_t>(freq[i]) - low32 <= 2 * kTextWindow) |
             ((m > recentBelow) & (hashes[i] == hash));
    };
    auto scan = [&](int from, int to) -> bool {
      const std::int32_t* minute = r.minute.data();
      const std::int32_t* freq = r.freq.data();
      const std::uint32_t* hashes = r.dxHash.data();
      int i = from;
      while (i >= to) {
        constexpr int kBlock = 16;
        if (i - kBlock + 1 >= to) {
          const int base = i - kBlock + 1;
          unsigned any = 0;
          for (int j = 0; j < kBlock; ++j) {
            const std::int32_t m = minute[base + j];
            const std::uint32_t offset = static_cast<std::uint32_t>(freq[base + j]) - low32;
            any |= static_cast<unsigned>(m < stop32) | static_cast<unsigned>(offset <= 2 * kTextWindow) |
                   (static_cast<unsigned>(m > recentBelow) & static_cast<unsigned>(hashes[base + j] == hash));
          }
          if (any == 0) {
            i -= kBlock;
            continue;
          }
        }
        const int end = std::max(to, i - kBlock + 1);
        for (; i >= end; --i) {
          if (!interesting(minute, freq, hashes, i)) continue;
          if (minute[i] < stop32) return true;
          const bool inWindow = static_cast<std::uint32_t>(freq[i]) - low32 <= 2 * kTextWindow;
          if (visit(i, inWindow)) return true;
        }
      }
      return false;
    };
    if (!scan(walk.from1, walk.to1) && walk.from2 >= 0) scan(walk.from2, walk.to2);
  }
  if (verdict == Verdict::Dropped) return false;

  int entry = -1;
  if (verdict == Verdict::New) {
    entry = Unique.AppendEntry(row, now, spot.epochMinutes, dx, c);
    const std::size_t k = static_cast<std::size_t>(entry);
    r.skimmer[k] = spotter;
    r.count[k] = spot.qz11Line;
    r.current = entry;
  }

  ui.SpotDataText[67] = Str(r.newest);
  ui.SpotDataText[70] = Str(r.oldest);
  core::Dates& dates = node_.core.dates;
  dates.PerfStart = started;
  dates.PerfEnd = core::Dates::PerfCounter();
  ui.SpotDataText[68] = dates.ElapsedTime();

  if (verdict == Verdict::Confirmed) {
    FeedSpotKey = r.key[static_cast<std::size_t>(match)];
    FeedSpotEntry = match;
    spot.flags |= feeds::kFlagFeed;
    node_.link.ItemKind = 2;
    return true;
  }

  // A new spot: held for a confirmation, or sent now.
  if (spot.beaconKind != 0) spot.flags |= feeds::kFlagBeacon;
  bool sendNow = false;
  if (spot.flags & feeds::kFlagCwSkimmer) {
    sendNow = !node_.settings.SkimmerCwSpotsVerified;
    if (!sendNow && diag) ui.DupeMsg(" NEW " + Str(r.key[static_cast<std::size_t>(entry)]), ui::ColorBlue);
  } else {
    sendNow = (spot.flags & (feeds::kFlagBeacon | feeds::kFlagPsk)) != 0;
    if (!sendNow && diag) ui.DupeMsg(" NEW", ui::ColorBlue);
  }
  if (!sendNow) {
    // A skimmer whose unconfirmed spots are not to be lost: its spot is judged once more
    // when its wait runs out. A spot sent now has nothing left to wait for.
    if (OnDoNotVerify(spotter)) ParkSpot(ParkedRecordOf(spot), dx, c);
    return false;
  }

  r.count[static_cast<std::size_t>(entry)] = "1";
  const int second = Unique.AppendEntry(row, now, spot.epochMinutes, dx, c);
  std::string& skimmer = r.skimmer[static_cast<std::size_t>(second)];
  skimmer = spotter;
  if (skimmer.ends_with('#') && skimmer.size() >= 2) skimmer.resize(skimmer.size() - 2);
  // A key of its own, so that no user's repeat rule takes it for the spot sent before it.
  const std::int64_t key = ++r.serial;
  r.key[static_cast<std::size_t>(entry)] = key;
  r.key[static_cast<std::size_t>(second)] = key;
  r.current = second;
  FeedSpotKey = key;
  FeedSpotEntry = second;
  if (diag) ui.DupeMsg(" NEW " + Str(key), ui::ColorBlue);
  dates.PerfEnd = core::Dates::PerfCounter();
  ui.SpotDataText[68] = dates.ElapsedTime();
  UnverifiedSpotSent = true;
  spot.flags |= feeds::kFlagFeed;
  node_.link.ItemKind = 2;
  return true;
}

bool Verify::DigitalPath(feeds::FeedSpot& spot, int row) {
  if (spot.skMode == 8) spot.skMode = 4;
  node_.utc.CheckTodaysDate();
  const std::int64_t now = node_.utc.EpochMinutes;
  const std::int64_t c = spot.freq100Hz;
  if (spot.spotter.ends_with('#') && spot.spotter.size() >= 2) spot.spotter.resize(spot.spotter.size() - 2);
  UniqueSpotArray::Row& r = Unique.Rows[static_cast<std::size_t>(row)];
  const bool empty = Unique.ExpireRow(row, now, true, {});
  ui::MainWindow& ui = node_.ui;
  if (!digitalLatch_ && node_.settings.MonitorMode == 15) {
    digitalLatch_ = true;
    ui.Rtb[0].Clear();
  }
  const bool diag = node_.settings.MonitorMode == 6;
  auto append = [&](std::int64_t key) {
    const int p = Unique.AppendEntry(row, now, spot.epochMinutes, spot.dx, c);
    r.key[static_cast<std::size_t>(p)] = key;
    if (diag) ui.DupeMsg(" " + Str(key), ui::ColorBlue);
    return p;
  };

  int stoppedAt = r.newest;
  if (!empty) {
    const std::uint32_t hash = UniqueSpotArray::DxHash(spot.dx);
    const std::int64_t stop = spot.epochMinutes - kSearchMinutes;
    const Walk walk = SearchRange(r, Unique.Capacity);
    int found = -1;
    auto visit = [&](int i) -> bool {
      const std::size_t k = static_cast<std::size_t>(i);
      stoppedAt = i;
      if (r.minute[k] < stop) return true;
      const std::int64_t fi = r.freq[k];
      if (fi < c - kDigitalWindow || fi > c + kDigitalWindow) return false;
      if (r.dxHash[k] != hash || r.dx[k] != spot.dx) return false;
      found = i;
      return true;
    };
    bool ended = false;
    for (int i = walk.from1; i >= walk.to1 && !ended; --i) ended = visit(i);
    for (int i = walk.from2; i >= walk.to2 && walk.from2 >= 0 && !ended; --i) ended = visit(i);
    if (found >= 0) {
      const std::size_t k = static_cast<std::size_t>(found);
      FeedSpotKey = r.key[k];
      FeedSpotEntry = found;
      if (r.minute[k] == now) {
        if (diag) ui.DupeMsg(" " + Str(FeedSpotKey), ui::ColorBlue);
      } else {
        FeedSpotEntry = append(FeedSpotKey);
      }
      spot.flags |= feeds::kFlagFeed;
      return true;
    }
  }
  ui.SpotDataText[67] = Str(r.newest);
  ui.SpotDataText[70] = Str(r.oldest);
  FeedSpotKey = ++r.serial;
  r.current = stoppedAt;
  FeedSpotEntry = append(FeedSpotKey);
  spot.flags |= feeds::kFlagFeed;
  return true;
}

}  // namespace qz::verify
