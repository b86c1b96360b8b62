#include "geo/position.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "geo/geo.h"

namespace qz::geo {

namespace {

// The value of the heading formula's constant; the node's headings and distances have
// always been computed with it, so it stays.
constexpr double kPi = 3.141592;

int Sign(double v) { return (v > 0) - (v < 0); }

// A word read as a plain decimal number; nothing when it is not one.
std::optional<double> Number(std::string_view word) {
  if (!core::IsReallyNumeric(word)) return std::nullopt;
  try {
    return core::Val(word);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The leading number, 0 when there is none or when it overflows.
double Leading(std::string_view word) {
  try {
    return core::Val(word);
  } catch (const std::exception&) {
    return 0;
  }
}

bool SixWords(std::string_view text, core::StringArray& words) {
  if (text.empty()) return false;
  core::SplitToArray(core::UpperAscii(text), words, " ");
  return words.size() == 6;
}

double ClampPole(double latitude) {
  if (latitude >= -90 && latitude < -89.8) return -89.8;
  if (latitude > 89.8 && latitude <= 90) return 89.8;
  return latitude;
}

// The locator grid in minutes of arc: a field is 20 by 10 degrees, a square a tenth of
// that each way.
constexpr double kHalfCircleMinutes = 180 * 60;
constexpr double kQuarterCircleMinutes = 90 * 60;
constexpr double kFieldWidthMinutes = 20 * 60;
constexpr double kFieldHeightMinutes = 10 * 60;

}  // namespace

std::string LatLongText(double latitude, double longitude) {
  return core::FormatDecimal(latitude, 15) + "/" + core::FormatDecimal(longitude, 15);
}

std::optional<LatLong> LocatorCentre(std::string_view locator) {
  if (locator.size() < 4) return std::nullopt;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(locator[2]) || !digit(locator[3])) return std::nullopt;
  LatLong p;
  p.longitude = 180.0 - (20.0 * (static_cast<unsigned char>(locator[0]) - 65) +
                         2.0 * (locator[2] - '0') + 1.0);
  p.latitude = 10.0 * (static_cast<unsigned char>(locator[1]) - 65) + (locator[3] - '0') + 0.5 - 90.0;
  return p;
}

std::string GridToLatLongText(std::string_view locator) {
  if (locator.empty()) return "0/0";
  if (locator.size() == 4 && locator.front() == ' ') return "0/0";
  if (locator.size() != 4 && locator.size() != 6) return {};
  const std::optional<LatLong> p = LocatorCentre(locator);
  if (!p) return "0/0";
  return LatLongText(p->latitude, p->longitude);
}

bool Loc2LatnLong(std::string_view text, double& latitude, double& longitude,
                  core::Reporter& log) {
  core::StringArray w;
  if (!SixWords(text, w)) return false;
  const auto fail = [&] {
    log.ErrorHandler("Loc2LatnLong)", "no number in a location of " + core::InputSize(text));
    return false;
  };
  const std::optional<double> latDeg = Number(w[0]), latMin = Number(w[1]);
  if (!latDeg || !latMin) return fail();
  latitude = (*latDeg + *latMin / 60.0) * (w[2] == "N" ? 1 : -1);
  const std::optional<double> lonDeg = Number(w[3]), lonMin = Number(w[4]);
  if (!lonDeg || !lonMin) return fail();
  longitude = (*lonDeg + *lonMin / 60.0) * (w[5] == "W" ? 1 : -1);
  latitude = ClampPole(latitude);
  return true;
}

bool IsValidLocation(std::string_view text) {
  core::StringArray w;
  core::SplitToArray(core::UpperAscii(text), w, " ");
  if (w.size() != 8) return false;
  if (w[4] != "N" && w[4] != "S") return false;
  if (w[7] != "W" && w[7] != "E") return false;
  double latDeg = 0, latMin = 0, lonDeg = 0, lonMin = 0;
  try {
    latDeg = core::Val(w[2]);
    latMin = core::Val(w[3]);
    lonDeg = core::Val(w[5]);
    lonMin = core::Val(w[6]);
  } catch (const std::overflow_error&) {
    return false;  // a number beyond any range
  }
  return latDeg >= 0 && latDeg <= 90 && latMin >= 0 && latMin < 60 && lonDeg >= 0 &&
         lonDeg < 180 && lonMin >= 0 && lonMin < 60;
}

bool GridSqCalculator(std::string_view text, std::string& locator, core::Reporter& log) {
  core::StringArray w;
  if (!SixWords(text, w)) return false;
  const std::optional<double> lonMin = Number(w[4]), latMin = Number(w[1]);
  if (!lonMin || !latMin) {
    log.ErrorHandler("GridSqCalculator ", "no number in a location of " + core::InputSize(text));
    return false;
  }
  // Counted in minutes east of 180 W and north of the South Pole. The lines between
  // fields and squares fall on whole minutes, which a double holds exactly, so a
  // position on a line or a fraction of a minute short of it lands in the right square.
  const double longitude = Leading(w[3]) * 60.0 + *lonMin;
  const double latitude = Leading(w[0]) * 60.0 + *latMin;
  double x;
  if (w[5] == "W") {
    x = kHalfCircleMinutes - longitude;
  } else if (w[5] == "E") {
    x = kHalfCircleMinutes + longitude;
  } else {
    return false;
  }
  double y;
  if (w[2] == "N") {
    y = kQuarterCircleMinutes + latitude;
  } else if (w[2] == "S") {
    y = kQuarterCircleMinutes - latitude;
  } else {
    return false;
  }
  // Outside the grid (a longitude beyond 180 degrees, a latitude beyond a pole) there is
  // no locator to give; an announced location must not become letters past "R".
  if (!(x >= 0 && x <= 2 * kHalfCircleMinutes) || !(y >= 0 && y <= 2 * kQuarterCircleMinutes)) return false;
  // A line belongs to the square north and east of it. 180 E is the meridian of 180 W,
  // and the North Pole, with no square north of it, belongs to the last row.
  if (x == 2 * kHalfCircleMinutes) x = 0;
  if (y == 2 * kQuarterCircleMinutes) y = std::nextafter(y, 0.0);
  const auto cell = [](double value, double size) { return static_cast<int>(std::floor(value / size)); };
  const int fieldX = cell(x, kFieldWidthMinutes);
  const int fieldY = cell(y, kFieldHeightMinutes);
  const int squareX = cell(x - fieldX * kFieldWidthMinutes, kFieldWidthMinutes / 10);
  const int squareY = cell(y - fieldY * kFieldHeightMinutes, kFieldHeightMinutes / 10);
  std::string out(4, ' ');
  out[0] = static_cast<char>('A' + fieldX);
  out[1] = static_cast<char>('A' + fieldY);
  out[2] = static_cast<char>('0' + squareX);
  out[3] = static_cast<char>('0' + squareY);
  locator = out;
  return true;
}

Heading GreatCircle(double latitude1, double longitude1, double latitude2, double longitude2) {
  if (latitude1 == 0 && latitude2 == 0) latitude1 += 0.00001;
  const double k = kPi / 180;
  const double e1 = -(longitude1 - 180 * (Sign(longitude1 - 0.0001) + 1)) * k;
  const double e2 = -(longitude2 - 180 * (Sign(longitude2 - 0.0001) + 1)) * k;
  const double a1 = latitude1 * k;
  const double a2 = latitude2 * k;
  double d = e1 - e2 + 0.0001;
  d += (1 - Sign(d)) * kPi;

  double c = std::sin(a1) * std::sin(a2) + std::cos(a1) * std::cos(a2) * std::cos(d);
  c = std::clamp(c, -1.0, 1.0);
  // A central angle of exactly 90 degrees (c = 0) divides by zero in the arctangent
  // form; its answer is a quarter circle.
  const double central =
      c == 0 ? kPi / 2 : std::atan(std::sqrt(1 - c * c) / c) + (1 - Sign(c)) * kPi / 2;

  double b = 0;
  const double sinK = std::sin(central);
  const double cosA1 = std::cos(a1);
  if (sinK != 0 && cosA1 != 0) {
    double z = (std::sin(a2) - std::sin(a1) * c) / sinK / cosA1;
    z = std::clamp(z, -1.0, 1.0);
    if (z < -0.9999999) {
      b = (1 - Sign(z)) * kPi / 2;
    } else if (z == 0) {
      b = kPi / 2;
    } else {
      b = std::atan(std::sqrt(1 - z * z) / z) + (1 - Sign(z)) * kPi / 2;
    }
  }
  b = b * Sign(d - kPi) * Sign(kPi - central);
  // Negative courses wrap once round. An exact course of 0 (due north, where z is exactly
  // 1) stays 0: taken through sign(b) it would turn into 180.
  if (b < 0) b += 2 * kPi;

  Heading h;
  h.degrees = static_cast<int>(std::floor(b / k + 0.5));
  if (h.degrees >= 360) h.degrees = 0;
  h.km = static_cast<int>(std::floor(central * 6372.8 + 0.5));
  h.miles = static_cast<int>(std::floor(central * 3959.871 + 0.5));
  return h;
}

std::string HeadingColumn(int degrees) {
  std::string text = "  " + std::to_string(degrees);
  return text.substr(text.size() - 3);
}

std::string DistanceColumn(int distance) {
  std::string text = "     " + std::to_string(distance);
  return text.substr(text.size() - 5);
}

std::string Geo::GridToLatLong(std::string_view locator) {
  std::string text = GridToLatLongText(locator);
  if (text.empty()) return text;
  const std::optional<LatLong> centre =
      text == "0/0" ? std::nullopt : LocatorCentre(locator);
  GridLatitude = centre ? centre->latitude : 0;
  GridLongitude = centre ? centre->longitude : 0;
  return text;
}

bool Geo::Bearing(const AskingUser& user, double latitude, double longitude, std::string& reply) {
  double ownLatitude = 0;
  double ownLongitude = 0;
  if (!Loc2LatnLong(user.location, ownLatitude, ownLongitude, errors_)) {
    reply += kOwnLocationBad;
    return false;
  }
  if (ownLatitude == 0 && ownLongitude == 0) return false;
  const Heading h = GreatCircle(ownLatitude, ownLongitude, latitude, longitude);
  HeadingText = HeadingColumn(h.degrees);
  DistanceKmText = DistanceColumn(h.km);
  DistanceMilesText = DistanceColumn(h.miles);
  return true;
}

void Geo::GridHeading(std::string_view locator, const AskingUser& user, std::string& reply) {
  std::string upper(locator);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  const std::optional<LatLong> centre = LocatorCentre(upper);
  if (!centre) return;
  if (!Bearing(user, centre->latitude, centre->longitude, reply)) return;
  reply += LocationLabel + HeadingText + " deg - distance: " + DistanceMilesText + " miles, " +
           DistanceKmText + " km\r\n";
}

}  // namespace qz::geo
