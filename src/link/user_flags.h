#pragma once
// The bits of a user's option word, StreamTable[s].UserFlags, stored as the SETTINGS record
// of the user's data file. Most bits switch a kind of traffic on; the ones marked "refused"
// work the other way round, so that a user who never touched them gets that traffic.
// Bits 0x2 to 0x40 equal the fan-out's ItemKind of the same traffic.
#include <cstdint>

namespace qz::link {

inline constexpr std::uint32_t kFlagCallNormalised = 0x1;  // cleared when a call was rewritten
inline constexpr std::uint32_t kFlagDx = 0x2;
inline constexpr std::uint32_t kFlagBottomOfBand = 0x4;
inline constexpr std::uint32_t kFlagAnnouncements = 0x8;
inline constexpr std::uint32_t kFlagWwv = 0x10;
inline constexpr std::uint32_t kFlagWcy = 0x20;
inline constexpr std::uint32_t kFlagWx = 0x40;
inline constexpr std::uint32_t kFlagTalk = 0x80;
inline constexpr std::uint32_t kFlagBeep = 0x100;
inline constexpr std::uint32_t kFlagDxCq = 0x200;          // extra field: CQ zone
inline constexpr std::uint32_t kFlagDxItu = 0x400;         // extra field: ITU zone
inline constexpr std::uint32_t kFlagTwoDecimals = 0x800;   // frequency resolution 2
inline constexpr std::uint32_t kFlagDxSqth = 0x1000;       // extra field: spotter's state or country
inline constexpr std::uint32_t kFlagDxGrid = 0x2000;       // extra field: DX locator
inline constexpr std::uint32_t kFlagUsState = 0x4000;      // extra field: US state
inline constexpr std::uint32_t kFlagSelfSpots = 0x8000;
inline constexpr std::uint32_t kFlagLoginNotices = 0x10000;
inline constexpr std::uint32_t kFlagEcho = 0x20000;               // no SET word changes it
inline constexpr std::uint32_t kFlagBeaconsRefused = 0x40000;
inline constexpr std::uint32_t kFlagSkimmer = 0x80000;
inline constexpr std::uint32_t kFlagSkimmerDupes = 0x200000;
inline constexpr std::uint32_t kFlagFt8 = 0x400000;
inline constexpr std::uint32_t kFlagCwRefused = 0x800000;
inline constexpr std::uint32_t kFlagRttyRefused = 0x1000000;
inline constexpr std::uint32_t kFlagPsk = 0x2000000;
inline constexpr std::uint32_t kFlagFt4 = 0x4000000;
inline constexpr std::uint32_t kFlagMsk144 = 0x8000000;
inline constexpr std::uint32_t kFlagOwnSkimmerRefused = 0x10000000;
inline constexpr std::uint32_t kFlagPskReporterRefused = 0x20000000;

// The extra fields of a spot line: at most one of them is set.
inline constexpr std::uint32_t kAddOnMask =
    kFlagDxCq | kFlagDxItu | kFlagDxSqth | kFlagDxGrid | kFlagUsState;

// What a new user starts with: DX, bottom-of-band, announcements, WWV, WCY, WX and talk.
inline constexpr std::uint32_t kNewUserFlags = 254;

// Every bit a SET word may leave set. A clearing word keeps only these, so it also clears
// bits 30 and 31, which nothing sets.
inline constexpr std::uint32_t kFullOptionMask = 0x3FFFFFFF;

}  // namespace qz::link
