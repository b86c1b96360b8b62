// Small rules about the written form of callsigns, applied around the table searches of
// the lookup.
#include <array>
#include <string>
#include <string_view>

#include "core/text.h"
#include "geo/country_file.h"
#include "geo/lookup.h"

namespace qz::geo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Upper case only: a lower-case call fails the letter tests below.
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
// Where char is signed, bytes above 127 would be negative and sort before the digits; the cast
// puts them after the letters.
unsigned char Code(char c) { return static_cast<unsigned char>(c); }

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text == w) return true;
  return false;
}

// A single-letter suffix that says how the station operates, not where:
// portable, mobile, beacon, rover, alternative address.
bool IsOperatingLetter(std::string_view part) {
  return part.size() == 1 && IsOneOf(part, {"P", "M", "B", "R", "A"});
}

struct CanadianBlock {
  std::string_view From;
  std::string_view To;
};

// No To value appears as a From, so a prefix that has been mapped once stays the same if it is
// mapped again.
constexpr std::array<CanadianBlock, 19> kCanadianBlocks = {{
    {"VA", "VE"}, {"CF", "VE"}, {"CG", "VE"}, {"CJ", "VE"}, {"CK", "VE"},
    {"VB", "VE"}, {"VC", "VE"}, {"VG", "VE"}, {"VX", "VE"}, {"XL", "VE"},
    {"XM", "VE"}, {"XJ", "VO"}, {"XN", "VO"}, {"CH", "VO"}, {"CY", "VO"},
    {"XK", "VY"}, {"XO", "VY"}, {"CI", "VY"}, {"CZ", "VY"},
}};

}  // namespace

// Works in two passes: first the operating suffixes are cut from the end, then whatever follows
// the first remaining "/" is judged by its length. PrefixLikeSuffix is set here but never cleared,
// so an earlier true stays until something else resets it.
std::string Lookup::StripCallSuffixes(std::string_view call) {
  std::string text(call.substr(0, call.find('-')));

  // Trailing operating suffixes, one "/" part at a time from the end.
  for (auto slash = text.rfind('/'); slash != std::string::npos; slash = text.rfind('/')) {
    const std::string_view part = std::string_view(text).substr(slash + 1);
    // The length test counts the whole remaining text, suffix included: "W1AW/AG" has 7 characters
    // and loses "/AG", "W1A/AG" has 6 and keeps it.
    const bool drop = (!part.empty() && part.front() == 'Q') ||
                      (text.size() > 6 && (part.starts_with("AG") || part.starts_with("AE"))) ||
                      IsOperatingLetter(part);
    if (!drop) break;
    text.resize(slash);
  }

  // This is the first slash, not the last, so in "F/G4ABC" the suffix is "G4ABC"; it is not
  // numeric, and the text comes back whole.
  const auto slash = text.find('/');
  if (slash == std::string::npos) return text;
  const std::string_view suffix = std::string_view(text).substr(slash + 1);
  if (suffix.size() >= 2) {
    // These would pass the digit-then-letter test below; leaving here keeps PrefixLikeSuffix unset
    // for them.
    if (IsOneOf(suffix, {"9A", "4J", "4L", "6Y"})) return text;
    // An exact entry in the country file beats the suffix rules. The search uses call as it was
    // passed in, with its SSID and any suffix already cut from text.
    if (cty_.FindExactCall(call) != 0) return text;
    // A prefix written after the call (G4ABC/5B): the country is not the call's own.
    if (suffix.size() < 4 && slash >= 3 && Code(suffix[0]) < Code(':') &&
        Code(suffix[1]) > Code('9')) {
      PrefixLikeSuffix = true;
      return text;
    }
  }

  bool drop = false;
  switch (suffix.size()) {
    case 0:
      break;
    case 1:
      drop = IsOperatingLetter(suffix);
      break;
    case 2:
      // The empty result tells the caller that no call is left to look up.
      if (IsOneOf(suffix, {"AM", "MM"})) return {};  // aeronautical or maritime mobile
      if (IsOneOf(suffix, {"BC", "FF", "LH"})) {
        drop = true;
      } else if (suffix.front() == 'P' && IsLetter(suffix[1]) && suffix != "PM" && cty_.FindPrefix(suffix) != 0) {
        // A country of the P block (W1ABC/PA, W1ABC/PY): the lookup goes there. "/PM" is an
        // operating suffix and always dropped, though the country file lists PM (Indonesia).
        drop = false;
      } else if (suffix.front() == 'P') {
        drop = true;
        // A pair such as "P5" is dropped but still flagged as prefix-like; "PM" and "P4" are
        // dropped without the flag.
        if (!IsOneOf(suffix, {"PM", "P4"})) PrefixLikeSuffix = true;
      } else if (suffix.front() >= 'A' && suffix.front() <= 'P') {
        drop = false;
      } else {
        // Two digits go, so "W1ABC/12" becomes "W1ABC", while a letter pair such as "VE" stays.
        drop = IsDigit(suffix[0]) && IsDigit(suffix[1]);
      }
      break;
    case 3:
      drop = suffix == "BCN" || core::IsReallyNumeric(suffix);
      break;
    default:
      drop = core::IsReallyNumeric(suffix);
      break;
  }
  if (drop) text.resize(slash);
  return text;
}

// The empty values keep a width of two characters, " 0" or two blanks, and are not empty strings.
void Lookup::ClearDxSlotFields() {
  LookupSlotData& slot = Slot();
  slot.DxCq = " 0";
  slot.DxItu = " 0";
  slot.DxState = "  ";
  slot.DxStateIndex = 0;
}

// Checks the form of DxUsdbKey, cutting it in place at a second "/", so later readers see the
// shortened key. Each failure sets StateUnresolved. The flag is not cleared here, so one set
// earlier makes the answer false even when the form passes.
bool Lookup::ValidJaCall(bool lastCallSpecial) {
  if (lastCallSpecial) return true;
  const auto fail = [this] {
    StateUnresolved = true;
    return false;
  };
  std::string& key = DxUsdbKey;

  bool secondSlash = false;
  if (const auto first = key.find('/'); first != std::string::npos) {
    const auto second = key.find('/', first + 1);
    if (second != std::string::npos) {
      key.resize(second);
      secondSlash = true;
    } else if (key.size() - first - 1 == 3) {
      const std::string_view tail = std::string_view(key).substr(first + 1);
      if (tail == "JR6" || (tail.starts_with("JA") && IsDigit(tail[2]))) return true;
      return fail();
    }
  }
  // From here on key[1] and key[2] exist.
  if (key.size() < 4) return fail();

  const auto slash = key.find('/');
  const bool hasSlash = slash != std::string::npos;
  // A key that starts with neither "J" nor "7" is not tested further and passes.
  bool passes = true;
  if (key.front() == 'J') {
    bool digitSeen = false;
    for (std::size_t i = 1; i < key.size(); ++i) {
      if (!IsDigit(key[i])) continue;
      // A second digit needs a slash and, unless a second slash was cut off, must be the last
      // character: "JA1ABC/2" passes, "JA1AB2" fails.
      if (digitSeen) {
        if (!hasSlash) return fail();
        if (!secondSlash && i != key.size() - 1) return fail();
      }
      digitSeen = true;
    }
    // Five characters are accepted only for "JA" and "JR6". Otherwise a plain key must have six,
    // and one with a slash must have a single character after it.
    if (key.size() == 5)
      passes = key[1] == 'A' || (key[1] == 'R' && key[2] == '6');
    else
      passes = hasSlash ? key.size() - slash - 1 == 1 : key.size() == 6;
  } else if (key.front() == '7') {
    passes = key.size() == 6 || slash == 6;
    // The digit range applies only to second letters K to N: "7K1ABC" passes and "7K5ABC" fails,
    // while "7J1ABC" needs only the length.
    if (passes && key[1] >= 'K' && key[1] <= 'N') passes = key[2] >= '1' && key[2] <= '4';
  }
  if (!passes) return fail();
  return !StateUnresolved;
}

void Lookup::SetEquals(std::string_view command) {
  const auto blank = command.find(' ');
  if (blank == std::string_view::npos) return;
  // The search starts after the blank, so an "=" in the command word itself is ignored.
  const auto equals = command.find('=', blank + 1);
  if (equals == std::string_view::npos) return;
  const std::string_view call = command.substr(blank + 1, equals - blank - 1);
  if (call.size() < 3) return;
  // The lookups are all the command does; nothing is stored.
  (void)cty_.FindExactCall(call);
  (void)cty_.FindPrefix(command.substr(equals + 1));
}

// True for three or more capital letters and nothing else, apart from the three exceptions: "ABC"
// is rejected, "AB" and "AB1" are not.
bool RejectCountry(std::string_view text) {
  if (text.size() < 3) return false;
  for (char c : text)
    if (!IsLetter(c)) return false;
  return !IsOneOf(text, {"FJL", "ANT", "MVI"});
}

void NormaliseCanadianPrefix(std::string& text) {
  if (text.size() < 2) return;
  const std::string_view head(text.data(), 2);
  for (const CanadianBlock& block : kCanadianBlocks) {
    if (head == block.From) {
      text.replace(0, 2, block.To);
      // head views the characters just replaced, so the loop must stop here. "VA3ABC" has become
      // "VE3ABC".
      return;
    }
  }
}

bool IsFixedStationCall(std::string_view call, std::string_view countryPrefix) {
  if (countryPrefix.empty()) return false;
  const std::string_view head = countryPrefix.substr(0, 2);
  // Countries whose calls may have fewer than four characters. "K" and "G" match any prefix
  // starting with them, "UA" and "EA" the first two characters, and the listed ones only the whole
  // prefix.
  const bool shortCallsAllowed =
      countryPrefix.front() == 'K' || countryPrefix.front() == 'G' || head == "UA" ||
      head == "EA" || IsOneOf(countryPrefix, {"UR", "BY", "5B", "D4", "I", "J3", "J7", "YN"});
  if (!shortCallsAllowed && call.size() < 4) return false;
  const auto lastSlash = call.rfind('/');
  if (lastSlash == std::string_view::npos) return true;

  const std::string_view last = call.substr(lastSlash + 1);
  const bool moreThanTwoParts = call.find('/') != lastSlash;
  // A number at the end counts against the call only after two or more slashes: "F/G4ABC/2" is
  // refused, "G4ABC/2" is not.
  if (moreThanTwoParts && core::IsReallyNumeric(last)) return false;
  if (IsOneOf(last, {"M", "R", "MM"})) return false;
  if (!last.empty() && last.front() == 'Q') return false;
  // These marks are searched for in the whole call, not just its last part, so "G4ABC/POR/2" and
  // "G4ABC/PORT" are refused too.
  for (std::string_view mark : {"/POR", "/MOB", "/BCN", "/ROV"})
    if (call.find(mark) != std::string_view::npos) return false;
  return true;
}

}  // namespace qz::geo
