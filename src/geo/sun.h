#pragma once
// Sunrise and sunset in UTC by the NOAA approximation in its fractional-year form, with a
// second pass at the hour of the first estimate. A sun time is minutes after 00:00 UTC of
// the day; it may lie below 0 or at or above 1440 far from Greenwich. Positions follow the
// node's convention: latitude positive North, longitude positive West.
#include <string>

namespace qz::geo {

double RadToDeg(double x);
double DegToRad(double x);

// Radians; day 1 is 1 January, hour a whole number.
double FractionalYear(int day);
double FractionalYearHour(int day, double hour);

double EquationOfTime(double g);    // minutes
double SolarDeclination(double g);  // radians

// The arc cosine as the node has always computed it: 0 at and beyond +-1, where the sun
// neither rises nor sets, so that both times fall on solar noon.
double ArcCos(double x);

// Radians: positive for sunrise, negative for sunset.
double SunHourAngle(double latitude, double declination, bool rising);

double SunriseUTC(int day, double latitude, double longitude);
double SunsetUTC(int day, double latitude, double longitude);

// "HH:mmZ" of a sun time, wrapped into the day; seconds (rounded) are dropped.
std::string SunTimeText(double minutes);

}  // namespace qz::geo
