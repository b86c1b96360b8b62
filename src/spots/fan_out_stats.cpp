// The distribution statistics after each fan-out, and the lists of distinct feed spots of
// the last 12 minutes per mode.
#include "app/node.h"
#include "spots/spots.h"

namespace qz::spots {

namespace {

constexpr std::int64_t kRecentWindowSeconds = 720;
constexpr std::array<int, kFeedModes> kRecentHighestIndex = {1000, 3000, 2000, 100, 1000};

// The statistic text of a mode: base + mode for modes 0 to 2, base + 3 for FT4; PSK has
// none (-1).
int ModeText(int base, int mode) {
  if (mode >= 0 && mode <= 2) return base + mode;
  if (mode == 4) return base + 3;
  return -1;
}

}  // namespace

void Spots::SpotStatistics(bool feed) {
  ui::MainWindow& ui = node_.ui;
  FanOutStats& st = stats;
  if (SpotFlags & 1) {
    ++st.CleanedSpotsSent;
    ui.SpotDataText[18] = std::to_string(st.ContestExchangesRemoved);
    ui.SpotDataColour[18] = ui::ColorYellow;
  } else {
    ui.SpotDataColour[18] = ui::ColorWhite;
  }
  if (!feed) return;
  // An SkMode outside 0 to 4 is counted as mode 0, so the per-mode arrays below are not indexed
  // out of range.
  const int m = SkMode >= 0 && SkMode < kFeedModes ? SkMode : 0;
  const std::size_t mi = static_cast<std::size_t>(m);
  if (UniquesTicked) UpdateSpotTimingStats();
  ++st.FeedSpotCountByMode[mi];
  st.LastModeUserCount[mi] = st.ModeUserCount[mi];
  if (const int t = ModeText(75, m); t >= 0) ui.SpotDataText[static_cast<std::size_t>(t)] = std::to_string(st.ModeUserCount[mi]);
  if (st.SkimmerUserCount != st.LastSkimmerUserCount) {
    st.LastSkimmerUserCount = st.SkimmerUserCount;
    ui.lblStat[7].Caption = std::to_string(st.LastSkimmerUserCount);
  }
  st.LastFt8UserCount = st.Ft8UserCount;
  if (st.Ft8UserCount > st.MaxFt8UserCount) st.MaxFt8UserCount = st.Ft8UserCount;
  if (st.LastSkimmerUserCount > st.MaxSkimmerUserCount) {
    st.MaxSkimmerUserCount = st.LastSkimmerUserCount;
    ui.lblStat[8].Caption = std::to_string(st.MaxSkimmerUserCount);
  }
  ++st.FeedSpotsSent;
  ++st.FeedSpotsSentByMode[mi];
  if (const int t = ModeText(79, m); t >= 0) ui.SpotDataText[static_cast<std::size_t>(t)] = FormatCount(st.FeedSpotsSentByMode[mi]);
  ui.SpotDataText[72] = FormatCount(st.FeedSpotsSent);
}

void Spots::UpdateSpotTimingStats() {
  core::IgnoreFaults([&] {
    const int m = SkMode;
    KeyTimeRing& ring = stats.RecentSpotKeys.at(static_cast<std::size_t>(m));
    // The table holds highest indexes, so a ring gets one slot more: 101 for PSK, 1001 for CW.
    if (ring.Empty()) ring.Resize(static_cast<std::size_t>(kRecentHighestIndex[static_cast<std::size_t>(m)]) + 1);
    const std::int64_t now = node_.utc.UnixNow;
    const std::int64_t stale = now - kRecentWindowSeconds;
    std::size_t i = 0;
    // The walk goes from the newest entry back and ends at the first one 720 seconds old or older.
    // With now at 10000, an entry of 9281 is still compared and one of 9280 ends the walk. Slots
    // not yet written hold time 0 and end it too. A key met on the way is already counted, and
    // nothing is recorded.
    for (; i < ring.Size(); ++i) {
      const KeyTimeRing::Entry& e = ring.At(i);
      if (e.time <= stale) break;
      if (e.key == FeedSpotKey) return;
    }
    // When i reaches the size, the whole ring is fresh, and a push would overwrite an entry still
    // inside the window. The ring therefore grows first: CW doubles, from 1001 to 2002, and the
    // other modes gain 500, PSK going from 101 to 601.
    if (i == ring.Size()) ring.Grow(m == 0 ? ring.Size() * 2 : ring.Size() + 500);
    ring.Push(FeedSpotKey, now);
    if (const int t = ModeText(83, m); t >= 0) node_.ui.SpotDataText[static_cast<std::size_t>(t)] = std::to_string(i);
  });
}

}  // namespace qz::spots
