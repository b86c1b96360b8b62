#pragma once
// Skimmer spot verification: the checks of a feed spot's spotter and DX call, the rings of
// recent feed spots and the rules that send, hold or drop a spot, the busted-call measure,
// the skimmer modes, the monitor rings and day files, and the skimmer statistics.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/sorted_list.h"
#include "feeds/feed_spot.h"
#include "verify/unique_array.h"

namespace qz {
class Node;
}

namespace qz::verify {

// The skimmer mode's name ("CW", "FT8", "RTTY", "PSK", "FT4"; "Unknown" for any other
// value) and its folder under data/busted/ ("cw", ...).
std::string_view GetMode(int skMode);
std::string_view ModeFolder(int skMode);

// The similarity of two calls in percent (Levenshtein distance over the longer length,
// rounded half to even); 0 for FT8 (skMode 1) and for two empty texts.
int EditDistance(std::string_view first, std::string_view second, int skMode);

// A skimmer's call without the "-#" that feed lines give it.
std::string_view SkimmerBase(std::string_view call);

// One ring of 201 report lines, the oldest overwritten.
class SpotMonitorRing {
 public:
  static constexpr int kSize = 201;
  void Add(std::string line);
  // CRLF, the header, then every slot from the oldest to the newest (empty ones too), each
  // after a CRLF, and a final CRLF.
  std::string Listing(std::string_view header) const;

 private:
  std::array<std::string, kSize> lines_{};
  int write_ = 0;
  int oldest_ = 0;
};

// What the busted report names of the spot in hand.
struct BustedSpot {
  std::string_view dx;
  std::string_view spotter;
  std::string_view freqText;
  std::string_view timeText;  // "HHnnZ"
  int skMode = 0;
  bool reporter = false;
};

class Verify {
 public:
  explicit Verify(Node& node);

  // --- skimmer statistics (skimmer_stats.cpp)
  // The per-minute skimmer job: marks the minute as handled, counts the distinct feed spots
  // of the last 12 minutes per mode and refreshes the time of the moment.
  void Skimmer12Minute();
  // The minute job's skimmer rate: the spots of the last five periods scaled to an hour,
  // and the highest rate since start.
  void SkimmerMaxDisplay();
  std::array<int, 6> SkimmerRateSlots{};  // slot 0 the newest period
  int MaxSkimmerRate = 0;
  // FeedSpotRecord's fixed fields: "PC11", the hop field "H1" and "~".
  void InitPc11Template();
  std::array<std::string, 23> FeedSpotRecord{};

  // --- verification (ok_send_spot.cpp)
  // True: send the spot now. May hold the spot's QZ11 line for a confirmation, and may
  // release an earlier held line into HeldFirstSpots.
  bool OkSendSpot(feeds::FeedSpot& spot);
  UniqueSpotArray Unique;
  std::int64_t FeedSpotKey = 0;
  int FeedSpotEntry = -1;  // CurrentIndex of the spot's row after the verification
  bool SpotVerified = false;
  bool UnverifiedSpotSent = false;
  // Held first spots released by confirmations, oldest first; the link reader sends each
  // after the line in hand. Several released by one arrival all go out, in order.
  std::deque<std::string> HeldFirstSpots;

  // --- checks (skimmer_checks.cpp)
  // The spotter of the spot in the current lookup slot; suppliedLocator is the spotter
  // locator the spot carries (empty for feed lines).
  bool CheckSkimmerSpotter(feeds::FeedSpot& spot, std::string& suppliedLocator);
  // The DX call of the spot in the current lookup slot.
  bool BadCwSkDx(feeds::FeedSpot& spot);
  // Spotters found invalid since start; element 0 is " TempBadSkSptr". Bounded: past
  // kTempBadLimit entries the list starts again, so a stream of made-up spotters cannot
  // grow it without end.
  void TempBadSkSptr(std::string_view call);
  bool IsTempBadSkSptr(std::string_view call);
  static constexpr int kTempBadLimit = 20000;
  core::StringArray TempBadSkSptrList;
  int TempBadSkSptrCount = 0;
  int CwtCount = 0, MstCount = 0, ContestWordCount = 0;

  // --- monitor rings and day files (monitor_rings.cpp)
  void MonitorBustedSpot(std::string_view reason, const BustedSpot& spot);
  // The monitor rings, to the monitor or (false) to the user on CurrentStream.
  void BustedShow(bool toMonitor);
  void BustedNotSkimShow(bool toMonitor);
  void UniquesShow(bool toMonitor);
  void NotVerifiedShow(bool toMonitor);
  SpotMonitorRing BustedRing, BustedNotSkimmerRing, UniqueRing, NotVerifiedRing;
  int BustedCount = 0;
  int UniqueCount = 0;
  std::filesystem::path BustedFolder() const;
  // The 69-column busted line and the length of it that the day files get.
  static std::string BustedLine(std::string_view date, const BustedSpot& spot, std::string_view reason,
                                std::size_t& fileLength);

  int SkimmerTooBusyCount = 0;  // skimmer spots dropped because the node was too busy

  // --- parked spots and their second look (parked_spots.cpp)
  // A new spot of a skimmer on the do-not-verify list waits in one of five slots, each with
  // its own one-shot timer Timer1(25 + k), for another skimmer to confirm it; when the wait
  // runs out the spot is judged once more. A slot is free exactly when its timer is off.
  static constexpr int kParkedSlots = 5;
  static constexpr int kFirstParkTimer = 25;
  struct ParkedSpot {
    std::string ParkedRecord;  // "PC11" and the spot's fields joined by "^"; then its QZ11 line
    std::string ParkedDx;      // emptied when the slot is cancelled
    std::string ParkedFreq;    // units of 100 Hz, decimal digits
  };
  std::array<ParkedSpot, kParkedSlots> ParkedSpotSlots{};
  // Parks a record in the first free slot; with none free, slot 0's spot gives way.
  void ParkSpot(std::string record, std::string_view dx, std::int64_t freq100Hz);
  // Stops the slots still waiting with this DX call less than 4 units away: every one, or with
  // raiseInterval only the first, whose wait then becomes 10 s. The number stopped; first,
  // when given, gets the first slot stopped.
  int CancelParkedSpots(std::string_view dx, std::int64_t freq100Hz, bool raiseInterval, int* first = nullptr);
  // The tick of Timer1(index): the spot of slot index - 25 is judged once more.
  void RunDelayedSkimmerSpot(int index);
  // The record parked for a spot: "PC11", fields 1 to 6 of its slot's row (frequency, DX
  // call, date, time, comment, spotter with "-#"), the origin node, "H1", "~", then the
  // spot's QZ11 line.
  std::string ParkedRecordOf(const feeds::FeedSpot& spot) const;
  // The second look at a parked record (of slot parkedSlot): sent on to the spot intake,
  // reported or dropped.
  void SkimmerProcessor(const std::string& record, int parkedSlot);
  // Raised while a re-judged spot is in the spot intake, which labels its source.
  bool SkimmerProcessorSpot = false;
  int SpotModeCode = 0;  // the mode and band code of the spot in the second look

 private:
  bool TextModeRules(feeds::FeedSpot& spot, int row);
  bool DigitalPath(feeds::FeedSpot& spot, int row);
  void DropWithReason(feeds::FeedSpot& spot, std::string_view reason);
  void Show(const SpotMonitorRing& ring, std::string_view name, std::string_view header, bool toMonitor);
  void MonitorLine(std::string_view line, std::string_view title, bool red);
  // By base call: a trailing "-#" of either side does not count.
  bool OnDoNotVerify(std::string_view call) const;
  struct Reverify;
  bool ReverifyAgainstRing(Reverify& spot);
  void ReverifySend(Reverify& spot);
  void ReverifyBustedReport(const Reverify& spot, std::string_view reason);
  void ReverifyNotVerifiedReport(const Reverify& spot, int slotNumber);
  void UniqueReport();

  Node& node_;
  bool digitalLatch_ = false;
};

}  // namespace qz::verify
