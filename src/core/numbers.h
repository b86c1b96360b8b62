#pragma once
// Numbers as the node reads, rounds and writes them. Decimal rules are judged on decimal
// digits, not on the nearest binary double, so 1.005 rounds like the text it came from.
#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qz::core {

// The classic leading-number parse: blanks, tabs and line feeds are skipped wherever they
// stand (" 1 615 x" gives 1615); then an optional sign, digits with at most one ".", and an
// optional exponent ("e", "E", "d" or "D", an optional sign, digits; an exponent letter
// without digits counts as e0). Reading stops at the first other byte; no digits give 0.
// The "&H"/"&O" radix prefixes are not read ("&H10" gives 0): no text of this system
// carries them. A value beyond the range of a double throws std::overflow_error
// ("Overflow"); one too small for it gives 0. Allocation-free.
double Val(std::string_view text);

// A whole number of 1 to 9 decimal digits and nothing else (a stream, a connection id, a
// count read back from a file the node wrote); false, and value unchanged, otherwise.
bool WholeNumber(std::string_view text, int& value);

// To the nearest whole number, halves to the even neighbour (2.5 gives 2, 3.5 gives 4,
// -2.5 gives -2): the rule wherever a value is "rounded" to a whole number.
double BankersRound(double value);

// Decimal text without exponent and without trailing zeros, "." as separator: the value
// taken at 15 significant digits, then cut to at most maxDecimals decimals, the dropped
// part rounding half away from zero. 14025.1 gives "14025.1", 7010.0 gives "7010", -0.0
// gives "0". A value that is not finite throws std::overflow_error.
std::string FormatDecimal(double value, int maxDecimals);

// A frequency in kHz as a 64-bit count of ten-thousandths (four decimals), compared and
// added exactly.
struct Freq {
  static constexpr std::int64_t kUnitsPerKHz = 10000;

  std::int64_t units = 0;

  static constexpr Freq FromUnits(std::int64_t u) { return Freq{u}; }
  static constexpr Freq FromKHz(std::int64_t kHz) { return Freq{kHz * kUnitsPerKHz}; }
  // The leading number of the text by the rules of Val, read exactly in decimal: digits
  // beyond the fourth decimal round half to even, as the fixed-point type does
  // ("1.00005" gives 1.0000, "1.00015" gives 1.0002). Exponents are taken ("1.8e3" is
  // 1800). No number gives 0; a value outside the 64-bit range throws std::overflow_error.
  static Freq Parse(std::string_view text);
  // The double taken at 15 significant digits, then as Parse. Not finite or out of range:
  // std::overflow_error.
  static Freq FromDouble(double kHz);

  double KHz() const { return static_cast<double>(units) / kUnitsPerKHz; }
  // Shortest text: no trailing zeros, no "." for a whole number ("14025.1", "7010").
  std::string ToText() const;
  // Exactly decimals decimals (none and no "." for 0); fewer than four round half away
  // from zero ("7010.05" with one decimal gives "7010.1").
  std::string Format(int decimals) const;

  friend constexpr auto operator<=>(Freq, Freq) = default;
  friend constexpr Freq operator+(Freq a, Freq b) { return Freq{a.units + b.units}; }
  friend constexpr Freq operator-(Freq a, Freq b) { return Freq{a.units - b.units}; }
};

// The few helpers that keep state between calls. The node owns one.
class Numbers {
 public:
  Numbers();
  ~Numbers();
  Numbers(const Numbers&) = delete;
  Numbers& operator=(const Numbers&) = delete;

  // Half away from zero, judged on the first dropped digit of the value scaled in decimal
  // at 15 significant digits: 1.005 to 2 decimals gives 1.01, 2.449 to 1 gives 2.4.
  // Repeated calls with the same arguments answer from a one-entry cache.
  double RoundTo(double value, int decimals);

  // The shared line counter of the writers that fill a line array; each sets it first.
  int LineIndex = 0;
  int NextIndex() { return ++LineIndex; }

  // 2 to the power i for i = 0 to 30, once InitPowersOfTwo has run.
  std::array<std::int32_t, 31> PowersOfTwo{};
  void InitPowersOfTwo();

  // A whole number from low to high inclusive. The generator has a fixed seed, so every
  // run draws the same sequence.
  int RandomBetween(int low, int high);

 private:
  double lastValue_ = 0;
  int lastDecimals_ = 0;
  double lastResult_ = 0;
  double factor_ = 0;
  struct Generator;  // the engine stays in numbers.cpp, out of every includer's parse
  std::unique_ptr<Generator> random_;
};

}  // namespace qz::core
