#pragma once
// The state of the node's own connection to the FT8/PSK-reporter feed: the log-in, the
// unfinished piece of text between arrivals, the clock check's marks, the mode boxes of the
// feed's panel and the flags they set.
#include <array>
#include <cstdint>
#include <string>

namespace qz::feeds {

// The boxes of the panel, by index.
enum Ft8Box : int {
  kBoxAutoConnect = 0,
  kBoxCw = 1,
  kBoxFt8 = 2,
  kBoxRtty = 3,
  kBoxPsk = 4,
  kBoxMsk = 5,
  kBoxFt4 = 8,
  kBoxOwnOnly = 11,
  kBoxUniques = 13,
};
inline constexpr int kFt8Boxes = 14;
// Boxes 0..8 and 11 are stored in "Modes"; the bit of box i is 1 << i.
inline constexpr int kStoredModeBoxes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11};

// Colours of the host and port boxes (0xBBGGRR).
inline constexpr std::uint32_t kFt8Yellow = 0x00FFFF;
inline constexpr std::uint32_t kFt8Green = 0x00FF00;
inline constexpr std::uint32_t kFt8PaleRed = 0xD7DBFF;
inline constexpr std::uint32_t kFt8White = 0xFFFFFF;
inline constexpr std::uint32_t kFt8Red = 0x0000FF;

inline constexpr int kFt8ReconnectMs = 61000;
inline constexpr int kFt8ConnMs = 3000;
inline constexpr int kFt8ReopenMs = 300;
inline constexpr int kFt8LoginWaitMs = 600;
inline constexpr int kFt8IdleMinutesLimit = 2;
inline constexpr const char* kReporterCall = "REP0RTER";

struct Ft8FeedState {
  // --- connection (set and cleared by the socket events, "Conn", "Disc", the watchdog)
  bool Ft8LoginSent = false;
  bool Ft8SpotsSeen = false;
  int Ft8IdleMinutes = 0;
  std::uint32_t BoxColour = kFt8White;  // txtPSK(0) and txtPSK(1)

  // --- the panel's boxes and the flags they set
  std::array<int, kFt8Boxes> ChkPsk{};
  bool Ft8FeedTakeCw = false;
  bool Ft8FeedTakeFt8 = false;
  bool Ft8FeedTakeRtty = false;
  bool Ft8FeedTakePsk = false;
  bool Ft8FeedTakeMsk = false;
  bool Ft8FeedTakeFt4 = false;
  bool Ft8FeedOwnOnly = false;
  bool UniqueStatsOn = false;

  // --- the reader
  std::string Ft8PartialLine;  // the unfinished piece kept for the next arrival
  bool Ft8TimeBad = false;
  bool Ft8TimeLabelShown = false;  // lblPsk is visible
  bool Ft8TimeBadNoted = false;
  long Ft8StaleCount = 0;                 // lines 8 minutes or more old since start
  std::string Ft8LastSpotter;             // the spotter last looked up in TempBadSkSptrList
  std::string Ft8StaleText = "Bad Time";  // txtPSK(2)

  // Counters of what the reader did (shown nowhere; tests and the benchmark read them).
  long LinesHandedOn = 0;
  long BadLines = 0;  // a frequency that is no number, a DX call without its blank
};

}  // namespace qz::feeds
