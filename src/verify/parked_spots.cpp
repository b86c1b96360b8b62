// Parked spots: a new spot of a skimmer on the do-not-verify list waits a few seconds in one
// of five slots for another skimmer to confirm it. A confirming report stops the wait; when
// the wait runs out the spot is judged once more against the recent feed spots and either
// handed to the spot intake as a PC11 sentence or dropped with its report.
//
// A spot goes out at most once: its own entry in the ring (written when it was parked) is
// the spot itself, not a second opinion, and after the second look the entry carries a count
// rather than the held line, so a later confirmation does not send the spot again.
#include <cmath>
#include <cstdlib>

#include "app/node.h"
#include "verify/verify.h"
#include "ui/form.h"

namespace qz::verify {

namespace {

// The expiry of a park timer enters at RunDelayedSkimmerSpot, which empties the slot and passes
// its record to SkimmerProcessor. There the record is split, filtered by the lists of refused
// calls and given a mode and band code, all collected in one Reverify. ReverifyAgainstRing then
// compares the spot with the ring row of its mode and decides whether ReverifySend may hand it on.
// The steps also share SpotModeCode, FeedSpotRecord and the ring, so they must run in this order
// and for one spot at a time. A slot counts as occupied only while its timer runs.
constexpr int kRaisedWaitMs = 10000;
// The limit itself is excluded: frequencies up to 3 units, or 0.3 kHz, apart count as the same
// spot.
constexpr std::int64_t kCancelBelow = 4;  // units of 100 Hz
// Also exclusive: an entry noted 2 minutes ago can still prove a harmonic, one noted 3 minutes ago
// cannot.
constexpr std::int64_t kHarmonicMinutes = 3;
// Inclusive: a gap of 11 minutes still falls under this limit, 12 does not.
constexpr std::int64_t kDupe2Minutes = 11;

std::string LeftIn(std::string_view text, std::size_t width) {
  std::string r(text.substr(0, width));
  r.resize(width, ' ');
  return r;
}

std::string RightIn(std::string_view text, std::size_t width) {
  // Cutting first keeps width - t.size() from wrapping below zero. Text that is too long loses its
  // tail, so the digits kept are the leading ones.
  const std::string_view t = text.substr(0, width);
  return std::string(width - t.size(), ' ') + std::string(t);
}

// A number right-aligned in 15 characters with text written over it from column 1.
std::string Over15(std::string_view text, std::string_view number) {
  // Over15("Not Verified", "1") gives "Not Verified", two blanks and "1". The text is written
  // last, so a long one covers the number.
  std::string r = RightIn(number, 15);
  const std::string_view t = text.substr(0, 15);
  r.replace(0, t.size(), t);
  return r;
}

constexpr std::string_view kUniqueHeader =
    "\r\n"
    "        These are calls/frequencies from a Skimmer that do not match any\r\n"
    "   other skimmer's spot in a 12 minute period from posting time.\r\n"
    "\r\n"
    "        These spots are all dropped.\r\n"
    "\r\n"
    "  Date  Time  Call          Freq   Error       Pts Node\r\n";

}  // namespace

// The spot of one second look.
struct Verify::Reverify {
  std::string record;
  // Reported as the slot number when the spot goes out not verified.
  int parkedSlot = 0;
  core::StringArray f;  // the record's fields, the eleventh holding the rest
  std::string dx, spotter, freqText, date, time, comment;
  std::string qz11;  // the spot's QZ11 line when the record carries one
  // The ring row, by mode: 0 for CW, 2 for RTTY, 3 for PSK.
  int row = 0;
  std::int64_t freq = 0;        // units of 100 Hz
  std::int64_t spotMinute = 0;  // on the EpochMinutes scale
  std::int64_t now = 0;
  bool notCw = false;
  // Lets a new spot go out without a confirmation, even if its skimmer is not on the do-not-verify
  // list, and without a not-verified report.
  bool sendUnverified = false;
  int beaconKind = 0;
  // The last step reached; the error text carries it, so a failure can be placed.
  int stage = 0;
  std::int64_t started = 0;
};

// Takes the first slot whose timer is idle. With all five timers running k stays 0, so the new
// spot replaces the one waiting in slot 0.
void Verify::ParkSpot(std::string record, std::string_view dx, std::int64_t freq100Hz) {
  auto& timers = node_.scheduler.Timer1;
  int k = 0;
  for (int i = 0; i < kParkedSlots; ++i) {
    if (!timers[static_cast<std::size_t>(kFirstParkTimer + i)].Enabled()) {
      k = i;
      break;
    }
  }
  ParkedSpot& slot = ParkedSpotSlots[static_cast<std::size_t>(k)];
  slot.ParkedDx.assign(dx);
  // Kept as text in units of 100 Hz, so 14025.0 kHz is stored as "140250"; CancelParkedSpots turns
  // it back into a number.
  slot.ParkedFreq = std::to_string(freq100Hz);
  slot.ParkedRecord = std::move(record);
  // Started after the slot is filled, because the running timer is what marks the slot as taken,
  // both for the search above and for CancelParkedSpots.
  timers[static_cast<std::size_t>(kFirstParkTimer + k)].Restart();
}

// Stops the waits for this call near this frequency and returns how many it stopped. With
// raiseInterval it stops at the first match and sets that timer to the longer wait. The index of
// the first slot stopped goes to first, which stays untouched when nothing matches.
int Verify::CancelParkedSpots(std::string_view dx, std::int64_t freq100Hz, bool raiseInterval, int* first) {
  auto& timers = node_.scheduler.Timer1;
  int cancelled = 0;
  for (int k = 0; k < kParkedSlots; ++k) {
    ParkedSpot& slot = ParkedSpotSlots[static_cast<std::size_t>(k)];
    platform::Timer& timer = timers[static_cast<std::size_t>(kFirstParkTimer + k)];
    // A slot whose wait is over holds no spot any more, whatever its texts still say: it
    // is neither a report to count nor one to stop.
    if (!timer.Enabled()) continue;
    // The call must match exactly. The test for empty keeps a slot without a call from matching an
    // empty dx.
    if (slot.ParkedDx.empty() || slot.ParkedDx != dx) continue;
    const std::int64_t parked = static_cast<std::int64_t>(core::Val(slot.ParkedFreq));
    // A spot parked at 140250 is stopped by a report at 140253, but not by one at 140254.
    if (std::llabs(parked - freq100Hz) >= kCancelBelow) continue;
    timer.Enabled(false);
    if (raiseInterval && timer.Interval() != kRaisedWaitMs) timer.Interval(kRaisedWaitMs);
    slot.ParkedDx.clear();
    if (cancelled++ == 0 && first != nullptr) *first = k;
    if (raiseInterval) break;
  }
  return cancelled;
}

// Takes the index of the timer, not of the slot. The timer is switched off before anything else,
// so the wait does not repeat and the slot can be parked in again.
void Verify::RunDelayedSkimmerSpot(int index) {
  node_.scheduler.Timer1[static_cast<std::size_t>(index)].Enabled(false);
  const int k = index - kFirstParkTimer;
  if (k < 0 || k >= kParkedSlots) return;
  ParkedSpot& slot = ParkedSpotSlots[static_cast<std::size_t>(k)];
  if (slot.ParkedRecord.empty()) return;
  link::Link& link = node_.link;
  // Puts the caller's stream back on every way out, an exception included.
  struct StreamBack {
    link::Link& link;
    int stream;
    ~StreamBack() { link.CurrentStream = stream; }
  } back{link, link.CurrentStream};
  link.CurrentStream = 0;
  const std::string record = std::move(slot.ParkedRecord);
  // A moved-from string may hold anything; the clear makes sure the test for an empty record above
  // works if this slot's handler runs again without a new spot.
  slot.ParkedRecord.clear();
  core::SplitToArray(record, node_.nodes.RxSplit, "^");
  SkimmerProcessor(record, k);
  // Whatever the second look released goes out now, not after some later link line.
  link.CurrentStream = 0;
  link.SendHeldFirstSpots();
}

// Each return inside the trapped block ends the work on this spot without sending it; an exception
// becomes an error-log line. Only a true result from ReverifyAgainstRing leads to ReverifySend.
void Verify::SkimmerProcessor(const std::string& record, int parkedSlot) {
  // The intake labels the spot by this flag; it must not outlive the spot.
  struct Lower {
    bool& flag;
    ~Lower() { flag = false; }
  } lower{SkimmerProcessorSpot};
  SkimmerProcessorSpot = true;
  // Declared outside the trapped block because the error handler reads its stage.
  Reverify s;
  s.parkedSlot = parkedSlot;
  core::TrapVoid(
      node_.core.errors, "Skimmer Processor",
      [&] {
        ui::MainWindow& ui = node_.ui;
        const bool diag = node_.settings.MonitorMode == 6;
        geo::Lookup& lookup = node_.geo.lookup;
        lookup.LookupSlot = 0;
        s.started = core::Dates::PerfCounter();
        SpotModeCode = 0;
        node_.utc.CheckTodaysDate();
        s.now = node_.utc.EpochMinutes;

        // The record: a PC11 sentence of at least ten fields.
        s.stage = 1;
        if (!record.starts_with("PC11")) return;
        std::size_t from = 0;
        // Cuts at the first ten carets only. Whatever follows stays whole as the eleventh field,
        // so a held QZ11 line keeps its own carets. Nine carets give exactly ten fields, the
        // fewest accepted.
        for (int i = 0; i < 10; ++i) {
          const std::size_t hat = record.find('^', from);
          if (hat == std::string::npos) break;
          s.f.push_back(record.substr(from, hat - from));
          from = hat + 1;
        }
        s.f.push_back(record.substr(from));
        if (s.f.size() < 10) {
          node_.core.files.AppendToHd(BustedFolder() / ("BadFormat-" + node_.core.dates.EnglishDate(0) + ".txt"),
                                      record);
          return;
        }
        // From here on the shared split has the same limit of eleven fields as this spot's own.
        node_.nodes.RxSplit = s.f;
        FeedSpotRecord[7] = s.f[7];
        if (s.f.size() > 10 && UniqueSpotArray::IsHeldLine(s.f[10])) s.qz11 = s.f[10];

        // Only a CQ or a beacon is judged again.
        s.comment = s.f[5];
        if (!s.comment.ends_with(" CQ")) {
          // The search begins at the record's fiftieth character, so the word earlier in the
          // sentence does not make a beacon.
          if (record.size() < 50 || record.find(" BEACON", 49) == std::string::npos) return;
          s.beaconKind = 1;
        }
        s.spotter = s.f[6];
        s.freqText = s.f[1];
        s.dx = s.f[2];
        s.date = s.f[3];
        s.time = s.f[4];
        FeedSpotRecord[1] = s.freqText;
        FeedSpotRecord[2] = s.dx;
        // The width is never less than the date's own length, so RightIn pads but does not cut: a
        // date of ten characters gets one leading blank.
        FeedSpotRecord[3] = RightIn(s.date, std::max<std::size_t>(11, s.date.size()));
        FeedSpotRecord[4] = s.time;
        FeedSpotRecord[6] = s.spotter;

        s.stage = 10001;
        // The first mode word found decides. A CW comment leaves SpotModeCode at 0 here; it
        // becomes 1 further down, if the comment begins with C.
        if (s.comment.find("CW") != std::string::npos) {
          s.row = 0;
        } else if (s.comment.find("RTTY") != std::string::npos) {
          s.row = 2;
          SpotModeCode = 45;
          // The reported figures are replaced by fixed text, and this is the comment that goes
          // out.
          s.comment = "RTTY     dB CQ";
        } else if (s.comment.find("PSK") != std::string::npos) {
          s.row = 3;
          SpotModeCode = s.comment.find("PSK125") != std::string::npos ? 125
                         : s.comment.find("PSK63") != std::string::npos ? 63
                                                                         : 31;
        } else {
          return;  // no mode the ring of recent text-mode spots keeps
        }

        s.stage = 100;
        std::string hhmm = s.time.substr(0, 4);
        node_.core.dates.TimeTextToMinutes(hhmm);
        // A day has 1440 minutes, so 1439 is the last value accepted.
        if (node_.core.dates.TimeTextMinutes >= 1440) return;
        s.spotMinute = node_.utc.MidnightMinutes + node_.core.dates.TimeTextMinutes;
        lookup.Slot().DxCall = s.dx;

        s.stage = 108;
        const std::string_view spotterBase = SkimmerBase(s.spotter);
        // Both sides are reduced by SkimmerBase before they are compared. A refused skimmer's spot
        // vanishes without a busted report, unlike a refused DX call below.
        for (const std::string& e : node_.settings.SkimmerNok.Entries()) {
          if (SkimmerBase(e) != spotterBase) continue;
          if (diag) ui.DupeMsg(" SkimmerNok", ui::ColorBlue);
          return;
        }
        s.stage = 109;
        for (const std::string& e : node_.settings.DxNok.Entries()) {
          if (e != s.dx) continue;
          if (diag) ui.DupeMsg(" DxNok", ui::ColorBlue);
          ReverifyBustedReport(s, "*Sysop Add*    ");
          return;
        }

        s.stage = 110;
        if (s.comment.starts_with('C')) {
          SpotModeCode = 1;
          s.notCw = false;
        } else if (s.comment.starts_with("BPSK") || s.comment.starts_with("QPSK")) {
          // The comment's fourteenth and fifteenth characters move up to stand right after "PSK",
          // followed by the text from the sixth character on. The size tests keep substr from
          // throwing on a short comment.
          const std::string head = s.comment.size() > 13 ? s.comment.substr(13, 2) : std::string();
          s.comment = "PSK" + head + (s.comment.size() > 5 ? s.comment.substr(5) : std::string());
          s.notCw = true;
        } else if (s.comment.starts_with("RTTY")) {
          s.notCw = true;
          s.row = 2;
        } else if (!s.comment.empty() && s.comment[0] != 'B' && s.comment[0] != 'Q' && s.comment[0] != 'R') {
          s.notCw = true;
        }
        FeedSpotRecord[5] = s.comment;

        s.stage = 111;
        // Kilohertz to units of 100 Hz: 14025.1 becomes 140251. Rounding rather than cutting
        // absorbs the small errors of the decimal fraction.
        s.freq = static_cast<std::int64_t>(core::BankersRound(core::Val(s.freqText) * 10.0));
        const std::int64_t F = s.freq;
        const bool vhfVerified = node_.settings.SkimmerVhfUhfSpotsVerified;
        auto badFreq = [&] {
          if (diag) ui.DupeMsg(" Bad Freq ", ui::ColorMagenta);
        };
        // The limits fall from branch to branch, so each test relies on the ones before it having
        // failed. The gaps between the bands are refused: 1500000, or 150 MHz, fails the first
        // test and passes the second. Lower frequencies that match no branch keep their mode code.
        if (F > 4000000) {
          if (SpotModeCode == 1) SpotModeCode = 41;
        } else if (F > 1480000) {
          badFreq();
          return;
        } else if (F >= 1440000) {
          if (s.row == 1) {
            SpotModeCode = 21;
          } else if (SpotModeCode == 1) {
            SpotModeCode = 20;
          }
          s.sendUnverified = true;
        } else if (F > 706500) {
          badFreq();
          return;
        } else if (F >= 699000) {
          if (SpotModeCode == 1) SpotModeCode = 40;
          s.sendUnverified = true;
        } else if (F > 540000) {
          badFreq();
          return;
        } else if (F > 500000) {
          if (SpotModeCode == 1) {
            SpotModeCode = 6;
          } else if (SpotModeCode != 8) {
            // Between 50 and 54 MHz, RTTY and PSK spots end here, since their codes are neither 1
            // nor 8.
            return;
          }
          s.sendUnverified = !vhfVerified;
        } else if (F >= 52501 && F < 54500) {
          s.sendUnverified = true;
          // Replaces whatever code the mode gave, so RTTY here becomes 50 instead of 45.
          SpotModeCode = s.notCw ? 50 : 51;
        }

        s.stage = 114;
        if (s.notCw) {
          if (SpotModeCode == 12) SpotModeCode = 125;
          static constexpr int kCodes[] = {1, 6, 8, 20, 21, 31, 40, 45, 50, 63, 125};
          if (std::find(std::begin(kCodes), std::end(kCodes), SpotModeCode) == std::end(kCodes)) {
            s.stage = 1143;
            // The log gets the size of the record and the code, not the feed's own text.
            node_.core.errors.ErrorHandler("Skimmer Processor", " record of " + core::InputSize(record) +
                                                                    " Where = 1143 " + std::to_string(SpotModeCode));
            return;
          }
          // The spot keeps its own frequency.
          s.sendUnverified = s.row == 1 || !node_.settings.SkimmerDataSpotsVerified;
        }

        if (ReverifyAgainstRing(s)) ReverifySend(s);
      },
      [&](const std::exception& e) {
        node_.spots.FeedSpotFlag = false;
        // No restart: a bad record loses only itself.
        return core::Describe(e) + " record of " + core::InputSize(record) + " Where = " + std::to_string(s.stage) +
               " " + std::to_string(SpotModeCode);
      });
}

// Expires old entries, walks the row from newest to oldest until an entry settles the outcome,
// then updates the ring. Returns true if the spot is to be sent. On that path r.current must point
// at the spot's own entry, because FeedSpotKey is read from it.
bool Verify::ReverifyAgainstRing(Reverify& s) {
  ui::MainWindow& ui = node_.ui;
  const bool diag = node_.settings.MonitorMode == 6;
  const int row = s.row;
  UniqueSpotArray::Row& r = Unique.Rows[static_cast<std::size_t>(row)];
  const std::int64_t F = s.freq;
  // Row 1 compares within 3 kHz either way, the other rows within 0.3 kHz.
  const std::int64_t window = row == 1 ? 30 : 3;
  const std::string_view spotterBase = SkimmerBase(s.spotter);

  s.stage = 115;
  const bool empty = Unique.ExpireRow(
      row, s.now, false, [this](const std::string& skimmer) { return OnDoNotVerify(skimmer); },
      [&](int p) {
        const std::size_t k = static_cast<std::size_t>(p);
        for (const std::string& e : node_.settings.SkimmerDoNotVerify.Entries()) {
          if (e == r.dx[k]) return;
        }
        UniqueReport();
        Unique.ClearEntry(row, p);
      });

  // New is also the result when no entry settles the matter. Only Dropped leaves before the key
  // and the statistics are set; a New spot may still be held back at the end.
  enum class Outcome { New, Confirmed, NotVerified, AsIs, Dropped } outcome = Outcome::New;
  // The entry at i takes this spot's report as its newest: in place within the clock's
  // minute, else as a new head entry.
  auto takeOver = [&](int i) {
    const std::size_t k = static_cast<std::size_t>(i);
    r.current = i;
    if (r.minute[k] == s.now) {
      r.skimmer[k].assign(spotterBase);
      r.spotMinute[k] = static_cast<std::int32_t>(s.spotMinute);
      // The move to the head is skipped on this branch, so an entry without a key gets one here.
      if (r.key[k] == 0) r.key[k] = ++r.serial;
    } else {
      Unique.MoveEntryToHead(row, i, s.now, s.spotMinute, s.dx, F, spotterBase);
      // After the move the entry is the newest one, and index i no longer stands for it.
      r.current = r.newest;
    }
  };
  auto notVerified = [&](int i, int slotNumber) {
    // Set before takeOver, which may move the entry away from i.
    r.count[static_cast<std::size_t>(i)] = "1";
    ReverifyNotVerifiedReport(s, slotNumber);
    takeOver(i);
    SpotVerified = true;
    outcome = Outcome::NotVerified;
  };

  s.stage = 120;
  SpotVerified = false;
  bool again = !empty;
  while (again) {
    again = false;
    // Newest first over the whole row; no twelve-minute stop.
    auto visit = [&](int i) -> bool {  // true: the walk ends
      const std::size_t k = static_cast<std::size_t>(i);
      if (r.dx[k].empty()) return false;
      const std::int64_t fi = r.freq[k];
      const bool inWindow = fi >= F - window && fi <= F + window;
      const bool sameDx = r.dx[k] == s.dx;
      if (!inWindow) {
        // The same call on half the frequency: with F at 140500, an entry between 70247 and 70253
        // makes this spot a second harmonic, provided it is fresh and the mode code is 1.
        if (!sameDx || r.minute[k] + kHarmonicMinutes <= s.now) return false;
        const std::int64_t q = F / 2;
        if (fi > q + 3 || fi < q - 3 || SpotModeCode != 1) return false;
        if (diag) ui.DupeMsg("\r\n                          Second Harmonic of " + r.dx[k], ui::ColorBlue);
        ReverifyBustedReport(s, "*2nd Harmonic*0");
        outcome = Outcome::Dropped;
        return true;
      }
      if (sameDx) {
        std::string& count = r.count[k];
        if (SkimmerBase(r.skimmer[k]) != spotterBase) {
          // Another skimmer's report of the call: a confirmation.
          s.stage = 130;
          // Each parked report stopped here counts as a further report of the call.
          for (int n = CancelParkedSpots(s.dx, F, false); n > 0; --n) UniqueSpotArray::CountUp(count);
          if (UniqueSpotArray::IsHeldLine(count)) {
            // The first report was held until now and is queued for SendHeldFirstSpots; the 2
            // stands for that report and this one.
            HeldFirstSpots.push_back(std::move(count));
            count = "2";
          } else {
            UniqueSpotArray::CountUp(count);
          }
          takeOver(i);
          SpotVerified = true;
          outcome = Outcome::Confirmed;
          return true;
        }
        s.stage = 131;
        // Must come before the test for equal times: the spot's own entry can carry the same spot
        // minute and would otherwise drop the spot as its own duplicate.
        if (UniqueSpotArray::IsHeldLine(count)) {
          // The spot's own entry, still unconfirmed: it goes out as not verified.
          notVerified(i, s.parkedSlot);
          return true;
        }
        if (r.spotMinute[k] == s.spotMinute) {
          if (diag) {
            ui.DupeMsg(i == r.newest ? " Dupe 4 same node, same freq, same time = dropped"
                                     : " Dupe 4 same node, same freq, same time dropped",
                       ui::ColorMagenta);
          }
          outcome = Outcome::Dropped;
          return true;
        }
        if (r.minute[k] == s.now) {
          if (diag) ui.DupeMsg(" Dupe 1 dropped", ui::ColorMagenta);
          outcome = Outcome::Dropped;
          return true;
        }
        int cancelled = -1;
        // An earlier report of this call is still waiting. Its wait is stopped and this spot goes
        // out in its place, so the two do not both appear.
        if (CancelParkedSpots(s.dx, F, true, &cancelled) > 0) {
          notVerified(i, cancelled);
          return true;
        }
        if (OnDoNotVerify(s.spotter)) {
          // Slots run from 0 to kParkedSlots - 1, so this number says that no slot was involved.
          notVerified(i, kParkedSlots);
          return true;
        }
        const std::int64_t apart = s.now - r.minute[k];
        if (apart <= kDupe2Minutes) {
          if (diag) {
            ui.DupeMsg(" Dupe 2 " + Str(apart) + " mins apart  " + Str(F) + "  " + Str(fi), ui::ColorMagenta);
          }
          // The outcome is still New, so the spot gets a fresh entry below although the older one
          // remains.
          return true;  // a new spot
        }
        // Reached only when the entry is more than 11 minutes old. One with a key is renewed and
        // the spot goes out as it is.
        if (r.key[k] != 0) {
          r.current = i;
          const std::int64_t key = Unique.MoveEntryToHead(row, i, s.now, s.spotMinute, s.dx, F, spotterBase);
          r.current = r.newest;
          if (diag) ui.DupeMsg(" Dupe 6 NEW" + Str(key), ui::ColorBlue);
          outcome = Outcome::AsIs;
          return true;
        }
        // A stale entry without a key: forgotten, and the walk starts again.
        r.dx[k].clear();
        r.dxHash[k] = 0;
        r.freq[k] = 0;
        // The cleared entry has no call, so the next walk passes over it. Each restart uses up one
        // entry, which keeps the loop finite.
        again = true;
        return true;
      }

      // Another call on this frequency: a busted decode of a well-confirmed call?
      s.stage = 140;
      std::string& count = r.count[k];
      // A held line is not a count, so it cannot show how well the other call is confirmed.
      if (UniqueSpotArray::IsHeldLine(count)) return false;
      const int similarity = EditDistance(s.dx, r.dx[k], row);
      const int threshold = row == 1 ? 100 : 50;
      // A higher result means more alike. Exactly 50 is not enough by itself; it needs one call to
      // lie wholly inside the other.
      bool candidate = similarity > threshold;
      if (similarity == 50) {
        const std::string& a = s.dx.size() <= r.dx[k].size() ? s.dx : r.dx[k];
        const std::string& b = s.dx.size() <= r.dx[k].size() ? r.dx[k] : s.dx;
        if (b.find(a) != std::string::npos) {
          candidate = true;
          if (diag) ui.DupeMsg(" Instr ", ui::ColorMagenta);
        }
      }
      if (!candidate) return false;
      const std::int64_t v = static_cast<std::int64_t>(core::Val(count));
      if (v > 4) {
        // Built before the count is lowered, so a count of 5 is reported as 5 and stored as 4.
        const std::string reason = Over15(r.dx[k], count);
        if (diag) ui.DupeMsgAligned(r.dx[k], ui::ColorBlue);
        count = Str(v - 1);
        ReverifyBustedReport(s, reason);
      } else {
        // Each lookalike costs the entry a point: 4 becomes 3 and the entry stays, 1 becomes 0 and
        // the entry is cleared. The new spot is dropped either way.
        count = Str(v - 1);
        if (v - 1 < 1) Unique.ClearEntry(row, i);
        if (diag) ui.DupeMsg(" Ok-Not", ui::ColorMagenta);
      }
      outcome = Outcome::Dropped;
      return true;
    };
    const int from1 = r.newest;
    // When the ring has wrapped, the walk takes two stretches. With newest 2 and oldest 5 it
    // visits 2, 1, 0, then Capacity down to 5; Capacity is itself a valid index.
    const int to1 = r.oldest <= r.newest ? r.oldest : 0;
    bool ended = false;
    for (int i = from1; i >= to1 && !ended; --i) ended = visit(i);
    if (!ended && r.oldest > r.newest) {
      for (int i = Unique.Capacity; i >= r.oldest && !ended; --i) ended = visit(i);
    }
  }
  if (outcome == Outcome::Dropped) return false;

  s.stage = 200;
  bool send = true;
  if (outcome == Outcome::New) {
    // The spot has had its wait: it is not parked again.
    const int p = Unique.AppendEntry(row, s.now, s.spotMinute, s.dx, F);
    r.skimmer[static_cast<std::size_t>(p)].assign(spotterBase);
    r.current = p;
    if (s.sendUnverified || s.beaconKind != 0 || OnDoNotVerify(s.spotter)) {
      // Only a spot let out because of its skimmer is reported as not verified; band, mode and
      // beacon cases go out without a report.
      if (!s.sendUnverified && s.beaconKind == 0) ReverifyNotVerifiedReport(s, s.parkedSlot);
      r.count[static_cast<std::size_t>(p)] = "1";
      const std::int64_t key = Unique.MoveEntryToHead(row, p, s.now, s.spotMinute, s.dx, F, spotterBase);
      r.current = r.newest;
      if (diag) ui.DupeMsg(" NEW" + Str(key), ui::ColorBlue);
      UnverifiedSpotSent = true;
    } else {
      // A skimmer since taken off the list: its spot waits for a confirmation like any
      // other, holding its QZ11 line.
      r.count[static_cast<std::size_t>(p)] = s.qz11;
      if (diag) ui.DupeMsg(" NEW", ui::ColorBlue);
      ui.RefreshAllStatLabels();
      send = false;
    }
  } else if (outcome == Outcome::AsIs || outcome == Outcome::NotVerified) {
    UnverifiedSpotSent = true;
  }
  // Read after all moves, when r.current is final.
  FeedSpotKey = r.key[static_cast<std::size_t>(r.current)];
  if (outcome == Outcome::Confirmed && diag) ui.DupeMsg(Str(FeedSpotKey), ui::ColorBlue);

  ui.SpotDataText[67] = Str(r.newest);
  ui.SpotDataText[70] = Str(r.oldest);
  core::Dates& dates = node_.core.dates;
  dates.PerfStart = s.started;
  dates.PerfEnd = core::Dates::PerfCounter();
  ui.SpotDataText[68] = dates.ElapsedTime();
  return send;
}

void Verify::ReverifySend(Reverify& s) {
  s.stage = 2007;
  // Fields 1 to 7 were set from this record; 0, 8 and 9 go out as FeedSpotRecord already holds
  // them.
  core::StringArray pc(FeedSpotRecord.begin(), FeedSpotRecord.begin() + 10);
  pc[6] = std::string(SkimmerBase(pc[6]));
  // The shared split must match the sentence handed over, with the spotter reduced to its base.
  node_.nodes.RxSplit = pc;
  const std::string line = core::FastJoin(pc, "^", -1);
  node_.spots.ProcessPC11(line, false, false);
}

void Verify::ReverifyBustedReport(const Reverify& s, std::string_view reason) {
  node_.ui.SpotDataText[66] = std::to_string(BustedCount);
  std::size_t length = 0;
  // BustedLine sets length, the part meant for the day file; the monitor and the ring get the
  // whole line.
  std::string line = BustedLine(s.date, BustedSpot{s.dx, s.spotter, s.freqText, s.time, s.row, false}, reason, length);
  node_.core.files.AppendToHd(BustedFolder() / ("Busted-" + node_.core.dates.EnglishDate(0) + ".txt"),
                              std::string_view(line).substr(0, length));
  if (node_.settings.MonitorMode == 8) MonitorLine(line, "Monitoring Busted Spots", false);
  BustedRing.Add(std::move(line));
}

// The slot number appears only in the diagnostic message, not in the line that is stored.
void Verify::ReverifyNotVerifiedReport(const Reverify& s, int slotNumber) {
  if (node_.settings.MonitorMode == 6) {
    node_.ui.DupeMsg("\r\n                                  Not Verified " + std::to_string(slotNumber), ui::ColorBlue);
  }
  // The call fills 12 columns and the frequency ends in the eighth column after it, so the lines
  // align.
  std::string line = " " + s.date.substr(0, 6) + " " + s.time + " " + LeftIn(s.dx, 12) + RightIn(s.freqText, 8) +
                     " " + Over15("Not Verified", "1") + " " + s.spotter;
  node_.core.files.AppendToHd(BustedFolder() / ("NotVerified-" + node_.core.dates.EnglishDate(0) + ".txt"), line);
  if (node_.settings.MonitorMode == 10) MonitorLine(line, "Monitoring Busted Spots", false);
  // The line is given away here, so the file and the monitor must have used it before.
  NotVerifiedRing.Add(std::move(line));
}

// Counts and records the event only; the caller clears the ring entry.
void Verify::UniqueReport() {
  ++UniqueCount;
  node_.ui.SpotDataText[71] = std::to_string(UniqueCount);
  const std::string entry = " * No Data * ";
  node_.core.files.AppendToHd(BustedFolder() / ("Unique-" + node_.core.dates.EnglishDate(0) + ".txt"), entry + " ",
                              kUniqueHeader);
  if (node_.settings.MonitorMode == 9) MonitorLine(entry, "Monitoring Unique Spots", false);
  UniqueRing.Add(entry);
}

}  // namespace qz::verify
