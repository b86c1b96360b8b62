#pragma once
// Feed intake: the skimmer, RBN and FT8 feed streams and the node's own connection to the
// FT8/PSK-reporter feed.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_log.h"
#include "feeds/feed_spot.h"
#include "feeds/ft8_feed.h"
#include "platform/tcp_client.h"
#include "platform/timer.h"

namespace qz {
class Node;
namespace ui {
class Form;
}
}

namespace qz::feeds {

inline constexpr int kFeedSlots = 11;
inline constexpr int kFeedFields = 23;
// A FeedSlotTable row: the QZ11 fields of the slot's last spot.
using FeedRow = std::array<std::string, kFeedFields>;

// What each lookup slot remembers of its last feed spot, so that a skimmer repeating
// itself costs no lookups. A refusal is remembered as well as an acceptance: the next spot
// of a refused spotter, or of a DX call found bad, is refused again without a new look.
struct FeedSlotState {
  std::string SlotFeedNode;   // the feed stream's call
  std::string LastSkSpotter;  // spotter the spotter check last ran on
  bool SkSpotterBad = false;  // that check refused it
  std::string SpotterGrid;    // SlotSpotterGrid
  std::string LastSkDx;       // DX call the DX check last ran on
  bool DxRefused = false;     // that check found the call bad: its next spots are refused too
  int DxCountry = -1;         // country index its lookup found; 0 none
  std::string LastBuiltDx;    // DX call of the last built spot
  std::string LastSkDxGrid;   // its locator
  std::string DxPosition;     // SlotDxPosition
};

// The 66-column "DX de" line of a feed spot (time not included): spotter from column 7,
// the colon after it, the frequency ending in column 24 when it fits, the DX call two
// blanks after the frequency, the comment from column 40 or two blanks after the call.
std::string FeedDxDeLine(std::string_view spotter, std::string_view freq, std::string_view dx,
                         std::string_view comment);
// True when text carries a byte that would add a field to a "^" record or a sentence: "^",
// "~" or a control byte.
bool HasRecordBreaker(std::string_view text);
// How many minutes the minute of the day `then` lies before `now`, the shorter way round
// the clock (-720 to 719): feed lines carry only HHMM, and midnight falls between two
// minutes a minute apart.
int MinutesBetween(int now, int then);

// The RBN contest clean-up's contest of a local weekday (1 Sunday .. 7 Saturday) and hour:
// 0 none, 1 CWT, 2 SST, 3 MST (Monday), 4 MST (Tuesday), 5 AWT.
int ContestOfHour(int weekday, int hour);

struct Ft8Arrival;

// The events of the FT8 feed's panel; wired before the feeds exist, run after.
void WireFt8Panel(Node& node, ui::Form& form);

class Feeds {
 public:
  explicit Feeds(Node& node);

  // Asks the front end for the next active RBN connection while no RBN stream is up.
  void ConnectRBN();
  // Once a minute: counts the silent minutes of the remembered feed stream and prods it.
  void RbnKeepAlive();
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

  // --- the FT8/PSK-reporter feed connection (ft8_connection.cpp)
  // One tick of the FT8 feed's (re)connect timer.
  void tmrConnect_Timer(int Index);
  // "Conn" (0) and "Disc" (1).
  void Cmdpsk_Click(int Index);
  // Any mode box: the flags follow the boxes; the stored boxes become "Modes".
  void ChkPsk_Click(int Index);
  void WinsockFt8_Connect();
  // The peer closed; also run by the silence watchdog to reset the feed.
  void WinsockFt8_Close();
  void WinsockFt8_Error();
  // Start-up: the boxes from "Modes"; then, with auto-connect ticked, the first attempt
  // is armed for one reconnect period later.
  void Ft8LoadBoxes();
  void Ft8AutoConnect();
  // Once a minute while auto-connect is ticked: a feed silent for three checks reconnects.
  void Ft8SilenceWatchdog();
  // The developer-mode panel of the feed on the main window.
  void DesignFt8Panel(ui::Form& form);
  void PaintFt8Panel();

  // --- the FT8/PSK-reporter feed reader (ft8_reader.cpp)
  void WinsockFt8_DataArrival(const std::string& bytes);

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
  platform::TcpClient WinsockFt8;
  // The log-in's wait between the server's first text and the callsign: a one-shot.
  platform::Timer Ft8LoginTimer;
  Ft8FeedState Ft8;
  // What the feed's lines make the node log counts against this, as a node link's lines
  // count against the link's: a feed of nothing but refused spots grows the log by a
  // bounded amount. The minute job writes the count of what a minute left out.
  core::LineBudget Ft8LogBudget{.source = "the FT8 feed"};

  // RBN links: the remembered feed stream (element 0 only is used) and the connection
  // asked for last.
  std::array<int, 6> RbnSlot{};
  int LastRbnConnection = 0;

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
  // The FT8 reader.
  void Ft8FeedLogin(const std::string& bytes);
  void Ft8LoginWaitDone();
  bool Ft8ClockCheck(std::string_view timeText);
  void Ft8Piece(std::string& line, bool last, Ft8Arrival& arrival);
  void Ft8HandOver(std::string& line, FeedSpot& spot);
  void Ft8EndOfBatch(const std::vector<std::string>& pieces, const Ft8Arrival& arrival);
  // Held spots the reader's line released go out at once, on the console stream.
  void SendReleasedHeldSpots();
  void SetFt8BoxColour(std::uint32_t colour);

  Node& node_;
};

}  // namespace qz::feeds
