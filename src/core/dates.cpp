#include "core/dates.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "core/numbers.h"
#include "core/text.h"

namespace qz::core {

namespace {

constexpr std::array<const char*, 13> kMonthNames = {
    "", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct MonthRow {
  const char* name;
  const char* number;
  int daysBefore;  // in a non-leap year
};

constexpr std::array<MonthRow, 12> kMonthRows = {{
    {"Jan", "01", 0},
    {"Feb", "02", 31},
    {"Mar", "03", 59},
    {"Apr", "04", 90},
    {"May", "05", 120},
    {"Jun", "06", 151},
    {"Jul", "07", 181},
    {"Aug", "08", 212},
    {"Sep", "09", 243},
    {"Oct", "10", 273},
    {"Nov", "11", 304},
    {"Dec", "12", 334},
}};

int DigitsValue(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::tm UtcFields(platform::WallTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  if (!gmtime_r(&secs, &tm)) throw std::runtime_error("date out of range");
  return tm;
}

}  // namespace

std::string EnglishDateOf(platform::WallTime t) {
  std::tm tm = UtcFields(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d", tm.tm_mday, kMonthNames[tm.tm_mon + 1],
                tm.tm_year + 1900);
  return buf;
}

Dates::Dates(const platform::Clock& clock, Reporter& log) : clock_(clock), log_(log) {
  FillMonthTable();
  using Period = std::chrono::steady_clock::period;
  PerfFrequency = Period::den / Period::num;
  PerfMicrosPerTick = PerfFrequency ? 1e6 / static_cast<double>(PerfFrequency) : 0;
  LeapYear = (UtcFields(clock_.Now()).tm_year + 1900) % 4 == 0;
}

void Dates::FillMonthTable() {
  for (std::size_t m = 0; m < MonthTable.size(); ++m) MonthTable[m] = kMonthNames[m];
}

std::int64_t Dates::PerfCounter() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

std::string Dates::EnglishDate(int n) {
  std::string result;
  TrapVoid(
      log_, "EnglishDate",
      [&] {
        std::tm tm = UtcFields(clock_.Now() - std::chrono::hours(24) * n);
        // Built with the month number in the month's place first, so the one locale-
        // dependent piece, the name, comes from the table.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%02d-%02d -%04d", tm.tm_mday, tm.tm_mon + 1,
                      tm.tm_year + 1900);
        result = buf;
        int month = tm.tm_mon + 1;
        if (MonthTable[month].empty()) FillMonthTable();
        result.replace(3, 3, MonthTable[month]);
      },
      [](const std::exception& e) { return Describe(e); });
  return result;
}

DayNumber Dates::ConvertDate2Julian(std::string& dateText) {
  if (StrEqual(dateText, LastDateText)) return LastDayNumber;
  bool ok = false;
  DayNumber result = Trap(
      log_, "ConvertDate2Julian", 0,
      [&]() -> DayNumber {
        std::string text = dateText;
        bool changed = false;
        if (!text.empty() && text[0] == ' ') {
          text[0] = '0';
          changed = true;
        } else if (text.size() != 11 && text.find('-') == 1) {
          text.insert(0, "0");
          changed = true;
        }
        if (changed && StrEqual(text, LastDateText)) {
          dateText = text;
          ok = true;
          return LastDayNumber;
        }
        // Only dd-Mmm-yyyy is a date; an unknown month name is not a fault and counts
        // as no month.
        if (text.size() != 11 || text[2] != '-' || text[6] != '-' ||
            !AllDigits(std::string_view(text).substr(0, 2)) ||
            !AllDigits(std::string_view(text).substr(7, 4)))
          throw std::invalid_argument("not a date");
        std::string_view day = std::string_view(text).substr(0, 2);
        std::string_view monthName = std::string_view(text).substr(3, 3);
        std::string_view year = std::string_view(text).substr(7, 4);

        const char* monthNumber = "00";
        int daysBefore = 0;
        for (const MonthRow& row : kMonthRows) {
          if (monthName == row.name) {
            monthNumber = row.number;
            daysBefore = row.daysBefore;
            break;
          }
        }
        std::string rebuilt =
            std::string(day) + "-" + std::string(monthName) + "-" + std::string(year);
        LastDateYymmdd = std::string(year.substr(2)) + monthNumber + std::string(day);

        int y = DigitsValue(year.substr(2)) - 5;
        int base = 365 * y + y / 4;
        LeapYear = DigitsValue(year) % 4 == 0;
        if (LeapYear && daysBefore > 31) ++daysBefore;
        DayNumber n = base + daysBefore + DigitsValue(day);

        dateText = rebuilt;
        LastDateText = rebuilt;
        LastDayNumber = n;
        ok = true;
        return n;
      },
      [&](const std::exception& e) { return "date of " + InputSize(dateText) + " " + Describe(e); });
  if (!ok) {
    // The day number goes with the marker, so a later text "wrong" cannot hit a cache
    // entry that belongs to an earlier date.
    LastDateText = "wrong";
    LastDayNumber = 0;
  }
  return result;
}

DayNumber Dates::YyyymmddToDayNumber(std::string_view text) {
  if (!(Val(text) > 20100000)) return 0;
  std::string date = "  -   -    ";
  date.replace(7, 4, text.substr(0, 4));
  const double month = Val(text.substr(4, 2));
  if (month != static_cast<int>(month)) throw std::out_of_range("month " + std::string(text));
  const std::string& name = MonthTable.at(static_cast<std::size_t>(month));
  date.replace(3, name.size(), name);
  date.replace(0, 2, text.substr(6, 2));
  return ConvertDate2Julian(date);
}

std::string Dates::TodayUtcYyyymmdd() const {
  std::tm tm = UtcFields(clock_.Now());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string Dates::ElapsedTime() {
  std::string result;
  TrapVoid(
      log_, "ElapsedTime",
      [&] {
        if (PerfFrequency == 0) return;
        // Judged on the ticks, so that an end a fraction of a microsecond before the start
        // is an error too rather than "0 us".
        std::int64_t ticks = PerfEnd - PerfStart;
        if (ticks < 0) {
          result = "Error";
          return;
        }
        // Halves go to the even neighbour: the default rounding mode.
        double micros = std::nearbyint(static_cast<double>(ticks) * PerfMicrosPerTick);
        result = std::to_string(static_cast<long long>(micros)) + " us";
      },
      [&](const std::exception& e) {
        return Describe(e) + " " + std::to_string(PerfEnd) + " " + std::to_string(PerfStart);
      });
  return result;
}

void Dates::TimeTextToMinutes(std::string& text) {
  // Texts of five or more characters carry letters after the time ("1405Z"); shorter
  // ones must be a bare number and are padded to HHMM.
  if (text.size() < 5) {
    if (!text.empty() && !AllDigits(text)) {
      TimeTextMinutes = 5000;
      TimeTextValue = -1;  // the next good text must be computed, not taken from the cache
      return;
    }
    text.insert(0, 4 - text.size(), '0');
  }
  std::string_view hhmm = std::string_view(text).substr(0, 4);
  if (!AllDigits(hhmm)) {
    TimeTextMinutes = 5000;
    TimeTextValue = -1;
    return;
  }
  // Keyed on the HHMM digits rather than on the whole text's leading number, so that a
  // text such as "01405" cannot take the minutes of "1405Z" from the cache.
  int value = DigitsValue(hhmm);
  if (value == TimeTextValue) return;
  TimeTextValue = value;
  int hour = value / 100;
  if (hour != TimeTextHour) {
    TimeTextHour = hour;
    TimeTextHourMinutes = hour * 60;
  }
  TimeTextMinutes = TimeTextHourMinutes + value % 100;
}

}  // namespace qz::core
