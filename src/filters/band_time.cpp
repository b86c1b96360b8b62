// Band-time windows: a stored BANDTIME record turned into the window the spot filter tests.
// Times are UTC HHMM, or the user's sunrise ("SR") or sunset ("SS") with an offset in
// minutes, resolved once when the window is built.
#include <string>

#include "app/node.h"
#include "core/numbers.h"
#include "filters/filters.h"

namespace qz::filters {

namespace {

constexpr int kDayMinutes = 1440;
constexpr int kFlagOff = 2;

// "SR/<offset>" or "SS/<offset>": the minute it names before any wrap, or false.
bool SunRelative(std::string_view text, int sunrise, int sunset, double& minute) {
  const std::size_t slash = text.find('/');
  if (text.find('/', slash + 1) != std::string_view::npos) return false;
  const std::string_view word = text.substr(0, slash);
  const double offset = core::Val(text.substr(slash + 1));
  if (word == "SR") {
    minute = core::BankersRound(sunrise + offset);
  } else if (word == "SS") {
    minute = core::BankersRound(sunset + offset);
  } else {
    return false;
  }
  return true;
}

std::string WithZeroOffset(std::string text) {
  if (text == "SS" || text == "SR") text += "/0";
  return text;
}

}  // namespace

bool Filters::HhmmToMinutes(std::string& text, int& minute) {
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  if (text.size() > 4) return false;
  text.insert(0, 4 - text.size(), '0');
  if (core::IsReallyNumeric(text)) {
    minute = static_cast<int>(core::Val(text.substr(0, 2)) * 60 + core::Val(text.substr(2, 2)));
  }
  return true;
}

void Filters::RecordConsoleBandTime(int band, std::string text) {
  if (node_.link.CurrentStream != 0) return;
  ++ConsoleBandTimeRecords;
  if (band < 1 || band > static_cast<int>(ConsoleBandTime.size())) return;
  ConsoleBandTime[static_cast<std::size_t>(band - 1)] = std::move(text);
}

bool Filters::SetupUserBandTime(std::string_view record) {
  bool result = false;
  core::TrapVoid(
      node_.core.errors, "SetupUserBandTime",
      [&] {
        link::Stream& s = Current();
        core::StringArray f;
        core::SplitToArray(record, f, "^");
        if (f.size() != 8) return;
        if (!core::IsReallyNumeric(f[3])) return;
        const double bandValue = core::Val(f[3]);
        if (bandValue < 0 || bandValue > 15) return;
        const int band = static_cast<int>(core::BankersRound(bandValue));
        const bool off = core::Val(f[4]) == kFlagOff;
        // Switching one band off clears that band alone, whatever times came with it: an
        // OFF that needed a valid window and then cleared every band would either leave the
        // band filtered (the console editor's OFF and a user's SET/FILTER/20 BANDTIME/OFF
        // carry no times) or wipe the windows the user keeps on his other bands. The OFF of
        // all bands (band 0) still comes with its times and clears them all.
        if (off && band != 0) {
          SetBandTimeWindow(s, band, "");
          RecordConsoleBandTime(band, "");
          result = true;
          return;
        }
        std::string start = WithZeroOffset(f[6]);
        std::string stop = WithZeroOffset(f[7]);
        if (start.empty() || stop.empty()) return;

        const bool startSun = start.find('/') != std::string::npos;
        const bool stopSun = stop.find('/') != std::string::npos;
        if ((startSun || stopSun) && s.SunriseMinutes == 0 && s.SunsetMinutes == 0) {
          geo::AskingUser user{s.Callsign, s.Location, 0, 0};
          std::string answer;
          const bool found = node_.geo.CalculateSun(s.Location, true, "", "", user, answer);
          // A user is told what the sun's answer was, the times or why there are none; the
          // console's panes show spots, announcements and bulletins only. The command's own
          // prompt ends it.
          const bool toUser = node_.link.CurrentStream != 0;
          if (toUser && !answer.empty()) Reply(answer);
          if (!found) {
            if (toUser) Reply("No sunrise or sunset times found.  Have you set/location?\r\n");
            return;
          }
          s.SunriseMinutes = user.sunriseMinute;
          s.SunsetMinutes = user.sunsetMinute;
        }

        int startMinute = 0;
        int stopMinute = 0;
        if (startSun) {
          double m = 0;
          if (!SunRelative(start, s.SunriseMinutes, s.SunsetMinutes, m)) return;
          if (m < 0) {
            m += kDayMinutes;
            if (m < 1) return;
          }
          if (m > kDayMinutes) {
            m -= kDayMinutes;
            if (m > kDayMinutes) return;
          }
          startMinute = static_cast<int>(m);
        } else if (!HhmmToMinutes(start, startMinute)) {
          return;
        }
        if (stopSun) {
          double m = 0;
          if (!SunRelative(stop, s.SunriseMinutes, s.SunsetMinutes, m)) return;
          if (m < 0) m += kDayMinutes;
          if (m >= kDayMinutes + 1) m -= kDayMinutes;
          if (m < 0 || m > kDayMinutes) return;
          stopMinute = static_cast<int>(m);
        } else if (!HhmmToMinutes(stop, stopMinute)) {
          return;
        }

        const std::string window = startMinute <= stopMinute
                                       ? "1," + std::to_string(startMinute) + "," + std::to_string(stopMinute)
                                       : "0," + std::to_string(stopMinute) + "," + std::to_string(startMinute);
        SetBandTimeWindow(s, band, window);
        RecordConsoleBandTime(band, window + "^" + start + "^" + stop);
        result = true;
        if (off) {
          for (int b = 0; b < kTimeBands; ++b) SetBandTimeWindow(s, b, "");
          for (int b = 1; b <= static_cast<int>(ConsoleBandTime.size()); ++b) RecordConsoleBandTime(b, "");
        }
      },
      [&](const std::exception& e) { return "record of " + core::InputSize(record) + " " + core::Describe(e); });
  return result;
}

}  // namespace qz::filters
