#pragma once
// The frequency windows of the FT8/PSK-reporter feed: the feed reports each signal at its
// exact frequency in Hz; the node reports FT8, FT4 and MSK144 spots at the dial (or window
// start) they fall into, in kHz, and keeps the audio offset apart.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/numbers.h"

namespace qz::feeds {

// One FT8 dial: the window is (dial, dial + 4000) Hz, both ends open.
struct Ft8DialRow {
  std::int64_t dial;     // Hz
  int flag;              // the digital-window flag of the row
  std::uint32_t word1;   // band-mode segment bit in the first word
  std::uint32_t word2;   // ... in the second word
  int band;              // BandIndex
};

inline constexpr std::int64_t kReporterWindowHz = 4000;

// In descending order of frequency; the search relies on it.
inline constexpr std::array<Ft8DialRow, 24> Ft8DialTable{{
    {1296604000, 0, 0, 0x2000, 15},
    {432174000, 0, 0x2000, 0, 14},
    {430510000, 0, 0x2000, 0, 14},
    {222174000, 0, 0, 0x800, 13},
    {146500000, 0, 0x4000000, 0, 12},
    {144460000, 0, 0x4000000, 0, 12},
    {144174000, 0, 0x4000000, 0, 12},
    {70154000, 0, 0, 0x8000, 16},
    {50323000, 1, 0x2000000, 0, 11},
    {50313000, 1, 0x2000000, 0, 11},
    {28074000, 0, 0x1000000, 0, 10},
    {24915000, 0, 0x800000, 0, 9},
    {21074000, 0, 0x400000, 0, 8},
    {18100000, 0, 0x200000, 0, 7},
    {14074000, 0, 0x100000, 0, 6},
    {10136000, 0, 0x80000, 0, 5},
    {7074000, 0, 0x40000, 0, 4},
    {7040000, 1, 0x40000, 0, 4},
    {5357000, 1, 0, 0x2, 3},
    {3573000, 0, 0x2, 0, 2},
    {3530000, 1, 0x2, 0, 2},
    {3520000, 1, 0x2, 0, 2},
    {1908000, 0, 0x40000000, 0, 1},
    {1840000, 0, 0x1, 0, 1},
}};

// FT4 dials, descending; each is followed by ten 4000 Hz windows.
inline constexpr std::array<std::int64_t, 6> Ft4DialList{28080000, 21080000, 14080000, 7047500, 5357000, 3575000};
inline constexpr std::int64_t kFt4Ceiling = 28200000;
// The dial whose FT4 text carries its own decimal and is written like the other modes'.
inline constexpr int kFt4HalfKhzDial = 3;

// MSK144 windows [start, start + 4000) Hz; each reports its start.
inline constexpr std::array<std::int64_t, 5> Msk144Windows{50260000, 50280000, 50360000, 70174000, 144360000};

// What a window search found for one reporter line.
struct ReporterWindow {
  bool found = false;          // WindowFound
  core::Freq freqKhz;          // SlotFreqKhz: the reported frequency
  std::string freqText;        // ReporterFreqText
  std::string audioOffset;     // AudioOffsetText: Hz above the reported frequency
  int row = -1;                // the FT8 row (0-based) or the FT4 dial index
  // FT8 only: the classification for the user filters.
  bool digital1 = false, digital2 = false;
  std::uint32_t segment1 = 0, segment2 = 0;
  int band = 0;
};

// lastRow: the row found by the previous FT8 line of the same arrival (-1 none); tried
// first, and updated.
ReporterWindow Ft8DialWindow(std::int64_t hz, int& lastRow);
ReporterWindow Ft4DialWindow(std::int64_t hz);
ReporterWindow Msk144Window(std::int64_t hz);

// Writes the reported frequency into columns 20-31 of a 75-character reporter line (the
// FT4 form ends the text in column 29 and adds ".0", except on the half-kHz dial) and
// returns the DX call: column 33 up to the first blank at or after column 35. False when
// the call has no blank after it; the line is then left as it came.
bool RewriteReporterLine(std::string& line, std::string_view freqText, bool ft4Form, int ft4Row, std::string& dx);

}  // namespace qz::feeds
