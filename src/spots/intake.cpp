// ProcessPC11, the spot intake: every spot of a node link, a verified feed and a user's DX
// command passes here. The first half decides whether a spot is taken at all (its time,
// the sentence's shape, the spotter's address, the calls, hops, the band plan, the
// comment, the access lists and the dupe test); the second half learns locators, builds
// the record and its lines, writes the spot file and hands the spot to the fan-out.
//
// Nothing is ever answered to a node: refusals leave reject-log lines, diagnostic monitor
// lines and status texts, and only a local user hears about an invalid DX call.
#include <cmath>
#include <cstdlib>

#include "app/node.h"
#include "core/reporter.h"
#include "geo/itu_zones.h"
#include "geo/locator.h"
#include "geo/position.h"
#include "spots/spots.h"
#include "core/text.h"
#include "ui/form.h"

namespace qz::spots {

namespace {

constexpr int kSpotSlot = 4;

std::string Trim(std::string_view s) { return std::string(core::TrimBlanks(s)); }

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Capitals alone count as letters here, so ValidClusterCall refuses a node call written in lower
// case.
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A node callsign: shorter than 10 characters, an SSID below 16, letters and a digit;
// the feed names "RBN", "FT8" and "RBNFT8" pass as they are.
bool ValidClusterCall(std::string_view call) {
  if (call == "RBN" || call == "FT8" || call == "RBNFT8") return true;
  if (call.empty() || call.size() >= 10) return false;
  std::string_view base = call;
  // The call is split at its first dash. A second dash falls into the SSID part and fails the
  // digit test there. The limit of two characters also keeps the number small enough for atoi:
  // "-15" passes, "-16" does not. With nothing before the dash, the base has neither letter nor
  // digit and the call is refused at the end.
  if (const std::size_t dash = call.find('-'); dash != std::string_view::npos) {
    base = call.substr(0, dash);
    const std::string_view ssid = call.substr(dash + 1);
    if (ssid.empty() || ssid.size() > 2) return false;
    for (char c : ssid) {
      if (!IsDigit(c)) return false;
    }
    if (std::atoi(std::string(ssid).c_str()) >= 16) return false;
  }
  bool letter = false, digit = false;
  for (char c : base) {
    if (IsLetter(c)) {
      letter = true;
    } else if (IsDigit(c)) {
      digit = true;
    } else if (c != '/') {
      return false;
    }
  }
  return letter && digit;
}

// The words that mark a mode, in the order they are tested.
struct ModeWord {
  std::string_view word;
  std::int32_t bit;
};
// The first word found wins and the search stops, so a comment gets one mode bit at most. A
// comment with both "RTTY" and "FOX" is marked 0x20, because FOX stands earlier in the table.
constexpr ModeWord kModeWords[] = {{"FT8", 0x20}, {"FT4", 0x40}, {"FT-8", 0x20}, {"FT-4", 0x40}, {"FOX", 0x20},
                                   {"F/H", 0x20}, {"PSK", 0x100}, {"RTTY", 0x80}, {"MSK", 0x200}};

}  // namespace

Spots::SpotInHand::SpotInHand(Spots& spots) : spots_(spots), entryStream_(spots.node_.link.CurrentStream) {}

// Runs on each way out of ProcessPC11, a drop or a failure included. IntakeChecks reads or sets
// PosterOnly, ReSendHops and VerifiedFt8Spot without first clearing them, so it is this reset that
// keeps one spot's settings from reaching the next.
Spots::SpotInHand::~SpotInHand() {
  spots_.PosterOnly = false;
  spots_.NodesOnlySpot = false;
  spots_.ReSendHops = 0;
  spots_.SpotFlags = 0;
  spots_.VerifiedFt8Spot = false;
  spots_.Pc61AddrLine.clear();
  // Whoever handed the spot in gets the stream back as it was.
  spots_.node_.link.CurrentStream = entryStream_;
}

// Works on the fields in node_.nodes.RxSplit, which must already hold this sentence when the call
// is made; line itself serves the log entries and the size in the error text. IntakeChecks gives
// one of three verdicts: Drop ends here, while Accept and NodesOnly both go on to CompleteIntake.
// step is shared by both halves, so an error entry tells how far the spot got.
void Spots::ProcessPC11(std::string_view line, bool isPc61, bool fromLocalUser) {
  const SpotInHand spot(*this);
  int step = 0;
  const bool completed = core::Trap(
      node_.core.errors, "Function ProcessPC11", false,
      [&] {
        const Intake verdict = IntakeChecks(line, isPc61, fromLocalUser, step);
        if (verdict != Intake::Drop) CompleteIntake(line, isPc61, fromLocalUser, step);
        return true;
      },
      [&](const std::exception& e) {
        return core::Describe(e) + " sentence of " + core::InputSize(line) + " where = " + std::to_string(step);
      });
  // A spot that failed half-way is sent nowhere, also not by its node lines.
  if (!completed) {
    Pc61Line.clear();
    Pc11Line.clear();
  }
}

// Sets SpotMinutes, the epoch minute and the spot's age on the way to its verdict, and later steps
// use them: step 34 averages the age, and step 35 stamps the spot store and the record with the
// epoch minute. It therefore has to run before the rest of the checks.
bool Spots::TimeCheck() {
  app::UtcClock& utc = node_.utc;
  core::StringArray& f = node_.nodes.RxSplit;
  utc.CheckTodaysDate();
  for (;;) {
    std::string hhmm = f[4].substr(0, 4);
    node_.core.dates.TimeTextToMinutes(hhmm);
    SpotMinuteOfDay = node_.core.dates.TimeTextMinutes;
    SpotTimeToMinutes(f[3], SpotMinuteOfDay);
    const std::int64_t epoch = utc.MidnightMinutes + utc.MinuteOfDay;
    utc.EpochMinutes = epoch;
    // Negative for a spot from the past: a spot of minute 1000 judged at minute 1005 gives -5.
    // That is why the average of step 34 adds the negated value.
    const std::int64_t d = SpotMinutes - epoch;
    spotAgeMinutes_ = d;
    QZ11Record[3] = f[3];
    if (d > kSpotTimeLimitAhead) {
      ++FutureSpotCount;
    } else if (d < kSpotTimeLimitBehind) {
      ++PastSpotCount;
    } else {
      return true;
    }
    const std::int64_t off = std::llabs(d);
    // An error of about one hour, 56 to 64 minutes either way, may come from an outdated time zone
    // offset. The zone is read again, and the same spot is judged anew if the offset really
    // changed. An unchanged offset falls through to the refusal, which ends the loop.
    if (off >= 56 && off <= 64) {
      const float before = utc.UtcOffsetHours;
      utc.ReadTimeZone();
      if (utc.UtcOffsetHours != before) continue;
    } else if (off >= 65) {
      if (utc.TodayDate != node_.core.dates.EnglishDate(0)) utc.UpdateTodayDate();
    }
    if (node_.ui.OkToUpdateMainDisplay()) node_.ui.DupeMsg("Time Problem ", ui::ColorBlue);
    return false;
  }
}

// The steps run in a fixed order, and each may rely on what earlier ones left in the slot, the
// band plan and the SpotPc11Fields copy. step is set ahead of each block, for the error entry of
// ProcessPC11. A refusal for the DX call or the address also notes the call in RefusedDx, which a
// later sentence is compared with.
Spots::Intake Spots::IntakeChecks(std::string_view line, bool isPc61, bool fromLocalUser, int& step) {
  ui::MainWindow& ui = node_.ui;
  users::AccessLists& lists = node_.users.lists;
  geo::Lookup& lookup = node_.geo.lookup;
  link::Link& link = node_.link;
  core::StringArray& f = node_.nodes.RxSplit;
  // The labels follow a burst of spots once, when it pauses.
  node_.scheduler.RestartTimer17();

  step = 1;
  QZ11Record.fill(std::string());
  NodesOnlySpot = false;
  SpotFlags = 0;
  FeedSpotFlag = false;
  spotterFound_ = false;
  spotterAddress_.clear();
  if (f.size() < 10) return Intake::Drop;  // no sentence of either kind is this short

  step = 2;
  if (!TimeCheck()) return Intake::Drop;
  SpotFreqText = f[1];
  filters::BandPlan& plan = node_.filters.bandPlan;
  plan.SpotFreq = core::Freq::Parse(f[1]);
  // The slot number has to be set before Slot() is asked for, since the reference taken on the
  // next line is used through the rest of the checks.
  lookup.LookupSlot = kSpotSlot;
  geo::LookupSlotData& slot = lookup.Slot();
  SpotFlags = 0;
  FeedSpotFlag = false;

  step = 3;
  if (Contains(f[5], "??")) return Intake::Drop;
  // The last index tells the forms apart: a PC61 may have 10 to 13 fields, a PC11 has 10 or 12.
  // CompleteIntake reads the same number again to learn whether there is a field beyond the tenth.
  const int n = static_cast<int>(f.size()) - 1;
  SentenceLastIndex = n;
  const double freqValue = core::Val(f[1]);
  if (isPc61) {
    if (n < 9 || n > 12) return Intake::Drop;
    // A PC61 of ten fields has its hop field where the address would stand.
    const std::string address = n >= 10 ? f[8] : std::string();
    // The refused call and its frequency are remembered because the same spot can also arrive as a
    // PC11, which has no address to test. The PC11 branch below recognises it by these two values.
    if (lists.IsBadIp(address, line)) {
      RefusedDx = f[2];
      slot.DxCall = f[2];
      ui.DupeMsg("### Bad IP ###", ui::ColorBlue);
      LastIntakeFreq = freqValue;
      return Intake::Drop;
    }
    // Only the address this node saw its own user connect from may lock that address out.
    if (fromLocalUser) spotterAddress_ = address;
  } else if (n == 11) {
    // A long PC11 passes without the address checks.
  } else if (n == 9) {
    // "IP Required" asks for spots that can carry the spotter's address: a PC11 of ten
    // fields never does. The sentences that have an address field are left to the address
    // checks, also when the field is empty.
    if (node_.settings.IpRequired && !fromLocalUser) return Intake::Drop;
    if (lists.IsBadCallTor(f, line)) return Intake::Drop;
    // Matches the PC11 twin of a refused spot: the same DX call and less than 0.1 between the
    // frequencies, so 14025.0 and 14025.05 count as one. LastIntakeFreq must still hold the
    // previous sentence's frequency here, which is why it is updated after this block; set
    // earlier, the difference would be 0 for any spot.
    if (!RefusedDx.empty() && f[2] == RefusedDx && std::fabs(LastIntakeFreq - freqValue) < 0.1) {
      ui.DupeMsg("### Bad IP PC11 ###", ui::ColorBlue);
      return Intake::Drop;
    }
  } else {
    return Intake::Drop;
  }
  LastIntakeFreq = freqValue;

  step = 4;
  slot.DxCall = f[2];
  if (f[2].size() < 2 || Contains(f[2], " ")) {
    RefusedDx = f[2];
    return Intake::Drop;
  }
  step = 5;
  {
    // The check is given a copy, so f[2] stays as received for RefusedDx and the display.
    std::string dx = f[2];
    if (!link.ValidCall(dx, false)) {
      RefusedDx = f[2];
      if (fromLocalUser) link.SendToStream("Error - Invalid Dx Call\r\n");
      ClearSpotDataDisplay();
      ui.SpotDataText[0] = f[2];
      ui.SpotDataText[1] = "* BAD *";
      return Intake::Drop;
    }
  }

  step = 6;
  {
    std::string& cache = SlotSpotterCache[kSpotSlot];
    const std::string& spotter = f[6];
    // Three cases, told apart cheaply. A spotter of another length or first letter replaces the
    // remembered one and is left for step 16 to check. The same spotter as last time repeats the
    // last verdict without a new check. One that merely looks alike, K1ABD after K1ABC, is checked
    // at once; a refusal noted here does not drop the spot yet, as step 16 checks the call again.
    // Testing for empty before front() keeps an empty field from being read.
    if (spotter.size() != cache.size() || spotter.empty() || spotter.front() != cache.front()) {
      cache = spotter;
      SlotSpotterRefused[kSpotSlot] = false;
    } else if (spotter == cache) {
      if (SlotSpotterRefused[kSpotSlot]) {
        if (node_.settings.MonitorMode == 6) ui.DupeMsg(" Dropped, Bad Spotter", ui::ColorMagenta);
        return Intake::Drop;
      }
    } else {
      cache = spotter;
      std::string checked = spotter;
      SlotSpotterRefused[kSpotSlot] = !link.ValidCall(checked, false);
    }
  }
  step = 7;
  if (Contains(f[6], "-#")) return Intake::Drop;
  // A parked skimmer spot judged a second time comes in as a PC11 of its own.
  const bool reverified = node_.verify.SkimmerProcessorSpot && !fromLocalUser;
  const char* const source = reverified ? "    RBN    " : "DX  Cluster";
  ui.SpotDataText[40] = source;
  SpotComment.clear();
  SpotCommentUpper.clear();

  step = 9;
  // Its comment is a skimmer's, which from a node link would be relayed skimmer traffic.
  if (!reverified && f[5].size() > 16 && LogBadBackboneData(f[5], line)) return Intake::Drop;
  step = 10;
  if (lists.IsBadNode(f)) {
    lists.LogRejected("NodeNok", line, 7, f[7]);
    return Intake::Drop;
  }
  step = 11;
  // Cleared first so that no count of an earlier sentence can pass the test below. The hop field
  // is the last but one: index 8 in a PC11 of ten fields, index 9 in a PC61 of eleven.
  node_.nodes.HopCount = 0;
  node_.nodes.LastHopFlag = false;
  node_.nodes.HopsOk(f[static_cast<std::size_t>(n - 1)]);
  // A hop field without a readable count leaves no count either: such a spot is dropped.
  if (node_.nodes.HopCount <= 0) return Intake::Drop;

  step = 12;
  {
    // Refuses a frequency that has a decimal point and whose first comma stands at index 3 or
    // later: "144,300.0" is dropped, while "14,025.0", with its comma at index 2, goes on.
    const std::size_t comma = f[1].find(',');
    if (comma != std::string::npos && comma >= 3 && Contains(f[1], ".")) return Intake::Drop;
  }
  step = 13;
  {
    const std::string& spotter = f[6];
    if (spotter.size() < 3) return Intake::Drop;
    // SpotterBase is the call without its SSID and is what the word checks, the SpotterNok list
    // and the country lookup use. Calls of three or four characters are taken as they are.
    SpotterBase = spotter.size() > 4 ? std::string(core::RemoveSsid(spotter)) : spotter;
  }
  step = 14;
  if (!f[5].empty()) f[5] = Trim(f[5]);

  step = 15;
  const bool hopAfterAddress = isPc61 || n == 11;
  if (isPc61) {
    SpotPc61Fields = f;
  } else {
    SpotPc61Fields.assign(1, std::string());
  }
  // Copying ten fields is within bounds because shorter sentences were dropped at step 1. From
  // here on SpotPc11Fields is the corrected PC11 form of the spot, whichever kind of sentence it
  // came in.
  SpotPc11Fields.assign(f.begin(), f.begin() + 10);
  if (hopAfterAddress) {
    // The hop field stands after the address (or the extra fields of a long PC11): the
    // PC11 form takes it in its own place.
    SpotPc11Fields[8] = f[static_cast<std::size_t>(n - 1)];
    SpotPc11Fields[9] = "~";
  }
  if (SpotPc11Fields[5].empty()) SpotPc11Fields[5] = " ";
  {
    std::string& freq = SpotPc11Fields[1];
    // Leading zeros go, so "0014025.0" becomes "14025.0". A field of nothing but zeros, where
    // find_first_not_of finds no position, becomes empty.
    const std::size_t zeros = freq.find_first_not_of('0');
    freq.erase(0, zeros == std::string::npos ? freq.size() : zeros);
  }

  step = 16;
  // The spotter is remembered before it is checked. When the check fails, the flag set below then
  // belongs to this call, and its next spot in a row is already dropped at step 6.
  SlotSpotterCache[kSpotSlot] = SpotPc11Fields[6];
  {
    std::string checked = SpotPc11Fields[6];
    if (!link.ValidCall(checked, false)) {
      SlotSpotterRefused[kSpotSlot] = true;
      return Intake::Drop;
    }
  }
  step = 17;
  {
    // Brings the date to eleven characters with a two-digit day: a leading blank turns into "0",
    // and a ten-character date gets a "0" in front. The result is written back to the received
    // fields and the PC61 copy so that all of them agree.
    std::string& date = SpotPc11Fields[3];
    if (date.size() == 11 && date.front() == ' ') {
      date.front() = '0';
    } else if (date.size() == 10) {
      date.insert(0, "0");
    } else if (date.size() != 11) {
      return Intake::Drop;
    }
    f[3] = date;
    if (isPc61) SpotPc61Fields[3] = date;
  }
  step = 18;
  if (!ValidClusterCall(core::TrimBlanks(SpotPc11Fields[7]))) {
    node_.core.errors.ErrorHandler("ValidClusterCall", "Bad origin node call of " + core::InputSize(SpotPc11Fields[7]));
    return Intake::Drop;
  }
  if (Contains(SpotPc11Fields[7], " ")) SpotPc11Fields[7] = Trim(SpotPc11Fields[7]);
  step = 19;
  // A spot from a link that names this node as its origin has come back round and must not be
  // taken again. A local user's spot is exempt, since this node is where it starts.
  if (!fromLocalUser) {
    if (SpotPc11Fields[7].size() < 3 || SpotPc11Fields[7] == node_.settings.ClusterCall) return Intake::Drop;
  }

  step = 20;
  if (!node_.filters.spotfreq2DxBM()) {
    ClearSpotDataDisplay();
    ui.SpotDataText[26] = SpotPc11Fields[1];
    ui.SpotDataText[4] = "*Bad*";
    return Intake::Drop;
  }
  step = 21;
  SpotComment = node_.core.text.FixText(SpotPc11Fields[5]);
  SpotCommentUpper = core::UpperAscii(SpotComment);
  // A local user's comment travels in its cleaned form. One from a link stays as received in
  // SpotPc11Fields, and the cleaned text is kept in SpotComment beside it.
  if (fromLocalUser) SpotPc11Fields[5] = SpotComment;

  step = 22;
  if (!plan.BandEdgeFlag && SpotCommentUpper.size() >= 4) {
    const std::string& c = SpotCommentUpper;
    // Drops comments that are requests and not spots. The blank after each word keeps longer words
    // from matching: "PSE QSL" is refused, while "PSEUDO" passes. The test of the first letter
    // comes first and spares most comments the searches.
    if (c.front() == 'P' && (Contains(c, "PLEASE ") || c.starts_with("PSE ") || c.starts_with("PLS "))) {
      return Intake::Drop;
    }
    if (Contains(c, " PSE ") || Contains(c, " PLS ") || c.starts_with(" NIL ") || Contains(c, "NIL ")) {
      return Intake::Drop;
    }
  }
  step = 23;
  // Inside the FT8 window the frequency decides and the comment is not looked at. Elsewhere the
  // comment needs at least three characters, the length of the shortest mode word.
  if (plan.Ft8WindowFlag) {
    SpotFlags |= 0x20;
  } else if (SpotCommentUpper.size() > 2) {
    for (const ModeWord& m : kModeWords) {
      if (Contains(SpotCommentUpper, m.word)) {
        SpotFlags |= m.bit;
        break;
      }
    }
  }

  // A skimmer spot reaches only the users who take skimmer spots (and that mode).
  if (reverified) SpotFlags |= (SpotFlags & (0x20 | 0x80 | 0x100)) != 0 ? 0x8 : 0x8 | 0x10;

  step = 24;
  if (lists.BadWordCheck(SpotterBase, "PC11")) {
    lists.AddIpNotOk(lists.BadWordLockoutDays, "Bad word - spotter ", line, 5, lists.BadWordFound, spotterAddress_);
    return Intake::Drop;
  }
  step = 25;
  if (lists.BadWordCheck(slot.DxCall, "PC11")) {
    lists.AddIpNotOk(lists.BadWordLockoutDays, "Bad word dx^", line, 0, lists.BadWordFound, spotterAddress_);
    return Intake::Drop;
  }
  step = 26;
  ui.SpotDataText[40] = source;
  if (FeedMode != FeedModeShown) {
    FeedModeShown = FeedMode;
    static constexpr std::string_view kModes[] = {"CW", "FT8", "RTTY", "PSK"};
    if (FeedMode >= 0 && FeedMode <= 3) ui.SpotDataText[41] = kModes[FeedMode];
  }

  step = 27;
  const std::string& dx = slot.DxCall;
  for (const std::string& e : node_.settings.DxNok.Entries()) {
    if (e == dx) return Intake::Drop;
  }
  step = 28;
  if (dx.size() >= 6) {
    const std::size_t slash = dx.find('/', 3);
    const std::size_t p = dx.find("/P", 3);
    // Refuses a call ending in "/P" and one more character below 'A', such as a digit. In
    // "K1ABC/P1" the "/P" stands at index 5, which is the length 8 less 3; plain "K1ABC/P" is one
    // shorter and passes. Both searches start at index 3, so a slash after a short prefix is not
    // considered.
    if (slash != std::string::npos && p != std::string::npos && p == dx.size() - 3 && dx.back() < 'A') {
      lists.LogRejected("DxNok - ^", line, 5, dx);
      return Intake::Drop;
    }
  }
  step = 29;
  for (const std::string& e : node_.settings.SpotterNok.Entries()) {
    if (e != SpotterBase) continue;
    if (fromLocalUser) {
      // A listed local spotter's spot is not dropped: it goes through the remaining checks, and
      // CompleteIntake then shows it to the poster and ends before the store, the node lines and
      // the fan-out. From a link the same entry drops the spot.
      PosterOnly = true;
      lists.LogRejected("SpotterNok - local spotter^", line, 5, e);
      break;
    }
    lists.LogRejected("SpotterNok - spotter^", line, 5, e);
    ui.DupeMsg("### Spotter Bad ###", ui::ColorBlue);
    return Intake::Drop;
  }
  step = 30;
  {
    std::string& comment = SpotPc11Fields[5];
    comment = Trim(comment);
    // An empty comment is replaced by one blank so that the field is not empty in the PC11 form,
    // and the word and phrase checks are skipped for it.
    if (comment.empty()) {
      comment = " ";
    } else {
      step = 31;
      if (lists.BadWordCheck(comment, "PC11")) {
        lists.AddIpNotOk(lists.BadWordLockoutDays, "Bad Word^", line, 60, lists.BadWordFound, spotterAddress_);
        return Intake::Drop;
      }
      if (lists.BadPhraseCheck(comment)) {
        lists.AddIpNotOk(0, "Bad Phrase^", line, 60, "", spotterAddress_);
        return Intake::Drop;
      }
    }
  }

  step = 32;
  // The spotter's side of the lookup; a call the lookup knows was never issued is
  // refused here, a failure of any other kind later, after the DX lookup.
  spotterFound_ = lookup.NewLookUpCallsign(SpotterBase, 2);
  if (!spotterFound_ && lookup.StateUnresolved) {
    lists.AddIpNotOk(2, SpotterBase + " Spotter call not issued^", line, 60, "", spotterAddress_);
    ++NotIssuedCount;
    ui.SpotDataText[32] = std::to_string(NotIssuedCount);
    ClearSpotDataDisplay();
    ui.SpotDataText[5] = SpotFlags != 0 ? f[6] : SpotterBase;
    return Intake::Drop;
  }

  step = 33;
  // A dupe normally ends here. If ReSendHops is not 0, the spot goes on for the nodes alone, and
  // returning at this point leaves out the age average, the store stamp, the record and the DX
  // lookup.
  if (DupeFound(f)) {
    if (ReSendHops != 0) {
      NodesOnlySpot = true;
      return Intake::NodesOnly;
    }
    return Intake::Drop;
  }
  step = 34;
  ++SpotAgeCount;
  SpotAgeSum += static_cast<float>(-spotAgeMinutes_);
  SpotAgeAverage = SpotAgeSum / static_cast<float>(SpotAgeCount);
  // Keeps a running mean that favours recent spots. On reaching 110 spots the sum is scaled to the
  // worth of 100: a sum of 220 becomes 200 and the count 100, so the mean stays at 2 while the
  // older spots lose weight.
  if (SpotAgeCount > 109) {
    SpotAgeSum = static_cast<float>(node_.core.numbers.RoundTo(SpotAgeSum / 110.0 * 100.0, 2));
    SpotAgeCount = 100;
  }
  {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(SpotAgeAverage));
    ui.SpotDataText[35] = text;
  }

  step = 35;
  const std::int64_t epoch = node_.utc.EpochMinutes;
  bulletins::SpotStoreRing& store = node_.bulletins.SpotStore;
  // A spot for its poster alone claimed no slot of the store.
  if (!PosterOnly) store.Stamp(store.head, static_cast<std::int32_t>(epoch));
  QZ11Record[24] = std::to_string(epoch);
  // Drops one zero of two, so "14025.00" is recorded as "14025.0"; a second decimal other than 0
  // stays.
  if (SpotFreqText.ends_with(".00")) SpotFreqText.pop_back();
  QZ11Record[0] = "QZ11";
  QZ11Record[1] = SpotFreqText;
  QZ11Record[2] = dx;
  QZ11Record[3] = SpotPc11Fields[3];
  QZ11Record[4] = SpotPc11Fields[4];
  QZ11Record[5] = Trim(SpotComment);
  QZ11Record[6] = std::string(core::RemoveSsid(f[6]));
  QZ11Record[9] = SpotPc11Fields[7];

  step = 36;
  // A verified FT8 spot skips the DX lookup, so the slot must already hold the DX side when it is
  // handed in; its state index of -9 is taken as a refusal. For other spots the lookup fills that
  // side now, and a successful one also clears RefusedDx.
  if (!VerifiedFt8Spot) {
    if (!lookup.NewLookUpCallsign(dx, 1)) {
      slot.Reason = "*No License*6  ";
      node_.verify.MonitorBustedSpot(slot.Reason, verify::BustedSpot{dx, f[6], SpotFreqText, f[4], SkMode, false});
      ui.DupeMsg("  No License 6", ui::ColorBlack);
      slot.NotResolved = true;
      RefusedDx = dx;
      return Intake::Drop;
    }
    RefusedDx.clear();
    ui.SpotDataText[13] = slot.DxItu;
  } else {
    FeedMode = 1;
    if (slot.DxStateIndex == -9) return Intake::Drop;
  }
  VerifiedFt8Spot = false;

  step = 37;
  ui.SpotDataText[0] = dx;
  ui.SpotDataText[1] = slot.DxPrefix;
  ui.SpotDataText[2] = slot.DxItu;
  ui.SpotDataText[3] = slot.DxCq;
  ui.SpotDataText[21] = lookup.DxStatePrefix;
  ui.SpotDataText[4] = slot.DxPrefix;
  ui.SpotDataText[10] = lookup.DxStateAbbreviation;
  if (slot.DxStateIndex != 0) QZ11Record[14] = lookup.DxStateAbbreviation;
  QZ11Record[16] = slot.DxPrefix;
  ui.SpotDataText[28].clear();
  ui.SpotDataText[33] = "    ";
  return Intake::Accept;
}

// True means the comment reads like a skimmer's, and the sentence has then been written to the
// day's file. It must hold both " dB " and " WPM ", as "CW 15 dB 24 WPM CQ" does. The last such
// comment is remembered, so an identical one is logged without searching it again. Comments with
// "FT8" are let through first.
bool Spots::LogBadBackboneData(std::string_view comment, std::string_view sentence) {
  // This node has no built-in origin address or callsign of its own to watch for.
  if (Contains(comment, "FT8")) return false;
  if (comment != BackboneComment) {
    if (!Contains(comment, " dB ") || !Contains(comment, " WPM ")) return false;
    BackboneComment.assign(comment);
  }
  const link::Link& link = node_.link;
  const std::string call = link.CurrentStream >= 0 && link.CurrentStream <= link.MaxStream()
                               ? link.StreamTable[static_cast<std::size_t>(link.CurrentStream)].Callsign
                               : std::string();
  const std::string date = node_.utc.TodayDate.empty() ? node_.core.dates.EnglishDate(0) : node_.utc.TodayDate;
  node_.core.files.AppendToHd(node_.home / "data" / "BadBackBoneData" / ("Bad-" + date + ".txt"),
                              " " + call + " > " + std::string(sentence));
  return true;
}

void Spots::ClearSpotDataDisplay() { node_.ui.ClearSpotDataDisplay(); }

// Fills the DX or the spotter's locator in the current slot and tells whether one was found. The
// grid records come first, then the locator in the PC41 data, then its position text. What PC41
// yields is tested against the call's prefix and CQ zone, so the lookup of that side must have
// been done before.
bool Spots::LearnLocator(const std::string& call, bool dxSide) {
  geo::Geo& geo = node_.geo;
  geo::LookupSlotData& slot = geo.lookup.Slot();
  std::string& locator = dxSide ? slot.DxLocator : slot.OriginLocator;
  int position = 0;
  if (const int index = geo.FindGridRecord(call, position); index != 0) {
    core::StringArray parts;
    core::SplitToArray(geo.GridDb[static_cast<std::size_t>(index)], parts, " ");
    // A record has three parts with the locator in the middle. One of another shape leaves the
    // locator empty and the search ends here, without asking PC41.
    locator = parts.size() == 3 ? parts[1] : std::string();
    return !locator.empty();
  }
  locator.clear();
  std::array<std::string, 6> info{};
  if (!geo.PC41forCall || !geo.PC41forCall(call, info)) return false;
  std::string prefix = dxSide ? slot.DxPrefix : slot.OriginPrefix;
  const std::string& cq = dxSide ? slot.DxCq : slot.OriginCq;
  if (!info[5].empty()) {
    std::string candidate = info[5];
    if (geo::IsValidGrid(candidate) && geo.GoodGrid(candidate, prefix, cq, call)) {
      geo.GridFixAppend(call + " added by PC41 " + candidate);
      // Stored among the grid records, so that a later spot of the same call can be answered by
      // the first search.
      geo.AddGrid(call, candidate);
      locator = candidate;
      return true;
    }
    if (dxSide) node_.filters.UpdateUserSettings(call, "PC41^^PC41^" + call + "^5^", true);
    // The PC41 locator failed the tests and is removed. The search still goes on to the position
    // text below, which may give a usable square.
    node_.users.RemoveQuotedPC41Location(call);
  }
  if (!info[3].empty()) {
    std::string candidate;
    if (geo::GridSqCalculator(info[3], candidate, node_.core.errors) && geo.GoodGrid(candidate, prefix, cq, call)) {
      geo.GridFixAppend(call + " added by PC41 Location " + candidate);
      geo.AddGrid(call, candidate);
      locator = candidate;
      return true;
    }
    if (dxSide) node_.filters.UpdateUserSettings(call, "PC41^^PC41^" + call + "^3^", true);
    node_.users.RemoveQuotedPC41Location(call);
  }
  return false;
}

// Has two paths. An accepted spot gets its locators, zones, position, record and lines, and is
// then stored and sent out. A spot for the nodes alone skips all that and goes straight to the
// frequency texts and the node lines, so nothing after the first block may count on the record
// being filled. The result is false when the spotter's lookup had failed.
bool Spots::CompleteIntake(std::string_view line, bool isPc61, bool fromLocalUser, int& step) {
  ui::MainWindow& ui = node_.ui;
  geo::Lookup& lookup = node_.geo.lookup;
  geo::LookupSlotData& slot = lookup.Slot();
  link::Link& link = node_.link;
  users::AccessLists& lists = node_.users.lists;
  core::StringArray& f = node_.nodes.RxSplit;
  const std::string dx = slot.DxCall;

  if (!NodesOnlySpot) {
    step = 1351;
    LearnLocator(dx, true);
    ui.SpotDataText[16] = slot.DxLocator.size() == 4 && slot.DxLocator.front() != ' ' ? slot.DxLocator : "    ";

    step = 138;
    ui.SpotDataText[27] = SpotPc11Fields[7];
    if (!spotterFound_) {
      RefusedDx = dx;
      lists.LogRejected("Bad Spotter Cty ", line, 60, "");
      ClearSpotDataDisplay();
      ui.SpotDataText[6].clear();
      ui.SpotDataText[9] = "QQ";
      slot.OriginStateIndex = 0;
      return false;
    }
    ui.SpotDataText[5] = SpotterBase;

    step = 39;
    {
      std::string state = lookup.OriginStateAbbreviation;
      if (state.size() == 1) state = "  ";
      QZ11Record[15] = !state.empty() && state.front() != ' ' ? state : std::string();
      QZ11Record[17] = slot.OriginPrefix;
    }
    LearnLocator(SpotterBase, false);
    {
      std::string learnt, learntCall;
      node_.geo.GridByComments(SpotPc11Fields[5], dx, SpotterBase, slot.DxLocator, slot.OriginLocator, learnt,
                               learntCall);
    }
    // Four blanks stand for no locator. JJ00 is the square at latitude 0 and longitude 0 and is
    // treated as no locator as well. The record gets an empty field in both cases, through
    // locatorField.
    if (slot.DxLocator.size() != 4 || slot.DxLocator == "JJ00") slot.DxLocator = "    ";
    if (slot.OriginLocator == "JJ00") slot.OriginLocator = "    ";
    auto locatorField = [](const std::string& l) {
      return l.size() == 4 && l.front() != ' ' ? l : std::string();
    };
    QZ11Record[18] = locatorField(slot.DxLocator);
    QZ11Record[19] = locatorField(slot.OriginLocator);
    if (!node_.filters.bandPlan.Ft8FeedSpot) {
      // Texts 15 and 14 show the zone of the state's part the locator lies in, green.
      const auto showZone = [&](std::size_t text, const std::string& itu) {
        ui.SpotDataText[text] = itu;
        ui.SpotDataColour[text] = ui::ColorGreen;
      };
      std::int32_t zone = 0;
      if (slot.DxStateIndex != 0 && !QZ11Record[18].empty() &&
          geo::GetItuZoneByStateGrid(slot.DxStateIndex, QZ11Record[18], zone)) {
        slot.DxItu = std::to_string(zone);
        showZone(15, slot.DxItu);
      }
      if (slot.DxStateIndex == 0) ui.SpotDataText[15].clear();
      if (slot.OriginStateIndex != 0 && !QZ11Record[19].empty() &&
          geo::GetItuZoneByStateGrid(slot.OriginStateIndex, QZ11Record[19], zone)) {
        // A spotter with an entry of its own in the country file keeps that entry's zone:
        // its locator does not move it to the other zone of its state.
        if (lookup.OriginExactIndex == 0) slot.OriginItu = std::to_string(zone);
        showZone(14, slot.OriginItu);
      }
      if (slot.OriginStateIndex == 0) ui.SpotDataText[14].clear();
    }
    if (SpotFlags != 0) QZ11Record[6] = SpotterBase;
    QZ11Record[10] = slot.DxItu;
    QZ11Record[11] = slot.DxCq;
    QZ11Record[12] = slot.OriginItu;
    QZ11Record[13] = slot.OriginCq;
    slot.DxState = QZ11Record[14];
    if (QZ11Record[15] == "  ") QZ11Record[15].clear();
    slot.OriginState = QZ11Record[15];
  }

  step = 75;
  // Has to come before the display below, which reads FreqText2, and stands outside the block
  // because spots for the nodes alone pass here too.
  MakeFrequencyTexts();
  LastSpotTime = SpotPc11Fields[4];
  if (!NodesOnlySpot) {
    ui.SpotDataText[26] = FreqText2.substr(0, 9);
    if (!FreqText2.empty() && FreqText2.back() != '0') {
      ++SecondDecimalSpots;
      ui.SpotDataText[37] = std::to_string(SecondDecimalSpots);
    }

    SkimmerSpotKind = 0;
    if (node_.filters.bandPlan.Ft8WindowFlag) SpotFlags |= 0x20;
    bool beacon = false;
    // With "/B" in the call its ending alone decides, and the comment is not asked: "K1ABC/BX" is
    // no beacon whatever the comment says. Otherwise the first six characters of the comment
    // decide, "BCN " or "BEACON" in either case of letters.
    if (!Contains(dx, "/B")) {
      const std::string& comment = SpotPc11Fields[5];
      if (comment.size() >= 4) {
        const std::string head = core::UpperAscii(std::string_view(comment).substr(0, 6));
        beacon = head.starts_with("BCN ") || head == "BEACON";
      }
    } else {
      beacon = dx.ends_with("/B") || dx.ends_with("/BC") || dx.ends_with("/BCN") || dx.ends_with("/BEACON");
    }
    if (beacon) {
      SkimmerSpotKind = 1;
      SpotFlags |= 2;
    }

    // The position comes from the most exact source there is: the locator, then for K and VE the
    // position of the state, then the one the lookup gave for the call. The index is tested
    // against the table's size before it is used.
    if (!slot.DxLocator.empty() && slot.DxLocator.front() != ' ') {
      QZ11Record[22] = node_.geo.GridToLatLong(slot.DxLocator);
    } else if ((slot.DxPrefix == "K" || slot.DxPrefix == "VE") && !QZ11Record[14].empty() &&
               QZ11Record[14].front() != ' ' && slot.DxStateIndex > 0 &&
               static_cast<std::size_t>(slot.DxStateIndex) < node_.geo.usdb.StateTable.size()) {
      QZ11Record[22] = node_.geo.usdb.StateTable[static_cast<std::size_t>(slot.DxStateIndex)].Position;
    } else {
      QZ11Record[22] = slot.DxLatLong;
    }
    ui.SpotDataText[44] = QZ11Record[22];
    if (SentenceLastIndex > 9) QZ11Record[23] = f[8];

    if (fromLocalUser) {
      QZ11Record[8] = node_.settings.ClusterCall;
      QZ11Record[7] = "99";
    } else {
      QZ11Record[8] = link.CurrentStream >= 0 && link.CurrentStream <= link.MaxStream()
                          ? link.StreamTable[static_cast<std::size_t>(link.CurrentStream)].Callsign
                          : std::string();
      QZ11Record[7] = std::to_string(node_.nodes.HopCount);
    }

    step = 85;
    SpotTimeText = SpotPc11Fields[4].substr(0, 4) + "Z";
    BuildRecordTexts();

    // The poster alone sees this spot, in the format of the stream it came from. Returning here
    // keeps it out of the store, the spot file, the node lines and the fan-out.
    if (PosterOnly) {
      if (link.CurrentStream >= 0 && link.CurrentStream <= link.MaxStream()) {
        link::Stream& row = link.StreamTable[static_cast<std::size_t>(link.CurrentStream)];
        if (row.SpotFormat != 0) {
          link.SendToStream(QZ11Line);
        } else {
          ResetCustomLineCache();
          SpotUser user{link.CurrentStream, row.Callsign, row.SpotFormat, row.UserFlags, row.Width};
          const std::string& own =
              BuildCustomSpot2((row.UserFlags & kFlagTwoDecimals) ? DxDeLine2 : DxDeLine1, true, user);
          // The width is copied back to the stream because BuildCustomSpot2 works on the local
          // SpotUser and may change it there.
          row.Width = user.Width;
          link.SendToStream(own);
        }
      }
      return true;
    }

    bulletins::SpotStoreRing& store = node_.bulletins.SpotStore;
    store.SetLookup(store.head, SpotFlags, QZ11Record[14], QZ11Record[15], slot.DxPrefix, slot.OriginPrefix);
    store.EmptyAfterHead();

    // One label for the mode, the first bit found in this order. With no mode bit and no comment
    // starting with "CW ", the text set earlier at step 26 stays.
    if (SpotFlags & 0x20) {
      ui.SpotDataText[41] = "FT8";
    } else if (SpotFlags & 0x40) {
      ui.SpotDataText[41] = "FT4";
    } else if (SpotFlags & 0x100) {
      ui.SpotDataText[41] = "PSK";
    } else if (SpotFlags & 0x80) {
      ui.SpotDataText[41] = "RTTY";
    } else if (SpotCommentUpper.starts_with("CW ")) {
      ui.SpotDataText[41] = "CW";
    }
  } else {
    // Emptied so that a re-send cannot carry the file line of an earlier spot into the steps
    // below.
    SpotFileLine.clear();
  }

  step = 76;
  BuildNodeLines(isPc61);

  step = 80;
  if (link.MaxStream() < 1) return true;
  step = 82;
  link.ItemKind = 2;

  step = 83;
  // A false result ends the work for an ordinary spot, so it is neither counted nor sent to the
  // users.
  if (!AppendToDxLog(SpotFileLine, f)) {
    // A re-send is written nowhere and still goes to the nodes.
    if (!NodesOnlySpot) return true;
  }
  ++SpotsAccepted;
  const bool feedSpot = (SpotFlags & 0x8) != 0;
  // The call stands first in the condition so that it runs for spots of both kinds. The other way
  // round, a spot without the 0x8 bit would not be sent out at all.
  if (OutputSpotToAll(SpotPc11Fields[7]) && feedSpot) ++node_.feeds.SkimmerSpotCount;

  step = 90;
  // The finished line goes into the same store entry, at head, that step 35 stamped. A re-send
  // claimed no entry, and writing its line would overwrite that of another spot.
  if (!SpotFileLine.empty() && ReSendHops != -1 && !NodesOnlySpot) {
    ui.MonitorTag = 1161;
    node_.bulletins.SpotStore.SetRecord(node_.bulletins.SpotStore.head, SpotFileLine);
  }
  return true;
}

}  // namespace qz::spots
