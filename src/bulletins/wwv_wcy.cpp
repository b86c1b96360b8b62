// WWV and WCY propagation bulletins from node links (PC23, PC73) and from the web page
// (PC23): checked against the clock and the newest stored bulletin, stored in the month
// file and ring, shown to the users who take them and sent on with one hop less.
#include <cmath>

#include "app/node.h"
#include "bulletins/bulletins.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "ui/form.h"

namespace qz::bulletins {

namespace {

// Both counts include the sentence name in f[0] and the closing field after the hop count, so the
// hops stand last but one: f[9] of 11 in a PC23, f[13] of 15 in a PC73.
constexpr int kWwvFields = 11;
constexpr int kWcyFields = 15;
constexpr double kLowestFlux = 60;
constexpr int kHighestHops = 99;
constexpr int kWwvHopCap = 20;
constexpr std::string_view kCrLf = "\r\n";

// The first character is skipped unread: "H25" gives 25. An empty or one-character field gives 0,
// which both callers refuse.
int HopCountOf(std::string_view field) { return field.size() > 1 ? static_cast<int>(core::Val(field.substr(1))) : 0; }

// Halves round to the even neighbour: 2.5 becomes "2" and 3.5 becomes "4".
std::string Whole(std::string_view number) {
  return std::to_string(static_cast<std::int64_t>(core::BankersRound(core::Val(number))));
}

// The leading day number of a date field, leading blanks ignored.
int DayOf(std::string_view date) { return static_cast<int>(core::Val(core::TrimBlanks(date))); }

std::string JoinFields(const core::StringArray& f) { return core::FastJoin(f, "^", -1); }

}  // namespace

// The fields come from RxSplit rather than a parameter, so Capture can fill that array from the
// web page and call this as for a received sentence. True means stored and sent on; a refused
// bulletin changes neither the store nor the labels.
bool Bulletins::ProcessPC23() {
  // Goes into the error text as "where = n". It marks a place and not a sequence: 5 is set after
  // 8.
  int step = 0;
  return core::Trap(
      node_.core.errors, "ProcessPC23", false,
      [&]() -> bool {
        core::StringArray f = node_.nodes.RxSplit;
        step = 1;
        if (f.size() != kWwvFields) return false;

        step = 2;
        node_.utc.CheckTodaysDate();

        step = 3;
        std::string date = f[1];
        // A one-digit day may come bare or after a blank: "5-Jan-2024" and " 5-Jan-2024" both
        // become "05-Jan-2024", the form EnglishDate gives. Only this copy is padded, f[1] stays
        // as received.
        if (date.size() == 10) date.insert(0, "0");
        if (!date.empty() && date.front() == ' ') date.front() = '0';
        if (MonthOfDate(date).empty() || date != node_.core.dates.EnglishDate(0)) return false;

        step = 4;
        const int hour = static_cast<int>(core::Val(f[2]));
        // Integer division finds the start of the running three-hour slot: at 14 h, 14 / 3 * 3 is
        // 12, so only a bulletin for 12 passes.
        if (hour != node_.utc.HourOfDay / 3 * 3) return false;

        step = 6;
        if (const std::string& newest = WwvStore.records.at(static_cast<std::size_t>(WwvStore.head)); !newest.empty()) {
          const std::vector<std::string_view> old = core::SplitViews(newest, '^');
          // Day and hour are compared as numbers, since the stored day may be padded with a blank
          // where the new one has a zero.
          if (old.size() == kWwvFields && static_cast<int>(core::Val(old[2])) == hour && DayOf(old[1]) == DayOf(f[1])) {
            return false;
          }
        }

        step = 7;
        if (core::Val(f[3]) < kLowestFlux) return false;

        step = 8;
        int hops = HopCountOf(f[9]);
        if (hops > kHighestHops || hops < 1) return false;
        // The cap comes before the one hop taken off below: the page's H25 is cut to 20 and leaves
        // as H19.
        if (hops > kWwvHopCap) hops = kWwvHopCap;

        // Only an accepted bulletin tells the page job that this slot has its bulletin.
        step = 5;
        // Capture skips an issue line it has already seen only while this is below 24.
        LastWwvHour = hour;
        ui::MainWindow& ui = node_.ui;
        ui.lblSpotData[42].BackColor = ui::ColorGreen;
        ui.lblSpotData[43].BackColor = ui::ColorGreen;
        ui.lblSpotData[43].Caption = std::to_string(hour);
        ui.lblSpotData[52].Caption = MinuteText();
        ui.lblSpotData[52].BackColor = ui::ColorGreen;

        step = 9;
        if (!f[1].empty() && f[1].front() == '0') f[1].front() = ' ';

        step = 10;
        std::string hourText = std::to_string(hour);
        if (hourText.size() < 2) hourText.insert(0, "0");
        std::string userLine = "WWV de " + f[7] + " <" + hourText + ">:   SFI=" + Whole(f[3]) + ", A=" + Whole(f[4]) +
                               ", K=" + Whole(f[5]) + ", " + f[6] + " " + std::string(kCrLf);

        step = 11;
        // Stored before f[9] is lowered, so the record keeps the hop count as received.
        StoreWwv(JoinFields(f));
        node_.link.ItemKind = 16;

        step = 13;
        f[9] = "H" + std::to_string(hops - 1);
        spots::Spots& spots = node_.spots;
        spots.WwvNodeLine = JoinFields(f) + std::string(kCrLf);
        spots.WwvUserLine = std::move(userLine);

        step = 14;
        spots.OutputSpotToAll(f[8]);
        return true;
      },
      [&](const std::exception& e) { return core::Describe(e) + " where = " + std::to_string(step); });
}

// Differs from the PC23 path: the hour must be the running one, not a slot start, the flux has no
// lower limit, and the hops are not capped, so H99 leaves as H98.
bool Bulletins::ProcessPC73(std::string_view received) {
  int step = 0;
  return core::Trap(
      node_.core.errors, "ProcessPC73", false,
      [&]() -> bool {
        step = 1;
        const std::string previous = WcyStore.records.at(static_cast<std::size_t>(WcyStore.head));

        step = 2;
        node_.utc.CheckTodaysDate();
        std::string_view line = received;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        core::StringArray f;
        core::SplitToArray(line, f, "^");
        if (f.size() != kWcyFields) return false;

        step = 3;
        if (static_cast<int>(core::Val(f[2])) != node_.utc.HourOfDay) return false;
        // No test applies to the date but this one: it names the month file.
        if (MonthOfDate(f[1]).empty()) return false;

        step = 4;
        if (!previous.empty()) {
          const std::vector<std::string_view> old = core::SplitViews(previous, '^');
          if (old.size() > 2 && old[2] == f[2] && DayOf(old[1]) == DayOf(f[1])) return false;
        }

        step = 5;
        const int hops = HopCountOf(f[13]);
        if (hops > kHighestHops || hops < 1) return false;

        step = 6;
        // The shown order is not the field order: K is f[5], A is f[4], SFI is f[3]. The last
        // three values are text and pass unrounded.
        std::string userLine = "WCY de " + f[11] + " <" + f[2] + "> : K=" + Whole(f[5]) + " expK=" + Whole(f[6]) +
                               " A=" + Whole(f[4]) + " R=" + Whole(f[7]) + " SFI=" + Whole(f[3]) + " SA=" + f[8] +
                               " GMF=" + f[9] + " Au=" + f[10] + " " + std::string(kCrLf);

        step = 7;
        // The line goes in as received, less its line end; the lowered hop count goes only into
        // the node line.
        StoreWcy(line);
        node_.link.ItemKind = 32;

        step = 9;
        f[13] = "H" + std::to_string(hops - 1);
        spots::Spots& spots = node_.spots;
        spots.WcyNodeLine = JoinFields(f) + std::string(kCrLf);
        spots.WcyUserLine = std::move(userLine);

        step = 10;
        spots.OutputSpotToAll(f[12]);
        return true;
      },
      [&](const std::exception& e) { return core::Describe(e) + " where = " + std::to_string(step); });
}

}  // namespace qz::bulletins
