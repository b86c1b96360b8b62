// The skimmer statistics of the main window: the distinct feed spots of the last twelve
// minutes per mode, once a minute, and the skimmer spot rate per hour with its maximum.
#include <cstdio>

#include "app/node.h"
#include "verify/verify.h"

namespace qz::verify {

namespace {

constexpr std::int64_t kRecentSeconds = 720;

// The modes counted and the status text each one's count goes to; PSK has none.
struct RecentCount {
  int mode;
  std::size_t text;
};
constexpr RecentCount kRecentCounts[] = {{0, 83}, {1, 84}, {2, 85}, {4, 86}};

constexpr int kRatePeriods = 5;  // the periods added up; the sixth slot is kept only
constexpr int kPeriodsPerHour = 12;

}  // namespace

void Verify::Skimmer12Minute() {
  core::TrapVoid(
      node_.core.errors, "Skimmer12Minute ",
      [&] {
        app::UtcClock& utc = node_.utc;
        node_.scheduler.LastMinuteHandled = utc.MinuteOfDay;
        const std::int64_t stale = utc.UnixNow - kRecentSeconds;
        for (const RecentCount& c : kRecentCounts) {
          const spots::KeyTimeRing& ring = node_.spots.stats.RecentSpotKeys[static_cast<std::size_t>(c.mode)];
          // Newest first: the first entry old enough is the count of the newer ones. A
          // ring not yet made holds no spot. With every entry recent the count stays.
          if (ring.Empty()) {
            node_.ui.SpotDataText[c.text] = "0";
            continue;
          }
          for (std::size_t i = 0; i < ring.Size(); ++i) {
            if (ring.At(i).time <= stale) {
              node_.ui.SpotDataText[c.text] = std::to_string(i);
              break;
            }
          }
        }
        node_.feeds.RbnKeepAlive();
        // The minute just read by the clock; reading the clock again here would move the
        // time stamps that other jobs keep between their own readings.
        const int m = utc.MinuteOfDay;
        char text[16];
        std::snprintf(text, sizeof text, "%02d%02dZ", m / 60 % 24, m % 60);
        node_.startup.UtcTimeText = text;
        node_.core.errors.EndBudgetMinute(node_.feeds.Ft8LogBudget);
        node_.feeds.Ft8SilenceWatchdog();
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Verify::SkimmerMaxDisplay() {
  int rate = 0;
  core::TrapVoid(
      node_.core.errors, "SkimmerMaxDisplay ",
      [&] {
        for (std::size_t k = SkimmerRateSlots.size() - 1; k > 0; --k) SkimmerRateSlots[k] = SkimmerRateSlots[k - 1];
        feeds::Feeds& feeds = node_.feeds;
        SkimmerRateSlots[0] = feeds.SkimmerSpotCount;
        feeds.SkimmerSpotCount = 0;
        for (int k = 0; k < kRatePeriods; ++k) rate += SkimmerRateSlots[static_cast<std::size_t>(k)];
        rate *= kPeriodsPerHour;
        if (MaxSkimmerRate < rate) MaxSkimmerRate = rate;
        node_.ui.lblStat[2].Caption = std::to_string(MaxSkimmerRate);
        node_.ui.SpotDataText[51] = std::to_string(rate);
      },
      [&](const std::exception& e) { return core::Describe(e) + " " + std::to_string(rate); });
}

}  // namespace qz::verify
