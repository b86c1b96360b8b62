/*
 * Works out sunrise and sunset for a day of the year and a position, and answers a user's request
 * for them. ShowSun turns its argument into a position (the asker's own, a four-character locator,
 * or a call looked up in the country tables and GridDb) and hands it as text to CalculateSun,
 * which parses it, runs the solar formulas and appends a line to the reply. Locators and bearings
 * come back through members of Geo such as GridLatitude and HeadingText, so they have to be read
 * before the next conversion overwrites them.
 */
#include "geo/sun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "geo/geo.h"
#include "geo/locator.h"
#include "geo/position.h"
#include "platform/clock.h"

namespace qz::geo {

namespace {

constexpr double kPi = 3.1415926535;
constexpr double kTwoPi = 6.283185307;

// Both passes of a sun time: the first estimate picks the hour whose fractional year the
// second pass uses.
double SunTime(int firstPassDay, int day, double latitude, double longitude, bool rising) {
  double g = FractionalYear(firstPassDay);
  double h = SunHourAngle(latitude, SolarDeclination(g), rising);
  // The sun takes 4 minutes per degree, so solar noon, minute 720 at longitude 0, comes 4 minutes
  // later for each degree west. An hour angle of 90 degrees at longitude 0 gives 720 - 360 = 360,
  // six o'clock, before the equation of time is taken off; the negative angle of sunset gives
  // 1080.
  const double first = 720 + 4 * (longitude - RadToDeg(h)) - EquationOfTime(g);
  const double hour = core::BankersRound(first / 60);
  // The hour may be negative or above 24 far from Greenwich; that only moves the fractional year
  // into the neighbouring day.
  g = FractionalYearHour(day, hour);
  h = SunHourAngle(latitude, SolarDeclination(g), rising);
  return 720 + 4 * (longitude - RadToDeg(h)) - EquationOfTime(g);
}

constexpr std::string_view kSunHeader =
    "Location                              Sunrise   Sunset      SP      LP";

// A position word read as a number; anything else ends the computation as a fault.
double NumberOrFault(std::string_view word) {
  // The throw leaves CalculateSun's body for the core::Trap around it, so a malformed position
  // gives no times at all.
  if (!core::IsReallyNumeric(word)) throw std::invalid_argument("Type mismatch");
  return core::Val(word);
}

std::string Decimal(double value) { return core::FormatDecimal(value, 15); }

// A table row: 100 columns, the label in 1-40, sunrise in 39-43 (over the label's last
// two columns), sunset in 49-53, the tail from 60 on.
std::string SunRow(std::string_view label, std::string_view rise, std::string_view set,
                   std::string_view tail) {
  std::string row(100, ' ');
  row.replace(0, std::min<std::size_t>(label.size(), 40), label.substr(0, 40));
  // Only five characters are taken, so the "Z" of "06:12Z" stays out of the table. The label goes
  // in first because the sunrise time has to win the two columns they share.
  row.replace(38, 5, rise.substr(0, 5));
  row.replace(48, 5, set.substr(0, 5));
  row.replace(59, std::min<std::size_t>(tail.size(), 41), tail.substr(0, 41));
  row.resize(100, ' ');
  return row;
}

// Expects the form SunTimeText writes: "06:12Z" gives 6 * 60 + 12 = 372. A text of fewer than
// three characters makes substr throw.
int MinuteOf(std::string_view hhmm) {
  return static_cast<int>(core::Val(hhmm.substr(0, 2))) * 60 +
         static_cast<int>(core::Val(hhmm.substr(3, 2)));
}

}  // namespace

double RadToDeg(double x) { return x * 180 / kPi; }
double DegToRad(double x) { return x * kPi / 180; }

// The year is taken as 365 days: day 1 gives 0 and day 366 a full circle, which the sines and
// cosines treat like day 1. The day + 1 of SunsetUTC therefore needs no wrapping at the end of a
// year.
double FractionalYear(int day) { return kTwoPi / 365 * (day - 1); }
double FractionalYearHour(int day, double hour) { return (day - 1 + hour / 24) * kTwoPi / 365; }

// The factor 229.18 is 1440 / (2 * pi) and turns radians into minutes of a day. At g = 0 the sum
// is -0.012672 and the result about -2.9, so SunTime, which subtracts it, puts solar noon at
// longitude 0 near minute 722.9.
double EquationOfTime(double g) {
  return 229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                   0.014615 * std::cos(2 * g) - 0.040849 * std::sin(2 * g));
}

double SolarDeclination(double g) {
  return 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) -
         0.006758 * std::cos(2 * g) + 0.000907 * std::sin(2 * g);
}

double ArcCos(double x) {
  // The negated range test also sends NaN to 0. At exactly 1 or -1 the root below would be 0 and
  // the quotient infinite.
  if (!(x > -1 && x < 1)) return 0;
  // The arc cosine by way of the arc tangent, with 2 * atan(1) as pi / 2. For x = 0.5 the first
  // term is -pi / 6 and the sum pi / 3.
  return std::atan(-x / std::sqrt(1 - x * x)) + 2 * std::atan(1.0);
}

// Solves for the sun's angle from the meridian when it stands 90.833 degrees from the zenith.
// Towards the poles cos(phi) goes to 0 and tan(phi) grows without bound, which is why CalculateSun
// keeps the latitude a little away from them.
double SunHourAngle(double latitude, double declination, bool rising) {
  const double phi = DegToRad(latitude);
  const double zenith = DegToRad(90.833);
  const double value = ArcCos(std::cos(zenith) / (std::cos(phi) * std::cos(declination)) -
                              std::tan(phi) * std::tan(declination));
  return rising ? value : -value;
}

double SunriseUTC(int day, double latitude, double longitude) {
  return SunTime(day, day, latitude, longitude, true);
}

double SunsetUTC(int day, double latitude, double longitude) {
  // Only the first estimate uses the next day's number; the final figure is computed for day
  // itself.
  return SunTime(day + 1, day, latitude, longitude, false);
}

std::string SunTimeText(double minutes) {
  // fmod keeps the sign of its first operand, so a time before midnight is still negative here and
  // gets a day added below. For -30.5 minutes that is -1830 s, then 84570 s, shown as "23:29Z".
  double wrapped = std::fmod(core::BankersRound(minutes * 60), 86400.0);
  // An infinite or NaN time comes out of fmod as NaN, and casting that to an integer would be
  // undefined.
  if (!std::isfinite(wrapped)) wrapped = 0;
  if (wrapped < 0) wrapped += 86400;
  const long long seconds = static_cast<long long>(wrapped);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02dZ", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds % 3600 / 60));
  return text;
}

// Accepts two words, signed degrees with West positive, or six words of degrees, minutes and
// hemisphere twice. "51 30 N 0 15 W" becomes 51.5 and 0.25. Any other word count, an empty
// position included, is answered with a message and false, worded by whether the asker's own
// location was meant.
bool Geo::CalculateSun(std::string_view position, bool own, std::string_view label,
                       std::string_view tail, AskingUser& user, std::string& reply) {
  return core::Trap(
      errors_, "CalculateSun", false,
      [&] {
        core::StringArray w;
        if (!position.empty()) core::SplitToArray(position, w, " ");
        double latitude = 0;
        double longitude = 0;
        if (w.size() == 2) {
          latitude = NumberOrFault(w[0]);
          longitude = NumberOrFault(w[1]);
        } else if (w.size() == 6) {
          // The hemisphere letters are compared in upper case below; a small "n" or "w" would
          // otherwise turn the sign round.
          for (std::string& word : w)
            for (char& c : word)
              if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
          latitude = (NumberOrFault(w[0]) + NumberOrFault(w[1]) / 60) * (w[2] == "N" ? 1 : -1);
          longitude = (NumberOrFault(w[3]) + NumberOrFault(w[4]) / 60) * (w[5] == "W" ? 1 : -1);
        } else if (own) {
          reply += "Lat/Lon not found for " + user.call + "\r\n";
          reply += "Cannot calculate sun times.\r\n";
          return false;
        } else {
          reply += "Location data not found\r\n";
          return false;
        }
        if (latitude >= -90 && latitude < -89.8) latitude = -89.8;
        if (latitude > 89.8 && latitude <= 90) latitude = 89.8;

        // The day of the year of the node's local calendar date.
        const platform::WallTime now = clock_.Now();
        // The offset is added first, so that gmtime_r, which applies no time zone, yields the
        // local date. tm_yday counts from 0, hence the + 1.
        const std::time_t local =
            std::chrono::system_clock::to_time_t(now) + clock_.UtcOffsetSeconds(now);
        std::tm date{};
        gmtime_r(&local, &date);
        const int day = date.tm_yday + 1;

        SunriseText = SunTimeText(SunriseUTC(day, latitude, longitude));
        SunsetText = SunTimeText(SunsetUTC(day, latitude, longitude));
        std::string line;
        // Only the asker's own position updates the minutes kept in the user record; a lookup of
        // another place must leave them alone.
        if (own) {
          user.sunriseMinute = MinuteOf(SunriseText);
          user.sunsetMinute = MinuteOf(SunsetText);
          line = "Local  Sunrise: " + SunriseText + " " + "  Sunset:" + " " + SunsetText;
        } else {
          line = SunRow(label, SunriseText, SunsetText, tail);
        }
        reply += line + "\r\n";
        return true;
      },
      [&](const std::exception& e) { return "position of " + core::InputSize(position) + " " + core::Describe(e); });
}

bool Geo::ShowSun(std::string_view argument, AskingUser& user, std::string& reply) {
  // Marks the stage reached. The fault text below reports it, so a new stage needs its own number.
  int step = 10;
  return core::Trap(
      errors_, "ShowSun", false,
      [&] {
        // Has to be set before Slot() is taken below. ShowTime and ShowHeading work in slot 10.
        lookup.LookupSlot = 2;
        if (argument.empty()) return CalculateSun(user.location, true, "", "", user, reply);
        step = 20;
        if (argument == user.call) return CalculateSun(user.location, true, "", "", user, reply);

        step = 30;
        // Four characters that are not a valid locator fall through and are looked up as a call.
        if (argument.size() == 4) {
          std::string grid(argument);
          if (IsValidGrid(grid)) {
            GridToLatLong(grid);
            CalculateSun(Decimal(GridLatitude) + " " + Decimal(GridLongitude), false, grid, "", user,
                         reply);
            return true;
          }
        }

        step = 40;
        // A lookup that answers before any table search (a maritime mobile) leaves the
        // slot's position and comment alone; they must not be those of an earlier call.
        LookupSlotData& slot = lookup.Slot();
        slot.DxLatLong.clear();
        slot.DxComment.clear();
        if (!lookup.NewLookUpCallsign(argument, 1)) {
          reply += "*** Location Unknown\r\n";
          return false;
        }
        // The position found for the call itself comes first, then its country's; country index 0
        // counts as none.
        std::string latLong = slot.DxLatLong;
        const int country = lookup.DxCountryIndex;
        if (latLong.empty() && country > 0 && country < static_cast<int>(cty.CountryTable.size()))
          latLong = cty.CountryTable[static_cast<std::size_t>(country)].LatLong;
        std::string position;
        std::string label;
        // Without a "/" the position stays empty and CalculateSun answers that there is no
        // location data.
        if (const auto slash = latLong.find('/'); slash != std::string::npos) {
          const std::string_view text = latLong;
          position = Decimal(core::Val(text.substr(0, slash))) + " " +
                     Decimal(core::Val(text.substr(slash + 1)));
          label = std::string(argument) + "  " + slot.DxPrefix + " - " + slot.DxComment;
        }

        step = 50;
        reply += std::string(kSunHeader) + "\r\n";
        int at = 0;
        const int index = FindGridRecord(argument, at);

        step = index == 0 ? 100 : 60;
        const bool result = CalculateSun(position, false, label, "", user, reply);
        if (index == 0) return result;

        step = 70;
        core::StringArray fields;
        core::SplitToArray(GridDb[static_cast<std::size_t>(index)], fields, " ");
        // A record without a locator, or with "JJ00", adds no second row; the first row's result
        // stands.
        if (fields.size() < 2 || fields[1] == "JJ00") return result;
        std::string locator = fields[1];
        for (char& c : locator)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        GridToLatLong(locator);

        step = 71;
        // Short and long path only when the user's own position gave a heading now; a
        // heading left from an earlier command would point somewhere else.
        std::string tail;
        if (Bearing(user, GridLatitude, GridLongitude, reply)) {
          step = 72;
          // The long path is the opposite direction: 45 gives 225, and 270 gives 450, then 90. A
          // heading of 180 stays at 360.
          int longPath = static_cast<int>(core::Val(HeadingText)) + 180;
          if (longPath > 360) longPath -= 360;
          tail = HeadingText + "      " + std::to_string(longPath);
        }
        step = 73;
        CalculateSun(Decimal(GridLatitude) + " " + Decimal(GridLongitude), false,
                     locator + "        Grid Square", tail, user, reply);
        return result;
      },
      [&](const std::exception& e) {
        return "argument of " + core::InputSize(argument) + " " + core::Describe(e) + " where = " + std::to_string(step);
      });
}

}  // namespace qz::geo
