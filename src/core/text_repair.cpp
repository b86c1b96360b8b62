#include "core/text_repair.h"

#include <array>

#include "core/text.h"

namespace qz::core {

namespace {

// The second byte of a UTF-8 accented letter as cp1252 shows it (after the lead byte
// 0xC3), and the letter it stands for, in the order they are tried.
struct AccentPair {
  char second;
  char letter;
};
constexpr std::array<AccentPair, 17> kAccentPairs{{
    {'\xA1', '\xE1'},  // á
    {'\x80', '\xC0'},  // À
    {'\xA4', '\xE4'},  // ä
    {'\xA9', '\xE9'},  // é
    {'\xA8', '\xE8'},  // è
    {'\x89', '\xC9'},  // É
    {'\xAA', '\xEA'},  // ê
    {'\xA6', '\xE6'},  // æ
    {'*', '\xED'},     // í (its second byte 0xAD is a soft hyphen, often lost on the way)
    {'\xB3', '\xF3'},  // ó
    {'\x93', '\xD3'},  // Ó
    {'\xB6', '\xF6'},  // ö
    {'\xBA', '\xFA'},  // ú
    {'\xBC', '\xFC'},  // ü
    {'\xB1', '\xF1'},  // ñ
    {'\x91', '\xD1'},  // Ñ
    {'\xA7', '\xE7'},  // ç
}};

constexpr char kAccentLead = '\xC3';

// The letters the table does not name (ï, à, â, î, ô, û, õ, ë, å, ø, ...): every lead byte
// still followed by a second byte of its range (0x80-0xBF) makes the letter 0x40 above that
// byte, as each row of the table does; a lead byte without one is removed. One pass from
// the left, so a letter made here (Ã is 0xC3 itself) is never taken for a lead byte.
void DecodeOtherAccents(std::string& text) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kAccentLead) {
      text[kept++] = text[i];
      continue;
    }
    const auto second = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (second >= 0x80 && second <= 0xBF) {
      text[kept++] = static_cast<char>(second + 0x40);
      ++i;
    }
  }
  text.resize(kept);
}

// A lone byte 0x81 stands for "ø " (0xF8 and a blank) before an E, every such pair when
// there is one, other lone ones then staying; without such a pair each stands for ü (0xFC).
// After a UTF-8 lead byte (0xC2, 0xC3) it is no lone byte but the second half of a letter
// (Á is C3 81), mended with the pairs below: taken here, Á would become ü, and "ÁEGIS"
// "ø GIS". The replacements keep the length.
void RepairLone81(std::string& text) {
  const auto lone = [&](std::size_t i) {
    return text[i] == '\x81' && (i == 0 || (text[i - 1] != '\xC2' && text[i - 1] != kAccentLead));
  };
  bool beforeE = false;
  for (std::size_t i = 0; i + 1 < text.size() && !beforeE; ++i) beforeE = lone(i) && text[i + 1] == 'E';
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!lone(i)) continue;
    if (!beforeE) {
      text[i] = '\xFC';
    } else if (i + 1 < text.size() && text[i + 1] == 'E') {
      text[i] = '\xF8';
      text[++i] = ' ';
    }
  }
}

bool Contains(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

void RemoveAll(std::string& text, char c) {
  if (text.find(c) == std::string::npos) return;
  std::erase(text, c);
}

void RemoveTrailingBlanks(std::string& text) {
  auto end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
}

// False when the text is already final: one without any byte from 33 to 127 (and not
// ending in a blank) answers a single blank.
bool Prepare(std::string& text) {
  if (text.size() == 1) {
    if (text[0] == ' ') text.clear();
    return true;
  }
  if (!text.empty() && text.back() == ' ') {
    RemoveTrailingBlanks(text);
    return true;
  }
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 33 && b <= 127) return true;
  }
  text = " ";
  return false;
}

// Each backspace removes itself and the character before it, if any. Done in one pass:
// what precedes the first remaining backspace is always the text kept so far.
void ApplyBackspaces(std::string& text) {
  if (text.find('\b') == std::string::npos) return;
  std::size_t kept = 0;
  for (char c : text) {
    if (c == '\b') {
      if (kept > 0) --kept;
    } else {
      text[kept++] = c;
    }
  }
  text.resize(kept);
}

// Control bytes become blanks and every run of one byte is cut to five.
void BlankControlsAndCutRuns(std::string& text) {
  std::size_t kept = 0;
  char previous = 0;
  int run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (static_cast<unsigned char>(c) < 32) c = ' ';
    if (i != 0 && c == previous) {
      ++run;
    } else {
      run = 1;
      previous = c;
    }
    if (run <= 5) text[kept++] = c;
  }
  text.resize(kept);
}

void Repair(std::string& work) {
  while (Contains(work, "  ")) ReplaceAll(work, "  ", " ");
  RemoveAll(work, '\x7F');
  if (work.find('\x81') != std::string::npos) RepairLone81(work);
  ReplaceAll(work, "\xFA\x8B", "\xEDn");
  if (work.find(kAccentLead) != std::string::npos) {
    for (const auto& pair : kAccentPairs) {
      const char from[2] = {kAccentLead, pair.second};
      ReplaceAll(work, std::string_view(from, 2), std::string_view(&pair.letter, 1));
    }
  }
  if (work.find('%') != std::string::npos) ReplaceAll(work, "%21", "!");
  RemoveAll(work, '\xC2');
  // Only once the other lead byte is gone: one of the letters made here is 0xC2 (Â).
  if (work.find(kAccentLead) != std::string::npos) DecodeOtherAccents(work);
  ApplyBackspaces(work);
  BlankControlsAndCutRuns(work);
  RemoveTrailingBlanks(work);
  while (Contains(work, "   ")) ReplaceAll(work, "   ", "  ");
}

}  // namespace

std::string TextRepair::FixText(std::string_view text) {
  std::string work;
  return Trap(
      log_, "FixText", std::string(),
      [&] {
        work.assign(text);
        if (!Prepare(work)) return work;
        if (work == cachedInput_) return cachedResult_;
        std::string input = work;
        if (!work.empty()) Repair(work);
        cachedInput_ = std::move(input);
        cachedResult_ = work;
        return work;
      },
      [&](const std::exception& e) { return "text of " + InputSize(text) + " " + Describe(e); });
}

}  // namespace qz::core
