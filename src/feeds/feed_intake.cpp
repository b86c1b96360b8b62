// The feed line intake: the RBN contest clean-up, then parser, builder and verification,
// and the hand-over of an accepted spot (or a held one released by it) to the fan-out.
#include <chrono>
#include <cmath>

#include "app/node.h"
#include "feeds/columns.h"
#include "feeds/feeds.h"

namespace qz::feeds {

namespace {

// The contest of each weekday's hours; any other weekday or hour has none.
struct ContestHour {
  int weekday;  // 1 Sunday .. 7 Saturday
  int hour;
  int contest;
};
constexpr ContestHour kContestHours[] = {
    {2, 0, 2},  {2, 13, 3}, {2, 19, 3},  // Monday: SST, MST
    {3, 3, 4},                           // Tuesday: MST
    {4, 12, 5}, {4, 13, 1}, {4, 19, 1},  // Wednesday: AWT, CWT
    {5, 3, 1},  {5, 7, 1},               // Thursday: CWT
    {6, 0, 2},  {6, 20, 2},              // Friday: SST
};
constexpr std::string_view kContestWords[] = {"", "CWT", "SST", "MST", "MST", "AWT"};

// Band segments (kHz, bounds excluded) where contest exchanges are cleaned.
struct Segment {
  double low, high;
};
constexpr Segment kContestSegments[] = {{1799, 2000},   {3499, 3600},   {6999, 7150},
                                        {13999, 14101}, {20999, 21151}, {27999, 28151}};

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

int ContestOfHour(int weekday, int hour) {
  for (const ContestHour& h : kContestHours) {
    if (h.weekday == weekday && h.hour == hour) return h.contest;
  }
  return 0;
}

Feeds::Feeds(Node& node)
    : tmrConnect(platform::MakeTimers<1>(node.loop)), WinsockFt8(node.loop), Ft8LoginTimer(node.loop), node_(node) {
  tmrConnect[0].OnTick([this] { tmrConnect_Timer(0); });
  Ft8LoginTimer.OnTick([this] { Ft8LoginWaitDone(); });
  WinsockFt8.OnConnect = [this] { WinsockFt8_Connect(); };
  WinsockFt8.OnClose = [this] { WinsockFt8_Close(); };
  WinsockFt8.OnError = [this](int, const std::string&) { WinsockFt8_Error(); };
  WinsockFt8.OnDataArrival = [this](const std::string& bytes) { WinsockFt8_DataArrival(bytes); };
}

void Feeds::RunDelayedSkimmerSpot(int index) { node_.verify.RunDelayedSkimmerSpot(index); }

FeedRow& Feeds::Row() {
  const int s = node_.geo.lookup.LookupSlot;
  return FeedSlotTable.at(static_cast<std::size_t>(s));
}

void Feeds::AppendContestLine(std::string_view name, std::string_view line) {
  const std::filesystem::path file =
      node_.home / "data" / "busted" / "cw" / (std::string(name) + "-" + node_.core.dates.EnglishDate(0) + ".txt");
  node_.core.files.AppendToHd(file, line);
}

void Feeds::ContestCleanUp(std::string& line) {
  const int cw = Col(line, 28, " CW ");
  if (cw < 41 || cw > 59) return;
  const std::string received = line;

  // The local clock, not UTC: the contests keep local hours.
  const platform::WallTime now = node_.clock.Now();
  const auto local = now + std::chrono::seconds(node_.clock.UtcOffsetSeconds(now));
  const auto days = std::chrono::floor<std::chrono::days>(local);
  const int weekday = static_cast<int>(std::chrono::weekday(days).c_encoding()) + 1;
  const int hour = static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(local - days).count());

  const int g = Col(line, 22, "  ");
  if (g == 0) return;
  const int w = Col(line, g + 4, " ") - g - 2;

  // "/QRP" out of the DX call, to the end of the comment area
  if (w >= 7) {
    if (const int r = Col(line, 28, "/QRP "); r != 0) {
      Put(line, r, "    ");
      Put(line, 66, "/QRP");
      AppendContestLine("QRP", received);
      node_.ui.SpotDataText[90] = std::to_string(++QrpMoveCount);
    }
  }

  const int contest = ContestOfHour(weekday, hour);
  if (contest != ContestId) {
    ContestId = contest;
    if (contest != 0) {
      ContestWord = kContestWords[contest];
      ContestFileName[static_cast<std::size_t>(contest)] =
          (node_.home / "data" / "busted" / "cw" / (ContestWord + "-" + node_.core.dates.EnglishDate(0) + ".txt"))
              .string();
    }
  }

  auto cut = [&](int k, std::string_view file, bool wholePath) {
    if (k == 0 || !IsLetter(At(line, k - 1)) || k >= 42) return;
    if (wholePath) {
      node_.core.files.AppendToHd(std::filesystem::path(std::string(file)), received);
    } else {
      AppendContestLine(file, received);
    }
    Put(line, k, "    ");
    node_.ui.SpotDataText[18] = std::to_string(++ContestCutCount);
  };

  if (ContestId != 0) {
    const int colon = Col(line, 9, ":");
    const double freq = std::round(core::Val(Mid(line, colon + 1, g - colon - 1)));
    bool inSegment = false;
    for (const Segment& seg : kContestSegments) inSegment = inSegment || (freq > seg.low && freq < seg.high);
    if (!inSegment) return;

    cut(Col(line, 28, ContestWord + " "), ContestFileName[static_cast<std::size_t>(ContestId)], true);

    // A leading "T" that a decoder glued in front of the call.
    const int tk = Col(line, 24, " TK");
    const int tw = Col(line, 24, " TW");
    const int tn = Col(line, 24, " TN");
    int k = 0;
    std::string_view name;
    if (tk != 0) {
      const bool wednesdayOff = weekday == 4 && hour != 13 && hour != 19;
      const bool thursdayOff = weekday == 5 && hour != 3 && hour != 7;
      if (!wednesdayOff && !thursdayOff && Col(line, 24, " TK/") == 0 && w >= 5) {
        k = tk;
        name = "TK";
      }
    } else if (tw != 0) {
      k = tw;
      name = "TW";
    } else if (tn != 0 && Col(line, 24, " TN/") == 0) {
      k = tn;
      name = "TN";
    }
    if (k != 0) {
      AppendContestLine(name, received);
      std::string moved(Mid(line, k + 2, w));
      moved.push_back(' ');
      Put(line, k + 1, moved);
      node_.ui.SpotDataText[25] = std::to_string(++LeadingTCutCount);
    }
    if (w < 6) return;
  }

  // Exchanges of contests of any day.
  if (const int k = Col(line, 28, "SKWW "); k != 0) {
    cut(k, "BERU", false);
  } else if (const int k2 = Col(line, 28, "NST "); k2 != 0) {
    cut(k2, "NST", false);
  } else if (const int k3 = Col(line, 28, "WSEM "); k3 != 0) {
    cut(k3, "WSEM", false);
  }
}

void Feeds::ProcessSkimmerFeedLine(std::string_view input) {
  FeedSpot spot;  // the line in hand: made here, gone when the line is done
  spot.slot = node_.geo.lookup.LookupSlot;
  std::string line(input);
  // A fault loses this line alone and nothing of it reaches the error log.
  core::IgnoreFaults([&] {
    node_.utc.CheckTodaysDate();
    if (spot.slot == kRbnSlot) ContestCleanUp(line);

    link::Link& link = node_.link;
    FeedSlotState& slot = Slots.at(static_cast<std::size_t>(spot.slot));
    const std::string& streamCall = link.Row(link.CurrentStream).Callsign;
    if (slot.SlotFeedNode != streamCall) slot.SlotFeedNode = streamCall;

    if (!DxSplitter(line, spot)) return;
    spot.flags |= kFlagFeed;
    if (!MakeSkimmerSpots(spot)) return;
    spot.freq100Hz = static_cast<std::int64_t>(core::BankersRound(static_cast<double>(spot.freq.units) / 1000.0));
    link.ItemKind = 2;
    verify::Verify& verify = node_.verify;
    if (!verify.OkSendSpot(spot)) return;
    link::Stream& row = link.Row(link.CurrentStream);
    if (row.LinkKind != 6) row.LinkKind = 6;
    SendFeedSpot(spot, verify.FeedSpotKey, verify.FeedSpotEntry);
  });
}

bool Feeds::SendFeedSpot(const FeedSpot& spot, std::int64_t key, int entry) {
  spots::Spots& spots = node_.spots;
  link::Link& link = node_.link;
  // The fan-out reads the item in hand from the spot pipeline; for the length of this
  // fan-out that is the feed spot, with its own minute and beacon mark, and afterwards the
  // pipeline's values are as the last ordinary spot left them, whatever road this leaves by.
  struct FeedSpotMarks {
    Node& node;
    int stream;
    int minuteOfDay;
    int spotKind;
    ~FeedSpotMarks() {
      node.spots.FeedSpotFlag = false;
      node.spots.SpotFlags = 0;
      node.spots.SpotMinuteOfDay = minuteOfDay;
      node.spots.SkimmerSpotKind = spotKind;
      node.ui.FeedSpotInHand = 0;
      node.link.CurrentStream = stream;
    }
  } marks{node_, link.CurrentStream, spots.SpotMinuteOfDay, spots.SkimmerSpotKind};

  link.ItemKind = 2;
  spots.FeedSpotFlag = true;
  spots.SpotFlags = spot.flags | kFlagFeed;
  spots.SpotMinuteOfDay = spot.minuteOfDay;
  spots.SkimmerSpotKind = (spot.flags & kFlagBeacon) != 0 ? 1 : 0;
  spots.SkMode = spot.skMode >= 0 && spot.skMode <= 4 ? spot.skMode : 4;
  spots.FeedSpotKey = key;
  spots.FeedSpotEntry = entry;
  spots.SpotTimeText = spot.timeText;
  spots.SpotComment = spot.comment;
  spots.SpotCommentUpper = spot.commentUpper;
  spots.QZ11Line = spot.qz11Line;
  spots.DxDeLine1 = spot.dxDeLine1;
  spots.DxDeLine2 = spot.dxDeLine2;
  node_.ui.FeedSpotInHand = 1;
  const bool ran = spots.OutputSpotToAll("");
  if (ran) ++SkimmerSpotCount;
  return ran;
}

void Feeds::MakeFirstSpot(std::string_view held) {
  int step = 0;
  geo::Lookup& lookup = node_.geo.lookup;
  const int savedSlot = lookup.LookupSlot;
  core::TrapVoid(
      node_.core.errors, "MakeFirstSpot ",
      [&] {
        node_.link.ItemKind = 2;
        lookup.LookupSlot = kHeldSpotSlot;
        if (held.empty()) return;
        step = 1;
        core::StringArray h;
        core::SplitToArray(held, h, "^");
        if (h.size() < 21) throw std::invalid_argument("held line of too few fields");
        step = 11;
        geo::LookupSlotData& slot = lookup.Slot();
        slot.OriginState = h[15].empty() ? std::string("  ") : h[15];
        slot.DxCall = h[2];
        slot.DxPrefix = h[16];
        slot.DxState = h[14];
        slot.OriginPrefix = h[17];
        slot.DxLocator = h[18];
        slot.OriginLocator = h[19];
        slot.DxCq = h[11];
        slot.DxItu = h[10];
        slot.OriginCq = h[13];
        slot.OriginItu = h[12];

        FeedSpot spot;
        spot.slot = kHeldSpotSlot;
        spot.qz11Line.assign(held);
        std::string flagsText = h[20];
        while (!flagsText.empty() && (flagsText.back() == '\r' || flagsText.back() == '\n')) flagsText.pop_back();
        if (flagsText.empty() || flagsText.find_first_not_of("0123456789") != std::string::npos)
          throw std::invalid_argument("spot flags not a number");
        spot.flags = static_cast<std::int32_t>(std::stol(flagsText)) | kFlagFeed;
        spot.comment = h[5];
        spot.commentUpper = h[5];
        for (char& c : spot.commentUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        spot.timeText = h[4];
        {
          std::string hhmm = h[4].substr(0, 4);
          node_.core.dates.TimeTextToMinutes(hhmm);
          spot.minuteOfDay = node_.core.dates.TimeTextMinutes;
        }
        spot.dx = h[2];
        spot.skMode = (spot.flags & kFlagFt8)    ? 1
                      : (spot.flags & kFlagRtty) ? 2
                      : (spot.flags & kFlagPsk)  ? 3
                      : (spot.flags & (kFlagFt4 | kFlagMsk144)) ? 4
                                                                : 0;
        const std::string two = h[1].find('.') != std::string::npos ? h[1] + "0" : h[1] + ".00";
        const std::string one = two.substr(0, two.size() - 1);
        step = 12;
        spot.dxDeLine2 = FeedDxDeLine(h[6], two, h[2], h[5]);
        step = 13;
        spot.dxDeLine1 = FeedDxDeLine(h[6], one, h[2], h[5]);

        // The held spot's own band, not that of the spot that released it, decides what
        // each user's band filters make of it.
        filters::BandPlan& plan = node_.filters.bandPlan;
        plan.SpotFreq = core::Freq::Parse(h[1]);
        plan.spotfreq2DxBM(filters::ClassifyInputs{spot.flags, kHeldSpotSlot});
        node_.nodes.LastHopFlag = true;
        // The key of the report that confirmed it: one signal, so a user who takes no
        // skimmer dupes sees it once.
        SendFeedSpot(spot, node_.verify.FeedSpotKey, node_.verify.FeedSpotEntry);
      },
      [&](const std::exception& e) {
        node_.nodes.LastHopFlag = false;
        return core::Describe(e) + " " + std::to_string(step);
      });
  lookup.LookupSlot = savedSlot;
}

}  // namespace qz::feeds
