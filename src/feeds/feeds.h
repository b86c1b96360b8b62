#pragma once
// Feed intake: the skimmer, RBN and FT8 feed streams and the node's own connection to the
// FT8/PSK-reporter feed.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "feeds/feed_spot.h"
#include "platform/timer.h"

namespace qz {
class Node;
}

namespace qz::feeds {

inline constexpr int kFeedSlots = 11;
inline constexpr int kFeedFields = 23;
// A FeedSlotTable row: the QZ11 fields of the slot's last spot.
using FeedRow = std::array<std::string, kFeedFields>;

// What each lookup slot remembers of its last feed spot, so that a skimmer repeating
// itself costs no lookups. A refusal is remembered as well as an acceptance: the next spot
// of a refused spotter or DX call is refused again without a new look.
struct FeedSlotState {
  std::string SlotFeedNode;   // the feed stream's call
  std::string LastSkSpotter;  // spotter the spotter check last ran on
  bool SkSpotterBad = false;  // that check refused it
  std::string SpotterGrid;    // SlotSpotterGrid
  std::string LastSkDx;       // DX call the DX check last ran on
  int DxVerdict = 0;          // that check: 0 accepted, 1 refused and reported, 2 refused silently
  int DxCountry = -1;         // country index its lookup found; 0 none
  std::string LastBuiltDx;    // DX call of the last built spot
  std::string LastSkDxGrid;   // its locator
  std::string DxPosition;     // SlotDxPosition
};

// The builder's frequency texts: one and two decimals.
struct SpotFreqTexts {
  std::string one, two;
};
// FormatSpotFreq: F gains ".0" when it has no point; the one- and two-decimal texts.
SpotFreqTexts FormatSpotFreq(std::string& freqText);
// The 66-column "DX de" line of a feed spot (time not included): spotter from column 7,
// the colon after it, the frequency ending in column 24 when it fits, the DX call two
// blanks after the frequency, the comment from column 40 or two blanks after the call.
std::string FeedDxDeLine(std::string_view spotter, std::string_view freq, std::string_view dx,
                         std::string_view comment);
// True when text carries a byte that would add a field to a "^" record or a sentence: "^",
// "~" or a control byte.
bool HasRecordBreaker(std::string_view text);

// The RBN contest clean-up's contest of a local weekday (1 Sunday .. 7 Saturday) and hour:
// 0 none, 1 CWT, 2 SST, 3 MST (Monday), 4 MST (Tuesday), 5 AWT.
int ContestOfHour(int weekday, int hour);

class Feeds {
 public:
  explicit Feeds(Node& node);

  void ConnectRBN() {}
  // One line of a skimmer, RBN or RBN FT8 stream (the lookup slot chosen by the
  // dispatcher). A bad line loses only itself.
  void ProcessSkimmerFeedLine(std::string_view line);
  // Sends a held first spot (its QZ11 line) to the users.
  void MakeFirstSpot(std::string_view held);
  // Starts the feed lookup caches afresh, as when the node table changes. They are kept per
  // lookup slot, not per table row, so there is nothing to size.
  void SkimmerDim() { Slots = {}; }
  // Re-checks the spot parked in slot index - 25; the element is a one-shot.
  void RunDelayedSkimmerSpot(int index);
  // One tick of the FT8 feed's (re)connect timer.
  void tmrConnect_Timer(int Index) { (void)Index; }

  // --- the chain, one step each (exposed for the tests and the benchmark)
  // The RBN contest clean-up of one RBN line, in place.
  void ContestCleanUp(std::string& line);
  // Reads a feed line into spot; false refuses it.
  bool DxSplitter(std::string& line, FeedSpot& spot);
  // The spotter and DX checks, the slot's row, the QZ11 line and the "DX de" lines.
  bool MakeSkimmerSpots(FeedSpot& spot);
  // Fields 0..last of the current slot's row joined with the delimiter.
  std::string JoinQZ11(int last, std::string_view delimiter);
  // Field 3 of the slot's row, from the spot's hhmm and the clock's minute of the day.
  void CheckSkimmerSpotTime(const FeedSpot& spot);
  // Hands an accepted spot (or a held one) to the fan-out as a feed spot.
  bool SendFeedSpot(const FeedSpot& spot, std::int64_t key, int entry);

  bool RbnUp = false;  // a reverse-beacon feed stream is connected
  // Where the FT8 feed connects; start-up sets both when the feed reconnects by itself.
  std::string WinsockFt8RemoteHost;
  int WinsockFt8RemotePort = 0;

  // The FT8 feed's (re)connect timer: off until start-up or "Conn" arms it.
  std::array<platform::Timer, 1> tmrConnect;

  std::array<FeedRow, kFeedSlots> FeedSlotTable{};
  std::array<FeedSlotState, kFeedSlots> Slots{};

  // The contest clean-up.
  int ContestId = 0;
  std::string ContestWord;
  std::array<std::string, 8> ContestFileName{};
  int QrpMoveCount = 0;
  int ContestCutCount = 0;
  int LeadingTCutCount = 0;
  // Lines refused for a byte that would break a record ("^", "~", control bytes).
  int BadByteLines = 0;
  int SkimmerSpotCount = 0;  // feed spots the fan-out took

 private:
  void AppendContestLine(std::string_view name, std::string_view line);
  FeedRow& Row();

  Node& node_;
};

}  // namespace qz::feeds
