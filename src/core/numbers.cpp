#include "core/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace qz::core {

namespace {

// A decimal number as digits × 10^exponent, read without going through binary. Digits
// beyond kMaxDigits only matter for rounding, so they are kept as one "something nonzero
// was dropped" flag.
constexpr int kMaxDigits = 40;

// The digits read as one whole number, scaled by the exponent: "12.50" is held as 1250 with
// exponent -2. A count of 0 means zero, whatever the exponent says, and only the first count
// digits are set.
struct Decimal {
  bool negative = false;
  char digits[kMaxDigits];  // significant digits, no leading zeros
  int count = 0;
  bool sticky = false;
  std::int64_t exponent = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Leading zeros are not stored, but those after the point still move the exponent: "0.05" becomes
// digit 5 with exponent -2.
void AddDigit(Decimal& d, char c, bool afterPoint) {
  if (d.count == 0 && c == '0') {
    if (afterPoint) --d.exponent;
    return;
  }
  if (d.count < kMaxDigits) {
    d.digits[d.count++] = c;
    if (afterPoint) --d.exponent;
  } else {
    if (c != '0') d.sticky = true;
    // A dropped digit before the point still makes the number ten times larger; one after it
    // changes only the sticky flag.
    if (!afterPoint) ++d.exponent;
  }
}

// The leading number of text by the rules of Val.
Decimal ScanLeadingNumber(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip = [&] {
    while (i < n && IsSkipped(text[i])) ++i;
  };
  skip();
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    d.negative = text[i] == '-';
    ++i;
  }
  bool afterPoint = false;
  for (;; ++i) {
    skip();
    if (i >= n) break;
    // A second point falls through to the break, so "1.2.3" reads as 1.2.
    if (text[i] == '.' && !afterPoint) {
      afterPoint = true;
    } else if (IsDigit(text[i])) {
      AddDigit(d, text[i], afterPoint);
    } else {
      break;
    }
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    ++i;
    skip();
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    std::int64_t e = 0;
    for (;; ++i) {
      skip();
      if (i >= n || !IsDigit(text[i])) break;
      // Far beyond any double; capping keeps the sum below from overflowing.
      if (e < 100000000) e = e * 10 + (text[i] - '0');
    }
    d.exponent += negativeExponent ? -e : e;
  }
  return d;
}

// The decimal digits of a double at 15 significant digits.
Decimal FifteenDigits(double value) {
  // One digit before the point and 14 after make 15. 1.005 prints as 1.00500000000000e+00, which
  // hides its binary error.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  return ScanLeadingNumber(buffer);
}

double ToDouble(const Decimal& d) {
  // Zero never carries a sign here, so "-0" gives plain 0.
  if (d.count == 0) return 0.0;
  char buffer[kMaxDigits + 32];
  char* end = buffer;
  for (int k = 0; k < d.count; ++k) *end++ = d.digits[k];
  std::int64_t exponent = d.exponent;
  if (d.sticky) {
    // One more nonzero digit stands for everything dropped, enough for correct rounding.
    *end++ = '1';
    --exponent;
  }
  *end++ = 'e';
  end = std::to_chars(end, buffer + sizeof buffer, exponent).ptr;
  double value = 0;
  auto result = std::from_chars(buffer, end, value);
  // The same error covers too large and too small. The exponent's sign tells them apart: the
  // digits form a nonzero whole number of at most 41 digits, so overflow needs a positive exponent
  // and underflow a negative one.
  if (result.ec == std::errc::result_out_of_range) {
    if (exponent > 0) throw std::overflow_error("Overflow");
    return 0.0;
  }
  return d.negative ? -value : value;
}

// digits × 10^(exponent + shift) rounded half to even to a whole number.
std::int64_t ToWholeHalfEven(const Decimal& d, std::int64_t shift) {
  if (d.count == 0) return 0;
  // How many digits stand before the point after the shift. "1.00015" shifted by 4 has 5: whole is
  // 10001, the next digit is 5 with nothing after it, and 10001 is odd, so the result is 10002.
  const std::int64_t intDigits = d.count + d.exponent + shift;
  // INT64_MAX has 19 digits. The check also bounds the loop below and keeps whole within 128 bits.
  if (intDigits > 19) throw std::overflow_error("Overflow");
  unsigned __int128 whole = 0;
  for (std::int64_t k = 0; k < intDigits; ++k) {
    whole = whole * 10 + (k < d.count ? static_cast<unsigned>(d.digits[k] - '0') : 0u);
  }
  // With a negative intDigits the value is below 0.1, so it stays 0.
  if (intDigits >= 0 && intDigits < d.count) {
    const int first = d.digits[intDigits] - '0';
    bool restNonzero = d.sticky;
    for (std::int64_t k = intDigits + 1; k < d.count && !restNonzero; ++k) restNonzero = d.digits[k] != '0';
    if (first > 5 || (first == 5 && (restNonzero || (whole & 1) != 0))) ++whole;
  }
  // The negative side reaches one further, to 2^63. That magnitude has no positive int64 form, so
  // the negation below is done unsigned.
  const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + (d.negative ? 1 : 0);
  if (whole > limit) throw std::overflow_error("Overflow");
  if (d.negative) return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(whole));
  return static_cast<std::int64_t>(whole);
}

// Digits and exponent as plain decimal text: no exponent, no trailing zeros.
std::string PlainText(bool negative, const char* digits, int count, std::int64_t exponent) {
  while (count > 0 && digits[count - 1] == '0') {
    --count;
    ++exponent;
  }
  // Returning before the sign is written keeps "-0" from appearing.
  if (count == 0) return "0";
  std::string out;
  if (negative) out.push_back('-');
  // Digits before the point: 140251 with exponent -1 has 5 and gives "14025.1"; 5 with exponent -2
  // has -1 and gives "0.05".
  const std::int64_t intLength = count + exponent;
  if (exponent >= 0) {
    out.append(digits, static_cast<std::size_t>(count));
    out.append(static_cast<std::size_t>(exponent), '0');
  } else if (intLength > 0) {
    out.append(digits, static_cast<std::size_t>(intLength));
    out.push_back('.');
    out.append(digits + intLength, static_cast<std::size_t>(count - intLength));
  } else {
    out.append("0.");
    out.append(static_cast<std::size_t>(-intLength), '0');
    out.append(digits, static_cast<std::size_t>(count));
  }
  return out;
}

constexpr std::int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

}  // namespace

double Val(std::string_view text) { return ToDouble(ScanLeadingNumber(text)); }

double BankersRound(double value) {
  const double below = std::floor(value);
  const double diff = value - below;
  if (diff > 0.5) return below + 1;
  if (diff < 0.5) return below;
  // The remainder of a negative odd number is -1, so the test is against 0: -2.5 has below -3 and
  // goes up to -2.
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

std::string FormatDecimal(double value, int maxDecimals) {
  if (!std::isfinite(value)) throw std::overflow_error("Overflow");
  if (maxDecimals < 0) maxDecimals = 0;
  Decimal d = FifteenDigits(value);
  // One spare place in front for a carry out of the rounding.
  char digits[kMaxDigits + 1];
  digits[0] = '0';
  for (int k = 0; k < d.count; ++k) digits[k + 1] = d.digits[k];
  int count = d.count + 1;
  std::int64_t exponent = d.exponent;
  if (-exponent > maxDecimals) {
    // 2.675 to 2 decimals has 16 places with the spare one, 12 of them to drop, so 4 stay (0267).
    // The next digit, 5, rounds them up to 0268, giving "2.68".
    const std::int64_t keep = count - (-exponent - maxDecimals);
    bool up = keep >= 0 && keep < count && digits[keep] >= '5';
    count = keep < 0 ? 0 : static_cast<int>(keep);
    exponent = -maxDecimals;
    // The carry runs left through nines and ends at the spare zero at the latest: 9.99 to 1
    // decimal turns 099 into 100, giving "10".
    for (int k = count - 1; up && k >= 0; --k) {
      if (digits[k] == '9') {
        digits[k] = '0';
      } else {
        ++digits[k];
        up = false;
      }
    }
  }
  // PlainText does not drop leading zeros, so an unused spare place must go first.
  int first = 0;
  while (first < count && digits[first] == '0') ++first;
  return PlainText(d.negative, digits + first, count - first, exponent);
}

Freq Freq::Parse(std::string_view text) {
  return Freq{ToWholeHalfEven(ScanLeadingNumber(text), 4)};
}

Freq Freq::FromDouble(double kHz) {
  // Without this check "inf" or "nan" would scan as no number and give 0.
  if (!std::isfinite(kHz)) throw std::overflow_error("Overflow");
  return Freq{ToWholeHalfEven(FifteenDigits(kHz), 4)};
}

std::string Freq::ToText() const {
  char digits[24];
  auto magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  return PlainText(units < 0, digits, static_cast<int>(end - digits), -4);
}

std::string Freq::Format(int decimals) const {
  if (decimals < 0) decimals = 0;
  std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  const int kept = decimals < 4 ? decimals : 4;
  const auto divisor = static_cast<std::uint64_t>(kPowersOfTen[4 - kept]);
  std::uint64_t scaled = magnitude / divisor;
  // 7010.05 to 1 decimal: 70100500 / 1000 leaves 500, exactly half, so 70100 becomes 70101.
  if ((magnitude % divisor) * 2 >= divisor) ++scaled;
  const auto unit = static_cast<std::uint64_t>(kPowersOfTen[kept]);
  std::string out;
  // Tested after rounding, so a small negative value that rounds away prints "0.00", not "-0.00".
  if (units < 0 && scaled != 0) out.push_back('-');
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, scaled / unit).ptr);
  if (decimals > 0) {
    out.push_back('.');
    const std::uint64_t fraction = scaled % unit;
    char* end = std::to_chars(buffer, buffer + sizeof buffer, fraction).ptr;
    // Restores the fraction's leading zeros: 5 with two places kept is "05".
    out.append(static_cast<std::size_t>(kept - (end - buffer)), '0');
    out.append(buffer, end);
    out.append(static_cast<std::size_t>(decimals - kept), '0');
  }
  return out;
}

double Numbers::RoundTo(double value, int decimals) {
  if (value == lastValue_ && decimals == lastDecimals_) return lastResult_;
  if (value == 0) return 0;
  if (decimals != lastDecimals_) {
    lastDecimals_ = decimals;
    factor_ = std::pow(10.0, decimals);
  } else if (factor_ == 0) {
    factor_ = 1;
  }
  double scaled = value;
  if (factor_ != 1) {
    // Scaling the 15-digit decimal form is a shift of its exponent: 1.005 becomes 100.5
    // exactly, where the binary product would be 100.49999999999999.
    Decimal d = FifteenDigits(value);
    d.exponent += decimals;
    scaled = ToDouble(d);
  }
  double whole = std::trunc(scaled);
  const double firstDropped = std::fabs(std::trunc((scaled - whole) * 10));
  // Only the first dropped digit decides: 2.449 to 1 decimal scales to 24.49, whose 4 leaves 24,
  // while 100.5 becomes 101.
  if (firstDropped > 4) whole += scaled < 0 ? -1 : 1;
  const double result = factor_ == 1 ? whole : whole / factor_;
  lastValue_ = value;
  lastResult_ = result;
  return result;
}

struct Numbers::Generator {
  std::mt19937 engine{5489u};
};

Numbers::Numbers() : random_(std::make_unique<Generator>()) {}

// Defined here because destroying the unique_ptr needs the complete Generator type.
Numbers::~Numbers() = default;

void Numbers::InitPowersOfTwo() {
  for (std::size_t i = 0; i < PowersOfTwo.size(); ++i) PowersOfTwo[i] = std::int32_t{1} << i;
}

int Numbers::RandomBetween(int low, int high) {
  // At least 0 and below 1, so the floor below stays under span and high is the largest result.
  // The span is taken in doubles because high - low could overflow an int.
  const double fraction = static_cast<double>(random_->engine()) / 4294967296.0;
  const double span = static_cast<double>(high) - static_cast<double>(low) + 1;
  return static_cast<int>(std::floor(fraction * span) + low);
}

bool WholeNumber(std::string_view text, int& value) {
  // Nine digits reach at most 999999999, so v cannot overflow an int.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

}  // namespace qz::core
