/*
 * Pins the number helpers down with tables of inputs and exact results: rounding, reading a
 * leading number from text, decimal output, and Freq, a fixed-point value counted in units of
 * 1/10000. Ties depend on the function: RoundTo, FormatDecimal and Freq::Format go away from zero,
 * while BankersRound, Freq::Parse and Freq::FromDouble go to the even neighbour. A Numbers object
 * carries state between calls, so some tests share one object on purpose and others start afresh.
 */
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace qz::core {
namespace {

struct RoundCase {
  double value;
  int decimals;
  double expected;
};

// A tie is judged on the decimal digits of the value, not on its binary form, so 1.005 goes up to
// 1.01. Negative decimals round to the left of the point: 1255 with -1 gives 1260.
TEST(RoundTo, HalfAwayFromZeroOnTheDecimalDigits) {
  const RoundCase cases[] = {
      {1.005, 2, 1.01},    // binary 1.00499999..., decimal 1.005
      {2.675, 2, 2.68},
      {0.125, 2, 0.13},      {-0.125, 2, -0.13},  {2.5, 0, 3},         {-2.5, 0, -3},
      {2.449, 1, 2.4},       {1.45, 1, 1.5},      {-1.45, 1, -1.5},    {0.5, 0, 1},
      {0.4999, 0, 0},        {-0.4999, 0, 0},     {14025.15, 1, 14025.2}, {14025.14, 1, 14025.1},
      {1234.5678, 2, 1234.57}, {7.0, 2, 7.0},     {0, 2, 0},           {99.95, 1, 100},
      {1255, -1, 1260},      {0.0001, 2, 0},      {1e20, 2, 1e20},
  };
  for (const auto& c : cases) {
    // A fresh object for each case keeps a factor cached by the previous one out of the result.
    Numbers numbers;
    EXPECT_DOUBLE_EQ(numbers.RoundTo(c.value, c.decimals), c.expected)
        << c.value << " to " << c.decimals;
  }
}

// One object serves all these calls while the decimals change and repeat. A factor left over from
// another call would show: 1.25 must stay 1.25 with 2 decimals, but a factor kept from 1 decimal
// would make it 1.3.
TEST(RoundTo, CachedFactorFollowsTheDecimals) {
  Numbers numbers;
  EXPECT_EQ(numbers.RoundTo(2.5, 0), 3);  // first call with 0 decimals: factor 1, not 0
  EXPECT_EQ(numbers.RoundTo(2.5, 0), 3);
  EXPECT_EQ(numbers.RoundTo(1.25, 1), 1.3);
  EXPECT_EQ(numbers.RoundTo(1.25, 2), 1.25);
  EXPECT_EQ(numbers.RoundTo(1.25, 1), 1.3);
  EXPECT_EQ(numbers.RoundTo(1.25, 1), 1.3);
  // A zero value between two calls with 1 decimal must leave the cached factor usable.
  EXPECT_EQ(numbers.RoundTo(0, 1), 0);
  EXPECT_EQ(numbers.RoundTo(1.25, 1), 1.3);
  EXPECT_EQ(numbers.RoundTo(7.5, 0), 8);
  EXPECT_EQ(numbers.RoundTo(-7.5, 0), -8);
  EXPECT_EQ(numbers.RoundTo(1.005, 2), 1.01);
  EXPECT_EQ(numbers.RoundTo(1.005, 2), 1.01);
}

// NextIndex raises LineIndex by one and returns the new value, so a start of -1 makes the first
// index 0.
TEST(Numbers, NextIndexCountsFromLineIndex) {
  Numbers numbers;
  numbers.LineIndex = -1;
  EXPECT_EQ(numbers.NextIndex(), 0);
  EXPECT_EQ(numbers.NextIndex(), 1);
  numbers.LineIndex = 0;
  EXPECT_EQ(numbers.NextIndex(), 1);
  EXPECT_EQ(numbers.LineIndex, 1);
}

TEST(Numbers, PowersOfTwo) {
  Numbers numbers;
  // The table reads as zero until InitPowersOfTwo has run, so that call has to come before any use
  // of it.
  EXPECT_EQ(numbers.PowersOfTwo[5], 0);
  numbers.InitPowersOfTwo();
  EXPECT_EQ(numbers.PowersOfTwo[0], 1);
  EXPECT_EQ(numbers.PowersOfTwo[30], 1073741824);
  for (std::size_t i = 1; i < numbers.PowersOfTwo.size(); ++i) {
    EXPECT_EQ(numbers.PowersOfTwo[i], 2 * numbers.PowersOfTwo[i - 1]);
  }
}

// Two new objects must draw the same sequence, so they are compared draw by draw. Both bounds
// belong to the range: 600 draws from 1 to 6 have to produce all six values, and the range 7 to 7
// can give only 7.
TEST(Numbers, RandomBetweenIsInRangeAndRepeatsEachRun) {
  Numbers a;
  Numbers b;
  std::set<int> seen;
  for (int i = 0; i < 600; ++i) {
    const int x = a.RandomBetween(1, 6);
    EXPECT_EQ(x, b.RandomBetween(1, 6));
    EXPECT_GE(x, 1);
    EXPECT_LE(x, 6);
    seen.insert(x);
  }
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(a.RandomBetween(7, 7), 7);
  for (int i = 0; i < 100; ++i) {
    const int x = a.RandomBetween(-3, 3);
    EXPECT_GE(x, -3);
    EXPECT_LE(x, 3);
  }
}

// Val reads as much of a number as it can and ignores the rest. Blanks, tabs and line feeds are
// skipped even between digits, so "5 e 2" is 500, but a carriage return ends the number. E and D
// both start an exponent, and one without digits is dropped: "1e+" is 1.
TEST(Val, Table) {
  const std::pair<std::string_view, double> cases[] = {
      {"14025.1", 14025.1},      {"  7010", 7010},       {" 1 615 198th", 1615198},
      {"-3.5abc", -3.5},         {"+5", 5},              {"", 0},
      {"abc", 0},                {"1.8e3", 1800},        {"1.8E3", 1800},
      {"2d2", 200},              {"2D-1", 0.2},          {"1e", 1},
      {"1e+", 1},                {"1.2.3", 1.2},         {"--5", 0},
      {"- 5", -5},               {"\t12\n3", 123},       {"12\r3", 12},
      {"&H10", 0},               {"7,5", 7},             {".5", 0.5},
      {"5 e 2", 500},            {"0.1", 0.1},           {"1e-400", 0},
      {"-0", 0},                 {"0007", 7},            {"1405Z", 1405},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.0000000000000000000000000000000000000000000000000001", 1e-52},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Val(text), expected) << "'" << text << "'";
}

// The two ends of the range differ: a value too large for a double throws, while one too small,
// such as 1e-400 in the table above, becomes 0.
TEST(Val, BeyondADoubleIsAnOverflow) {
  EXPECT_THROW(Val("1e400"), std::overflow_error);
  EXPECT_THROW(Val("-1e400"), std::overflow_error);
  EXPECT_EQ(Val("1e308"), 1e308);
}

// The large cases are exact ties, since a double still holds halves at 1e15. 2147483647.5 rounds
// to 2147483648, one past the largest signed 32-bit integer, so the result must not pass through
// that type.
TEST(BankersRound, HalvesToTheEvenNeighbour) {
  const std::pair<double, double> cases[] = {
      {2.5, 2},   {3.5, 4},   {-2.5, -2}, {-3.5, -4}, {0.5, 0},   {1.5, 2},
      {4.5, 4},   {2.4, 2},   {2.6, 3},   {-2.6, -3}, {-2.4, -2}, {0, 0},
      {7, 7},     {1e15 + 0.5, 1e15},    {2147483647.5, 2147483648.0},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(BankersRound(value), expected) << value;
}

// Trailing zeros and a bare point are dropped, and so is the sign when the result rounds to zero:
// -0.04 with 1 decimal gives "0". At most fifteen significant digits are written, so 1/3 with 20
// decimals ends after fifteen threes.
TEST(FormatDecimal, Table) {
  struct Case {
    double value;
    int decimals;
    std::string_view expected;
  };
  const Case cases[] = {
      {14025.1, 4, "14025.1"},   {7010.0, 2, "7010"},     {-0.0, 2, "0"},
      {0.1 + 0.2, 4, "0.3"},     {2.675, 2, "2.68"},      {1.25, 1, "1.3"},
      {-1.25, 1, "-1.3"},        {9.99, 1, "10"},         {0.05, 1, "0.1"},
      {0.04, 1, "0"},            {-0.04, 1, "0"},         {1e20, 2, "100000000000000000000"},
      {1.5e-7, 10, "0.00000015"}, {123.456, 0, "123"},    {99.5, 0, "100"},
      {1234567.891, 2, "1234567.89"}, {7047.5, 4, "7047.5"}, {1e-5, 4, "0"},
      {1.0 / 3, 20, "0.333333333333333"}, {1200, 0, "1200"}, {-14025.123, 2, "-14025.12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDecimal(c.value, c.decimals), c.expected) << c.value << " / " << c.decimals;
  }
  EXPECT_THROW(FormatDecimal(std::numeric_limits<double>::quiet_NaN(), 2), std::overflow_error);
  EXPECT_THROW(FormatDecimal(std::numeric_limits<double>::infinity(), 2), std::overflow_error);
}

// Digits past the fourth decimal round to the nearest unit: 1.00005 is 10000.5 units and goes to
// the even 10000, 1.00015 is 10001.5 and goes to 10002, and 1.000051 is past the tie and gives
// 10001. The two 64-bit limits must come out exactly, which a double could not hold.
TEST(Freq, ParseTable) {
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"14025.1", 140251000},   {"7010", 70100000},       {"1.8e3", 18000000},
      {" 14 025.12345", 140251234},  // tie on the fifth decimal: to even
      {"1.00005", 10000},       {"1.00015", 10002},       {"1.000051", 10001},
      {"0.00005", 0},           {"0.00015", 2},           {"-1.5", -15000},
      {"", 0},                  {"abc", 0},               {"0", 0},
      {"14025,1", 140250000},   {"1e-10", 0},             {"50313", 503130000},
      {"1405Z", 14050000},      {"3.5d-1", 3500},
      {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
      {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
      {"0.00000000000000000000000000000000000000000000000009", 0},
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(Freq::Parse(text).units, units) << "'" << text << "'";
}

// One unit beyond either limit throws instead of wrapping round.
TEST(Freq, OutOfRangeIsAnOverflow) {
  EXPECT_THROW(Freq::Parse("922337203685477.5808"), std::overflow_error);
  EXPECT_THROW(Freq::Parse("-922337203685477.5809"), std::overflow_error);
  EXPECT_THROW(Freq::Parse("1e20"), std::overflow_error);
  EXPECT_THROW(Freq::FromDouble(1e300), std::overflow_error);
  EXPECT_THROW(Freq::FromDouble(std::numeric_limits<double>::quiet_NaN()), std::overflow_error);
}

// Binary noise is cut off before rounding: 0.1 + 0.2 is slightly above 0.3 but gives 3000 units,
// and 1.00005 is seen as an exact tie, so it goes to the even 10000.
TEST(Freq, FromDoubleReadsFifteenDigits) {
  EXPECT_EQ(Freq::FromDouble(14025.1).units, 140251000);
  EXPECT_EQ(Freq::FromDouble(0.1 + 0.2).units, 3000);
  EXPECT_EQ(Freq::FromDouble(1.00005).units, 10000);
  EXPECT_EQ(Freq::FromDouble(-7047.5).units, -70475000);
  EXPECT_EQ(Freq::FromDouble(0).units, 0);
}

// ToText drops trailing zeros, while Format writes the asked number of decimals, padding past the
// fourth with zeros. Format rounds on the units: 99999 is 9.9999 and carries to "10.0", and -400
// is -0.04 and becomes "0.0" without a sign.
TEST(Freq, TextAndFormat) {
  const std::pair<std::int64_t, std::string_view> shortest[] = {
      {140251000, "14025.1"}, {70100000, "7010"}, {1, "0.0001"}, {-15000, "-1.5"},
      {0, "0"}, {140251234, "14025.1234"}, {100000, "10"},
  };
  for (const auto& [units, text] : shortest) EXPECT_EQ(Freq::FromUnits(units).ToText(), text);

  struct Case {
    std::int64_t units;
    int decimals;
    std::string_view expected;
  };
  const Case fixed[] = {
      {140251000, 1, "14025.1"}, {140251000, 4, "14025.1000"}, {70100000, 1, "7010.0"},
      {70100500, 1, "7010.1"},   {70100499, 1, "7010.0"},      {70100000, 0, "7010"},
      {70105000, 0, "7011"},     {140251234, 2, "14025.12"},   {-15000, 1, "-1.5"},
      {-500, 1, "-0.1"},         {-400, 1, "0.0"},             {140251000, 6, "14025.100000"},
      {1, 4, "0.0001"},          {99999, 1, "10.0"},           {-70100500, 1, "-7010.1"},
  };
  for (const auto& c : fixed) {
    EXPECT_EQ(Freq::FromUnits(c.units).Format(c.decimals), c.expected) << c.units << " / " << c.decimals;
  }
}

TEST(Freq, RoundTripsThroughText) {
  for (std::string_view text : {"14025.1", "7010", "1.8", "0.0001", "50313", "10136.5", "-3.25",
                                "1840.0001", "144300.9999", "0"}) {
    const Freq f = Freq::Parse(text);
    EXPECT_EQ(f.ToText(), text);
    // Four decimals show every unit, so reading the formatted text back loses nothing.
    EXPECT_EQ(Freq::Parse(f.Format(4)), f);
    EXPECT_EQ(Freq::FromDouble(f.KHz()), f);
  }
}

TEST(Freq, ComparesAndAddsExactly) {
  const Freq a = Freq::Parse("14025.1");
  const Freq b = Freq::Parse("14025.15");
  EXPECT_LT(a, b);
  EXPECT_EQ(a, Freq::Parse("14025.10"));
  EXPECT_NE(a, b);
  // Subtraction works on whole units, 140251500 - 140251000 = 500, so the difference equals 0.05
  // without a tolerance.
  EXPECT_EQ(b - a, Freq::Parse("0.05"));
  EXPECT_EQ(a + Freq::FromKHz(5), Freq::Parse("14030.1"));
  EXPECT_EQ(Freq::FromKHz(7010).units, 70100000);
  EXPECT_DOUBLE_EQ(a.KHz(), 14025.1);
}

}  // namespace
}  // namespace qz::core
