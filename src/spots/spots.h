#pragma once
// The DX spot pipeline: the spot in hand and the texts built from it, the dupe test, the
// rate limits and the daily spot file, and the lines each user is sent.
//
// The intake works on one spot at a time and leaves its values here (the item in hand);
// each is overwritten by the next spot.
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/numbers.h"
#include "core/text.h"
#include "platform/timer.h"
#include "spots/custom_line.h"
#include "spots/fan_out.h"
#include "spots/spot_lines.h"

namespace qz {
class Node;
}
namespace qz::link {
struct Stream;
}

namespace qz::spots {

// The columns of one stream that the per-user lines read. width may be corrected by the
// line builders; the caller stores it back in the stream table.
struct SpotUser {
  int Stream = 0;
  std::string Callsign;
  int SpotFormat = 0;  // 0: plain "DX de" lines; otherwise the QZ11 line
  std::uint32_t UserFlags = 0;
  int Width = kDefaultWidth;
};

// Two spots this close in frequency (0.11 kHz) can be one spot.
inline constexpr std::int64_t kDupeToleranceUnits = 1100;
// The dupe window: the intake's time allowance of 4 minutes plus 10.
inline constexpr std::int64_t kDupeWindowMinutes = 14;

// The day's spot file, held open between spots so that a spot costs one write rather
// than an open and a close. Each line goes to the file in one write as it comes, so
// readers of the file (the history re-read) always see every line written. The file is
// opened again when the spot's date moves on, when the name no longer leads to the file
// held (housekeeping deleted or renamed it) and after a failed write.
class DxLogFileHandle {
 public:
  DxLogFileHandle() = default;
  DxLogFileHandle(const DxLogFileHandle&) = delete;
  DxLogFileHandle& operator=(const DxLogFileHandle&) = delete;
  ~DxLogFileHandle() { Close(); }

  // Appends line + CRLF to file, which date names. Creates a missing folder first. On
  // failure, the step that failed: 2 opening, 10 writing.
  core::AppendOutcome Append(std::string_view date, const std::filesystem::path& file, std::string_view line);
  // The date whose file is open; empty when none is.
  const std::string& OpenDate() const { return date_; }
  // The path of the file last opened.
  const std::filesystem::path& File() const { return file_; }
  void Close();

 private:
  bool StillTheSameFile() const;

  int fd_ = -1;
  std::string date_;
  std::filesystem::path file_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::string buffer_;
};

class Spots {
 public:
  explicit Spots(Node& node);

  // --- the spot intake (intake.cpp)
  // Takes in the spot whose fields stand in the node's RxSplit, from the current stream.
  // Either drops it (restoring the current stream) or stores it and fans it out.
  void ProcessPC11(std::string_view line, bool isPc61, bool fromLocalUser);
  // True when the comment looks like relayed skimmer traffic; the sentence is then
  // written to the day's backbone log.
  bool LogBadBackboneData(std::string_view comment, std::string_view sentence);

  // --- the DX command (dx_command.cpp): DX and DXTEST of the user on the current stream
  void UserDX(std::string_view line);

  // --- the fan-out (fan_out.cpp, fan_out_stats.cpp)
  // Sends the item of link.ItemKind to the node links and the users. origin is the
  // origin node's call: a link of that call never gets the item back.
  bool OutputSpotToAll(std::string_view origin);
  // Sends the link on the current stream what was held for it while it was being taken
  // back after a restart; called where it settles (its first ping answer, or its PC19
  // naming itself).
  void SendHeldNodeItems();
  // Sends the sentence on the node link of the stream, or holds it while the link waits to
  // settle. False: the link's store of held items is full and the sentence is dropped. The
  // current stream is the same afterwards.
  bool SendOrHoldForLink(int stream, std::string_view sentence);
  // The connection of the stream has closed: what was held for its link goes with it.
  void DropHeldNodeItems(int stream);
  // How many items wait for the link on the stream.
  std::size_t HeldNodeItemCount(int stream) const;
  void UpdateSpotTimingStats();

  // --- the item in hand. Its marks (SpotFlags, PosterOnly, NodesOnlySpot, ReSendHops,
  // VerifiedFt8Spot, Pc61AddrLine) end with the spot: SpotInHand clears them.
  std::int32_t SpotFlags = 0;
  std::string SpotFreqText;
  std::string SpotComment;
  std::string SpotCommentUpper;
  std::string SpotterBase;
  int SpotMinuteOfDay = 0;
  std::int64_t SpotMinutes = 0;
  std::int64_t SpotUnixSeconds = 0;
  int SentenceLastIndex = 0;
  core::StringArray SpotPc11Fields;  // the spot as PC11 fields 0..9
  core::StringArray SpotPc61Fields;  // a PC61's fields; empty for a PC11
  std::string SourceCall;            // the callsign of the stream the spot came from
  bool PosterOnly = false;
  bool NodesOnlySpot = false;
  int ReSendHops = 0;
  int SkimmerSpotKind = 0;
  std::string SpotTimeText;  // "HHnnZ"
  bool FeedSpotFlag = false;  // a feed spot handed on by the feed intake
  bool VerifiedFt8Spot = false;
  int FeedMode = 0;  // 0 CW, 1 FT8, 2 RTTY, 3 PSK
  int FeedModeShown = -1;
  std::string LastSpotTime;

  // --- intake state that outlives one spot
  static constexpr int kSpotTimeLimitAhead = 4;
  static constexpr int kSpotTimeLimitBehind = -4;
  double LastIntakeFreq = 0;
  // The DX call of the last spot refused once its address or calls were looked at (empty
  // after a spot whose DX call resolved): the PC11 copy of a PC61 refused for its address
  // goes the same way. It is no verdict on the call itself: the lookup's memory of calls
  // that did not resolve (the slot's LastCall and NotResolved) is the lookup's own, and a
  // spot refused for its spotter or its address leaves a good DX call good.
  std::string RefusedDx;
  std::array<std::string, 11> SlotSpotterCache{};
  std::array<bool, 11> SlotSpotterRefused{};
  int FutureSpotCount = 0;  // the "Fast" label
  int PastSpotCount = 0;    // the "Slow" label
  int NotIssuedCount = 0;
  float SpotAgeSum = 0;
  int SpotAgeCount = 0;
  float SpotAgeAverage = 0;
  std::string BackboneComment;
  int SecondDecimalSpots = 0;  // spots whose frequency has a significant second decimal
  int SpotsAccepted = 0;       // spots handed to the fan-out since start

  // --- the lines of the other items the fan-out carries (left by their producers)
  std::string AnnNodeLine, AnnUserLine;
  // An announcement that came as PC12, as the PC93 the links that read PC93 get; empty when
  // it has none (the PC12 names a node or user, or came as PC93 or from a user here).
  std::string AnnPc93Line;
  std::string WwvNodeLine, WwvUserLine;
  std::string WcyNodeLine, WcyUserLine;
  bool Pc12FromNode = false;

  // --- fan-out state (fan_out.cpp)
  bool FanOutActive = false;
  bool OriginIsKVe = false;
  bool DxIsKVe = false;
  int SkMode = 0;               // mode of a feed spot: 0 CW, 1 FT8, 2 RTTY, 3 PSK, 4 FT4
  std::int64_t FeedSpotKey = 0;
  int FeedSpotEntry = -1;       // the spot's entry in its mode's unique list; -1, -2: none
  bool ReporterOwnOnly = false;
  bool UniquesTicked = false;   // the feed setting "Uniques"
  int OriginEchoCount = 0;      // shown in txtOrigin
  std::string txtOrigin;
  // The counters and tallies the main window shows about the distribution.
  FanOutStats stats;
  UserSkimmerDupes UserSkimmerDupeRing;

  // --- the record and its texts
  SpotRecord QZ11Record{};
  std::string FreqText1, FreqText2;  // the frequency with one and with two decimals
  std::string SpotFileLine;
  std::string QZ11Line;
  std::string DxDeLine1, DxDeLine2;
  std::string Pc11Line, Pc61Line, Pc61AddrLine;

  // FreqText1 and FreqText2 from SpotPc11Fields field 1 (which gets ".0" when it has no
  // point).
  void MakeFrequencyTexts();
  // SpotFileLine (with SpotFlags in field 21; a beacon sets bit 2 again), QZ11Line,
  // DxDeLine1 and DxDeLine2, from QZ11Record and SpotPc11Fields.
  void BuildRecordTexts();
  // Pc11Line, Pc61Line and Pc61AddrLine; none while the spot is on its last hop.
  void BuildNodeLines(bool isPc61);

  // SpotMinutes and SpotUnixSeconds of the spot's date field and minute of the day. The
  // date is remembered exactly as it came, so only the very same text reuses the day.
  void SpotTimeToMinutes(std::string_view date, int minuteOfDay);

  // --- the per-user line
  // Starts a spot for the per-user lines: its lookup sides as the current lookup slot
  // holds them, and SpotTimeText.
  void ResetCustomLineCache();
  // The user's "DX de" line from DxDeLine1 or DxDeLine2; empty on a fault, which is
  // reported under "BuildCustomSpot2". Valid until the next ResetCustomLineCache.
  const std::string& BuildCustomSpot2(std::string_view baseLine, bool lineEnd, SpotUser& user);
  // The position text of the own-spot QZ11 line, from the current lookup slot.
  std::string SpotPositionText();
  CustomLineBuilder customLines;

  // --- the dupe test (fields: the sentence in hand, RxSplit; its hop field is the second
  // to last and is lowered once more for a new spot)
  // True when the spot repeats one accepted in the dupe window. A new spot (unless
  // PosterOnly) claims the store's next slot and fills its comparison fields.
  bool DupeFound(core::StringArray& fields);
  bool IsDxDupe(int index, const core::StringArray& fields);
  int MaxSpotRate = 0;  // highest spots-per-hour figure since start

  // --- rate limits and the daily spot file
  // True when the record line passed the limits and the repeat test: the spot goes out.
  // It is appended to the day's spot file, or would have been had the file taken it.
  bool AppendToDxLog(std::string_view recordLine, core::StringArray& fields);
  // data/dx/dx-<date>.txt under the home folder.
  std::filesystem::path DxLogFile(std::string_view date) const;
  int SpotsThisMinute = 0;
  int SameDxCount = 0;
  int SameSpotterCount = 0;
  std::string BlockedSpotter;
  std::int64_t BlockedMinute = 0;  // EpochMinutes when BlockedSpotter went over its limit
  std::string LastLogMinute;
  std::string LastLogDx;
  std::string LastLogSpotter;
  core::Freq LastLogFreq;
  std::string LastLogComment;
  std::string LastLogLine;
  // Closes the day's spot file; the next spot opens it again.
  void CloseDxLog() { dxLog_.Close(); }
  // A Max Spots peak (Settings' Highest...) rose, or the sysop cleared them: cluster.cfg
  // is written one interval after the first change not yet saved, so a burst of rises
  // costs one write and a restart keeps the peaks; the end of the node writes at once.
  void PeaksChanged();
  void SavePeaksNow();
  static constexpr int kPeakSaveDelayMs = 60000;

  // --- the stored spot line of the history commands
  bool HistoryDxDeLayout = false;   // "DX de" layout rather than SH/DX columns
  bool HistoryTwoDecimals = false;  // the requesting user has 0x800
  // The stored spot at the store index as the user sees it, without line end: the record
  // itself for the companion client. user.Width is corrected as the layout requires; a
  // correction of the SH/DX layout is also told to the front end and stored.
  std::string OldSpot(int index, SpotUser& user);

 private:
  // The owner of the spot in hand's own state, made when a spot arrives (the DX command,
  // the intake) and dropped when it leaves: whatever road the spot leaves by, a drop, an
  // echo to its poster, the fan-out or a fault, the flags it set go with it, so the next
  // spot starts clean. Nested owners are harmless: the inner one clears, the outer finds
  // nothing left.
  class SpotInHand {
   public:
    explicit SpotInHand(Spots& spots);
    SpotInHand(const SpotInHand&) = delete;
    SpotInHand& operator=(const SpotInHand&) = delete;
    ~SpotInHand();

   private:
    Spots& spots_;
    int entryStream_;
  };

  // Dimensions the spot store from the settings when start-up has not done it yet.
  void EnsureSpotStore();
  // The intake's two halves; false: the spot was dropped.
  enum class Intake { Drop, Accept, NodesOnly };
  Intake IntakeChecks(std::string_view line, bool isPc61, bool fromLocalUser, int& step);
  bool CompleteIntake(std::string_view line, bool isPc61, bool fromLocalUser, int& step);
  bool TimeCheck();
  bool LearnLocator(const std::string& call, bool dxSide);
  // The fan-out's pieces.
  void SendOwnSpot(link::Stream& row, int originStream);
  void ShowSentLine(std::string_view line, int stream, std::uint32_t colour);
  void SpotStatistics(bool feed);
  void ClearSpotDataDisplay();
  // A reply and the prompt of the DX command, on the road every command reply takes.
  void UserReply(std::string_view text);
  void UserPromptNow();
  std::int64_t spotAgeMinutes_ = 0;  // the time check's difference of the spot in hand
  bool spotterFound_ = false;  // the spotter's lookup of the spot in hand
  std::string spotterAddress_;  // the spot's address as this node heard it; empty from links
  // The current spot's values the comparison reads, taken from the sentence once per spot.
  struct DupeProbe {
    core::Freq freq;
    std::string_view dx, spotter, comment;
  };
  static DupeProbe ProbeOf(const core::StringArray& fields);
  bool IsDxDupe(int index, const DupeProbe& probe);
  bool IsDxDupeBody(int index, const DupeProbe& probe, bool& matched);
  // Phase 2 of DupeFound: true when a spot from the head back to (not including) stop
  // repeats the probe.
  bool ScanWindow(const DupeProbe& probe, int stop);
  std::string DupeFault(int index, const DupeProbe& probe, const std::exception& e) const;

 public:
  // A link taken back from the front end after a restart is established for its peer but
  // takes nothing here until it settles: whatever is due to it meanwhile is held for it, and
  // the choice of line made once it has settled, as the link then is. An item of the spot
  // fan-out keeps all the lines a link might take; a sentence of the PC9x fan-out goes if
  // the link then takes such sentences; a sentence for the link alone (talk routed through
  // it) goes as it is.
  struct HeldNodeItem {
    enum class Road { FanOut, Pc9x, Link };
    int kind = 0;
    std::string node, pc61, addr, annPc93;  // a sentence of the other roads is node
    bool pc12FromNode = false;
    bool hopsSpent = false;
    Road road = Road::FanOut;
  };
  // Holds the item for the link on the stream, which waits to settle. False: the link's
  // store is full and the item is dropped.
  bool HoldForLink(int stream, const std::shared_ptr<const HeldNodeItem>& item);
  // Holds the sentence; item is the one made of it for an earlier link, or empty, and is
  // made here then, so that a sentence held for many links is kept once.
  bool HoldForLink(int stream, std::string_view sentence, HeldNodeItem::Road road,
                   std::shared_ptr<const HeldNodeItem>& item);

 private:
  struct HeldForLink {
    int connId = 0;
    std::string call;
    std::vector<std::shared_ptr<const HeldNodeItem>> items;
    std::size_t bytes = 0;         // counted once for each line the node took in
    std::uint64_t countedLine = 0;  // the line whose item was counted last
    bool overflowLogged = false;
  };
  // What the front end keeps of one connection while the node is away: a link waits for no
  // less than that for every connection there is, as all of it is handed over before any
  // taken-back link can settle.
  static constexpr std::size_t kHeldBytesPerConnection = 256 * 1024;
  std::string_view HeldLineFor(const HeldNodeItem& item, const link::Stream& row) const;
  std::map<int, HeldForLink> heldForLinks_;

  Node& node_;
  platform::Timer peakSave_;
  DxLogFileHandle dxLog_;
  core::RepeatedWrite dxLogWrite_;  // the day's spot file, named once a spell it takes no line
  std::string cachedDate_;
  int cachedMinute_ = -1;
  std::int64_t cachedDayMinutes_ = 0;
  std::string emptyLine_;
};

}  // namespace qz::spots
