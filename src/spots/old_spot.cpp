/*
 * Turns one "^"-separated spot record into a line of history text. The frequency is normalised
 * first, because its length sets column widths in both layouts. The SH/DX layout is assembled
 * entirely here, after the caller's width is corrected. The "DX de" layout builds only the left
 * part and hands it to the CustomLineBuilder, which must first be reset with this spot's sides.
 */
#include "spots/old_spot.h"

#include <algorithm>

#include "core/numbers.h"
#include "core/text.h"

namespace qz::spots {

namespace {

// Left-aligned in n columns, cut when longer.
std::string LeftIn(std::string_view s, int n) {
  std::string out(s.substr(0, static_cast<std::size_t>(std::max(n, 0))));
  out.resize(static_cast<std::size_t>(std::max(n, 0)), ' ');
  return out;
}

// Right-aligned in n columns; a longer text keeps its first n characters.
std::string RightIn(std::string_view s, int n) {
  const std::size_t w = static_cast<std::size_t>(std::max(n, 0));
  if (s.size() >= w) return std::string(s.substr(0, w));
  return std::string(w - s.size(), ' ') + std::string(s);
}

// A short record yields empty fields instead of an out-of-range read. The view points into f, so f
// must outlive it.
std::string_view Field(const core::StringArray& f, std::size_t i) {
  return i < f.size() ? std::string_view(f[i]) : std::string_view();
}

}  // namespace

std::string OldSpotFrequency(std::string text, bool twoDecimals) {
  if (text.find('.') == std::string::npos) core::CommaToDecimalPoint(text);
  const std::size_t point = text.find('.');
  const std::size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
  if (decimals == 0) {
    // A text ending in "." already has its point.
    const bool hasPoint = point != std::string::npos;
    return text + (hasPoint ? "" : ".") + (twoDecimals ? "00" : "0");
  }
  if (decimals == 1) return twoDecimals ? text + "0" : text;
  if (decimals == 2 && twoDecimals) return text;
  // Rounded in decimal, half up: the integer part may grow a digit (999.95 gives 1000.0).
  return core::Freq::Parse(text).Format(twoDecimals ? 2 : 1);
}

int RepairHistoryWidth(int width) {
  if (width < 44) return 75;
  if (width > 130) return 130;
  if (width == 44) return 45;
  return width;
}

std::string FormatOldSpot(std::string_view record, bool dxDeLayout, bool twoDecimals,
                          std::uint32_t userFlags, int& width, const SpotSides& gates,
                          CustomLineBuilder& lines) {
  core::StringArray f;
  core::SplitToArray(record, f, "^");
  const std::string freq = OldSpotFrequency(std::string(Field(f, 1)), twoDecimals);
  const std::string_view dx = Field(f, 2);
  const std::string_view spotter = Field(f, 6);
  const int sl = static_cast<int>(spotter.size());
  const int fl = static_cast<int>(freq.size());
  const int dl = static_cast<int>(dx.size());

  if (!dxDeLayout) {
    const int fw = fl <= 8 ? 8 : fl;
    const int dw = fl + dl < 18 ? (fw > 8 ? 18 - fw : 10) : dl;
    width = RepairHistoryWidth(width);
    // The 32 columns hold field 3 (11), blanks and brackets (10), a five-character field 4 and a
    // six-character spotter. Width 75 with fw 8 and dw 10 leaves 25 for the comment; a
    // nine-character spotter takes 3 of them.
    int cw = fw + dw <= width - 32 ? (width - 32) - fw - dw : 0;
    if (sl > 6) cw = std::max(cw + 6 - sl, 0);
    std::string line = RightIn(freq, fw) + " ";
    line += ' ' + LeftIn(dx, dw + 1);
    line += ' ' + RightIn(Field(f, 3), 11);
    line += ' ' + std::string(Field(f, 4)) + " ";
    line += ' ' + LeftIn(Field(f, 5), cw);
    line += " <" + std::string(spotter) + ">";
    return line;
  }

  int spotterWidth = 0, freqWidth = 0;
  // "DX de ", the spotter, ":" and a frequency padded to 17 - sl end in column 24. From 48
  // characters on both widths stay 0, so LeftIn and RightIn return nothing and "DX de :" remains.
  if (sl + fl < 17) {
    spotterWidth = sl;
    freqWidth = 17 - sl;
  } else if (sl + fl < 48) {
    spotterWidth = sl;
    freqWidth = fl;
  }
  // With the frequency ending in column 24, a call of up to 11 characters is padded so that the
  // comment starts in column 40.
  const int dxWidth = sl + fl + dl >= 28 ? dl + 1 : (dl <= 11 ? 12 : dl + 1);

  SpotSides sides = gates;
  if (userFlags & kAddOnMask) {
    sides.Dx.Itu = RightIn(Field(f, 10), 2);
    sides.Dx.Cq = RightIn(Field(f, 11), 2);
    sides.Spotter.Itu = RightIn(Field(f, 12), 2);
    std::string spotterCq(Field(f, 13));
    // " 05" becomes " 5"; uncorrected, RightIn would keep its first two characters, " 0".
    if (spotterCq.size() == 3) {
      if (const std::size_t at = spotterCq.find(" 0"); at != std::string::npos) spotterCq.replace(at, 2, " ");
    }
    sides.Spotter.Cq = RightIn(spotterCq, 2);
    sides.Dx.State = Field(f, 14);
    sides.Spotter.State = Field(f, 15);
    sides.Dx.Prefix = Field(f, 16);
    sides.Spotter.Prefix = Field(f, 17);
    sides.Dx.Locator = Field(f, 18);
    sides.Spotter.Locator = Field(f, 19);
  }
  lines.ResetCustomLineCache(sides, Field(f, 4));

  std::string base = "DX de ";
  base += LeftIn(spotter, spotterWidth) + ":" + RightIn(freq, freqWidth);
  base += ' ' + LeftIn(" " + std::string(dx), dxWidth);
  base += "  " + std::string(Field(f, 5));
  return lines.BuildCustomSpot2(base, false, width, userFlags);
}

}  // namespace qz::spots
