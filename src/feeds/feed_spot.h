#pragma once
// The feed spot in hand: one line of a skimmer, RBN or RBN FT8 stream as the parser reads
// it, the builder completes it and the verification judges it. Made when the line arrives
// and dropped when the line is done, so no drop path leaves a value for the next line.
#include <cstdint>
#include <string>

#include "core/numbers.h"

namespace qz::feeds {

// SpotFlags bits of feed spots.
inline constexpr std::int32_t kFlagBeacon = 0x2;
inline constexpr std::int32_t kFlagFeed = 0x8;
inline constexpr std::int32_t kFlagCwSkimmer = 0x10;
inline constexpr std::int32_t kFlagFt8 = 0x20;
inline constexpr std::int32_t kFlagFt4 = 0x40;
inline constexpr std::int32_t kFlagRtty = 0x80;
inline constexpr std::int32_t kFlagPsk = 0x100;
inline constexpr std::int32_t kFlagMsk144 = 0x200;

// LookupSlot of each feed kind.
inline constexpr int kRbnSlot = 1;
inline constexpr int kSkimmerSlot = 3;
inline constexpr int kReporterSlot = 8;
inline constexpr int kRbnFt8Slot = 9;
inline constexpr int kHeldSpotSlot = 6;

struct FeedSpot {
  int slot = 0;             // the LookupSlot the line came through
  std::string spotter;      // SlotSpotter: the skimmer's call without "-#"
  std::string dx;           // SlotDx
  std::string dxGrid;       // SlotDxGrid: four characters, four blanks when none
  core::Freq freq;          // SpotFreq
  std::string freqText;     // FreqText: shortest decimal text
  std::int64_t freq100Hz = 0;  // SpotFreq100Hz: kHz x 10, rounded half to even
  std::string comment;      // SpotComment: the template of the mode, filled in
  std::string timeText;     // SpotTimeText "HHnnZ"
  int minuteOfDay = 0;      // SpotMinuteOfDay
  std::int64_t epochMinutes = 0;  // SpotEpochMinutes
  int skMode = 0;           // 0 CW, 1 FT8, 2 RTTY, 3 PSK, 4 FT4
  std::int32_t flags = 0;   // SpotFlags
  int beaconKind = 0;       // 0 none, 1 beacon, 2 NCDXF beacon
  std::string audioOffset;  // AudioOffsetText
  bool reporter = false;    // ReporterFeedSpot

  // Filled by the builder.
  std::string qz11Line;     // with CRLF
  std::string dxDeLine1, dxDeLine2;
  std::string commentUpper;
};

}  // namespace qz::feeds
