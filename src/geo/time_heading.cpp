#include "geo/time_heading.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "geo/geo.h"
#include "geo/locator.h"
#include "geo/position.h"
#include "platform/clock.h"

namespace qz::geo {

namespace {

constexpr int kHeadingSlot = 10;

// "HH:nn" of a number of seconds after midnight, wrapped into the day.
std::string ClockText(long long seconds) {
  seconds %= 86400;
  if (seconds < 0) seconds += 86400;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds % 3600 / 60));
  return text;
}

long long UtcSecondsOfDay(const platform::Clock& clock) {
  const auto since = clock.Now().time_since_epoch();
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return ((seconds % 86400) + 86400) % 86400;
}

// The position of a LatLongText: the leading numbers before and after the "/".
std::optional<LatLong> PositionOf(std::string_view latLong) {
  const auto slash = latLong.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return LatLong{core::Val(latLong.substr(0, slash)), core::Val(latLong.substr(slash + 1))};
}

}  // namespace

bool IsCallForUserFile(std::string_view call) {
  if (call.size() < 3 || call.size() > 20) return false;
  const auto letterOrDigit = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!letterOrDigit(call.front())) return false;
  for (char c : call)
    if (!letterOrDigit(c) && c != '/' && c != '-') return false;
  return true;
}

bool Geo::ShowTime(std::string_view argument, std::string& reply) {
  return core::Trap(
      errors_, "ShowTime", false,
      [&] {
        const long long utc = UtcSecondsOfDay(clock_);
        if (argument.empty()) {
          reply += "GMT " + ClockText(utc) + " " + dates_.EnglishDate(0) + "\r\n";
          return true;
        }
        const std::string unknown = "*** Location unknown - " + std::string(argument) + "\r\n";
        lookup.LookupSlot = kHeadingSlot;
        lookup.PrefixIndex = 0;  // so that only this lookup's prefix entry counts
        if (!lookup.NewLookUpCallsign(argument, 1)) {
          reply += unknown;
          return false;
        }
        // The most specific offset: the exact call's, the prefix entry's, the country's.
        std::string offset;
        if (lookup.ExactIndex > 0 && lookup.ExactIndex < static_cast<int>(cty.ExactCallTable.size()))
          offset = cty.ExactCallTable[static_cast<std::size_t>(lookup.ExactIndex)].Utc;
        if (offset.empty() && lookup.PrefixIndex > 0 &&
            lookup.PrefixIndex < static_cast<int>(cty.PrefixTable.size()))
          offset = cty.PrefixTable[static_cast<std::size_t>(lookup.PrefixIndex)].Utc;
        const int countryIndex = lookup.DxCountryIndex;
        if (countryIndex < 0 || countryIndex >= static_cast<int>(cty.CountryTable.size())) {
          reply += unknown;
          return false;
        }
        const Country& country = cty.CountryTable[static_cast<std::size_t>(countryIndex)];
        if (offset.empty()) offset = country.UtcOffset;
        if (offset.empty()) {
          reply += unknown;
          return false;
        }
        LocationLabel = std::string(argument) + "  " + country.Name + " - " + country.Prefix + "   ";
        const float hours = static_cast<float>(core::Val(offset));
        // No place keeps a clock a day or more from UTC; such an offset is a broken file.
        if (!(std::fabs(hours) < 24.0f)) {
          reply += unknown;
          return false;
        }
        const long long shift = std::llround(static_cast<double>(hours) * 3600.0);
        // The station's own calendar day: past midnight there it is already tomorrow.
        const platform::WallTime local = clock_.Now() - std::chrono::seconds(shift);
        reply += LocationLabel + "Local (Standard) Time " + ClockText(utc - shift) + " " +
                 core::EnglishDateOf(local) + "\r\n";
        return true;
      },
      [&](const std::exception& e) { return "argument of " + core::InputSize(argument) + " " + core::Describe(e); });
}

void Geo::ShowHeading(std::string_view argument, const AskingUser& user, std::string& reply) {
  core::TrapVoid(
      errors_, "ShowHeading",
      [&] {
        if (argument.empty()) {
          reply += "*** No Location given\r\n";
          return;
        }
        const std::string arg(argument);
        LocationLabel.clear();
        const auto headingLine = [&](double latitude, double longitude) {
          if (!Bearing(user, latitude, longitude, reply)) return;
          reply += LocationLabel + HeadingText + " deg - distance: " + DistanceMilesText +
                   " miles, " + DistanceKmText + " km\r\n";
        };

        if (arg.size() == 4) {
          std::string grid = arg;
          if (IsValidGrid(grid)) {
            LocationLabel = "Grid Square " + arg + "    ";
            GridHeading(grid, user, reply);
            return;
          }
        }

        // What the station announced for itself. The station's user file is named after
        // the call, so the typed text is checked as a callsign before it gets there.
        std::string check = arg;
        const bool callOk = IsCallForUserFile(arg) && (!lookup.ValidCall || lookup.ValidCall(check));
        std::array<std::string, 6> info{};
        if (callOk && PC41forCall && PC41forCall(arg, info)) {
          double latitude = 0;
          double longitude = 0;
          if (!info[3].empty()) {
            if (Loc2LatnLong(info[3], latitude, longitude, errors_)) {
              LocationLabel = arg + "     " + info[3] + "    ";
              headingLine(latitude, longitude);
              return;
            }
          } else if (!info[5].empty()) {
            LocationLabel = "Grid Square " + arg + "    ";
            GridHeading(info[5], user, reply);
            return;
          }
        }

        // The station's known locator, then its country.
        int position = 0;
        if (const int index = FindGridRecord(arg, position); index != 0) {
          core::StringArray fields;
          core::SplitToArray(GridDb[static_cast<std::size_t>(index)], fields, " ");
          if (fields.size() >= 2 && fields[1] != "JJ00") {
            LocationLabel = arg + "  Grid Square - " + fields[1] + "   ";
            const std::size_t before = reply.size();
            GridHeading(fields[1], user, reply);
            // An asker without a usable location of his own has been told so; the country
            // line would only tell him again.
            if (reply.compare(before, std::string::npos, kOwnLocationBad) == 0) return;
          }
        }

        lookup.LookupSlot = kHeadingSlot;
        LookupSlotData& slot = lookup.Slot();
        lookup.PrefixIndex = 0;
        lookup.DxCountryIndex = 0;
        // The slot is shared by every user's SH/HEADING and SH/TIME: what the last lookup
        // left there (a station's position, a state) belongs to another call. A lookup
        // that places the call fills these afresh; one that ends without a country (a
        // maritime mobile) leaves them empty.
        slot.DxComment.clear();
        slot.DxLatLong.clear();
        slot.DxStateIndex = 0;
        const int countryIndex = lookup.NewLookUpCallsign(arg, 1) ? lookup.DxCountryIndex : 0;
        if (countryIndex <= 0 || countryIndex >= static_cast<int>(cty.CountryTable.size()) ||
            slot.DxLatLong.empty()) {
          reply += "*** Location unknown - " + arg + "\r\n";
          return;
        }
        const Country& country = cty.CountryTable[static_cast<std::size_t>(countryIndex)];
        std::optional<LatLong> target;
        const int state = slot.DxStateIndex;
        if (state > 0 && state < kStateRows && (slot.DxPrefix == "K" || slot.DxPrefix == "VE")) {
          const StateRow& row = usdb.StateTable[static_cast<std::size_t>(state)];
          LocationLabel = arg + "  " + country.Name + " - " + row.Abbreviation + "   ";
          // The state's own position where state.dat gives one, else the country's.
          if (!row.Position.empty()) {
            target = LatLong{row.Latitude, row.Longitude};
          } else {
            target = PositionOf(country.LatLong.empty() ? slot.DxLatLong : country.LatLong);
          }
        } else {
          if (!country.LatLong.empty()) slot.DxLatLong = country.LatLong;
          target = PositionOf(slot.DxLatLong);
          LocationLabel = arg + "  " + country.Name + " - " + slot.DxComment + "   ";
        }
        // Without any position there is nothing to point at.
        if (target) headingLine(target->latitude, target->longitude);
      },
      [&](const std::exception& e) { return "argument of " + core::InputSize(argument) + " " + core::Describe(e); });
}

}  // namespace qz::geo
