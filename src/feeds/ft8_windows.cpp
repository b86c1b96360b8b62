// The FT8, FT4 and MSK144 window searches and the rewrite of a reporter line into the
// layout the feed line parser reads.
#include "feeds/ft8_windows.h"

#include "feeds/columns.h"

namespace qz::feeds {

namespace {

// Hz to the four-decimal kHz type: one Hz is ten units.
core::Freq HzToKhz(std::int64_t hz) { return core::Freq::FromUnits(hz * 10); }

// Does not test that hz lies in row r, so callers check first. A dial of 14074000 with hz 14075500
// gives the text "14074" and the offset "1500".
ReporterWindow TakeFt8Row(std::int64_t hz, int r) {
  const Ft8DialRow& row = Ft8DialTable[static_cast<std::size_t>(r)];
  ReporterWindow w;
  w.found = true;
  w.row = r;
  w.audioOffset = std::to_string(hz - row.dial);
  w.digital1 = true;
  w.digital2 = row.flag == 1;
  w.segment1 = row.word1;
  w.segment2 = row.word2;
  w.band = row.band;
  w.freqKhz = core::Freq::FromKHz(row.dial / 1000);
  w.freqText = std::to_string(row.dial / 1000);
  return w;
}

// Both ends are excluded, so a signal exactly on the dial is no match.
bool InFt8Row(std::int64_t hz, int r) {
  const Ft8DialRow& row = Ft8DialTable[static_cast<std::size_t>(r)];
  return hz > row.dial && hz < row.dial + kReporterWindowHz;
}

ReporterWindow WindowAt(std::int64_t hz, std::int64_t start, int row) {
  ReporterWindow w;
  w.found = true;
  w.row = row;
  w.freqKhz = HzToKhz(start);
  w.freqText = w.freqKhz.ToText();
  w.audioOffset = std::to_string(hz - start);
  return w;
}

}  // namespace

// lastRow carries the last hit between the lines of one arrival; any index outside the table means
// none yet, and a miss leaves it unchanged.
ReporterWindow Ft8DialWindow(std::int64_t hz, int& lastRow) {
  if (lastRow >= 0 && lastRow < static_cast<int>(Ft8DialTable.size()) && InFt8Row(hz, lastRow)) {
    return TakeFt8Row(hz, lastRow);
  }
  // Rising frequency: the first window whose top lies above hz is the only candidate.
  for (int r = static_cast<int>(Ft8DialTable.size()) - 1; r >= 0; --r) {
    const Ft8DialRow& row = Ft8DialTable[static_cast<std::size_t>(r)];
    if (row.dial + kReporterWindowHz <= hz) continue;
    if (hz > row.dial) {
      lastRow = r;
      return TakeFt8Row(hz, r);
    }
    // hz lies at or below this dial, in a gap between windows.
    break;
  }
  return {};
}

// The first dial in list order at or below hz and under ten windows away wins, so the order of
// Ft4DialList matters.
ReporterWindow Ft4DialWindow(std::int64_t hz) {
  if (hz > kFt4Ceiling) return {};
  for (int r = 0; r < static_cast<int>(Ft4DialList.size()); ++r) {
    const std::int64_t dial = Ft4DialList[static_cast<std::size_t>(r)];
    if (hz < dial) continue;
    for (int j = 0; j <= 10; ++j) {
      // j = 0 cannot match here; hz two and a half windows above the dial stops at j = 3 and
      // starts at dial plus two.
      if (hz < dial + j * kReporterWindowHz) return WindowAt(hz, dial + (j - 1) * kReporterWindowHz, r);
    }
  }
  return {};
}

// Unlike the FT8 rows, the start itself belongs to the window, giving offset 0.
ReporterWindow Msk144Window(std::int64_t hz) {
  for (int r = 0; r < static_cast<int>(Msk144Windows.size()); ++r) {
    const std::int64_t start = Msk144Windows[static_cast<std::size_t>(r)];
    if (hz >= start && hz < start + kReporterWindowHz) return WindowAt(hz, start, r);
  }
  return {};
}

// On false, line and dx are untouched. A blank at column 38 makes dx columns 33 to 37.
bool RewriteReporterLine(std::string& line, std::string_view freqText, bool ft4Form, int ft4Row, std::string& dx) {
  const int blank = Col(line, 35, " ");
  if (blank == 0 || line.size() < 32) return false;
  dx.assign(Mid(line, 33, blank - 33));
  Put(line, 20, std::string(11, ' '));
  const std::string_view text = freqText.substr(0, 12);
  const int n = static_cast<int>(text.size());
  if (ft4Form && ft4Row != kFt4HalfKhzDial) {
    if (n <= 10) Put(line, 30 - n, text);
    Put(line, 30, ".0");
  } else {
    // Right-aligned to end at column 31: "14074" fills 27 to 31.
    Put(line, 32 - n, text);
  }
  return true;
}

}  // namespace qz::feeds
