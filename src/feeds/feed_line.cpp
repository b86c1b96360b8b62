// DxSplitter: one fixed-column "DX de" line of a skimmer, RBN or RBN FT8 stream read into
// the feed spot in hand, its comment rewritten into the one template of its mode.
#include <cmath>
#include <stdexcept>

#include "app/node.h"
#include "feeds/columns.h"
#include "feeds/feeds.h"
#include "ui/form.h"

namespace qz::feeds {

namespace {

// Compares plain ASCII ranges, so the result depends on no locale and a negative char is simply no
// digit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The signed three-character SNR of the FT8, FT4, RTTY and MSK144 templates.
std::string SignedSnr(double value) {
  // Halves go to the even neighbour, so 2.5 becomes 2. A single digit is padded after its sign: -5
  // gives "- 5", 7 gives "+ 7", -12 gives "-12". The width of three holds from -99 to 99.
  const long n = std::lround(core::BankersRound(value));
  if (n <= -10) return std::to_string(n);
  if (n < 0) return "- " + std::to_string(-n);
  if (n < 10) return "+ " + std::to_string(n);
  return "+" + std::to_string(n);
}

// Strips blanks only, not tabs. The result points into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

int MinutesBetween(int now, int then) {
  constexpr int kDay = 1440;
  // The remainder takes the sign of the dividend in C++, so a day is added before the second one.
  // For now 0 and then 1439, -1439 becomes 1; for now 1439 and then 0, 1439 is at least 720 and
  // becomes -1.
  const int d = ((now - then) % kDay + kDay) % kDay;
  return d >= kDay / 2 ? d - kDay : d;
}

bool HasRecordBreaker(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte; the
    // cast lets such bytes through.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '^' || c == '~') return true;
  }
  return false;
}

// Works through numbered steps and leaves at the first one that refuses the line. Both arguments
// are changed on the way, so after false the spot may be half filled and the line may have gained
// a colon. Columns count from 1, so column 17 is line[16]. The step number exists for the error
// text alone.
bool Feeds::DxSplitter(std::string& line, FeedSpot& spot) {
  int step = 0;
  return core::Trap(
      node_.core.errors, "DxSplitter ", false,
      [&] {
        ui::MainWindow& ui = node_.ui;
        const bool diag = node_.settings.MonitorMode == 6;
        const int s = spot.slot;

        // 1. shape. A line that carries "^", "~" or a control byte anywhere is refused whole:
        // in a call or a comment such a byte would add fields to the QZ11 line, the spot
        // file and a parked PC11 record.
        step = 1;
        // The length test has to precede the time step, where size() - 5 would wrap round on a
        // very short line.
        if (!line.starts_with("DX ") || line.size() < 75) return false;
        if (HasRecordBreaker(line)) {
          ++BadByteLines;
          return false;
        }

        // 2. time
        step = 2;
        // The time is taken from the end of the line, not from a fixed column, so nothing may
        // follow the "Z".
        spot.timeText = line.substr(line.size() - 5);
        std::string hhmm = spot.timeText.substr(0, 4);
        node_.core.dates.TimeTextToMinutes(hhmm);
        // The conversion leaves its result in a shared field, which is read before another
        // conversion can replace it.
        spot.minuteOfDay = node_.core.dates.TimeTextMinutes;
        ui.SpotDataText[88] = spot.timeText;
        ui.SpotDataText[89] = node_.startup.UtcTimeText;
        // Minutes of the day wrap at midnight: a line of 2359 read at 0000 is a minute old,
        // and its minute belongs to the day before.
        const int age = MinutesBetween(node_.utc.MinuteOfDay, spot.minuteOfDay);
        // A line may be up to two minutes behind the clock or ahead of it. One of 0000 read at
        // 2359 has age -1, and the sum below then lands on minute 1440, the first of the next day.
        if (std::abs(age) > 2) return false;
        spot.epochMinutes = node_.utc.MidnightMinutes + node_.utc.MinuteOfDay - age;
        spot.beaconKind = 0;

        // 3. the "-#:" marker
        step = 3;
        int p = 0;
        int x = 0;
        if (spot.reporter) {
          p = Col(line, 8, ":");
        } else {
          // The column of the marker serves twice: x takes "-#" off the spotter's length, and the
          // frequency text starts at p + 3.
          p = Col(line, 8, "-#:");
          x = p != 0 ? 2 : 0;
        }

        // 4. colon, repaired where a skimmer lost it
        step = 4;
        int c = Col(line, 8, ":");
        if (c == 0) {
          // Columns 15 and 16 are filled and 17 is blank: the colon replaces the blank and the
          // later columns stay put.
          if (Col(line, 15, " ") == 17) {
            line[16] = ':';
          } else if (Col(line, 16, "14") == 17) {
            // Here the frequency follows the spotter directly, so the colon is inserted and
            // everything after it moves one column right.
            line.insert(16, 1, ':');
          } else {
            return false;
          }
          c = 17;
        }

        // 5. spotter
        step = 5;
        // With the marker in column 12 the colon is in 14, and 14 - 7 - 2 leaves five characters,
        // columns 7 to 11.
        int length = spot.reporter ? c - 7 : c - 7 - x;
        if (Mid(line, 7, length).find("/QRP") != std::string_view::npos) length -= 4;
        // A spotter of nothing but "/QRP" comes down to length 0 and is refused here.
        if (length <= 0) return false;
        spot.spotter.assign(Mid(line, 7, length));

        // 6. skimmers the sysop refused, by base call
        step = 6;
        {
          // Cuts at the first "-", or keeps the whole call when there is none. "AB1CD-2" is
          // therefore refused by an entry "AB1CD", while an entry that itself holds a "-" can
          // match nothing.
          const std::string_view base = std::string_view(spot.spotter).substr(0, spot.spotter.find('-'));
          for (const std::string& e : node_.settings.SkimmerNok.Entries()) {
            if (e == base) {
              if (diag) ui.DupeMsg(" SkimmerNok", ui::ColorMagenta);
              return false;
            }
          }
        }

        // 7. spotter form: a seven-character skimmer call ending in a digit lost its "-"
        step = 7;
        // A slot outside the table makes at() throw, which ends this line instead of touching
        // memory beyond the array.
        FeedSlotState& state = Slots.at(static_cast<std::size_t>(s));
        verify::Verify& verify = node_.verify;
        if (spot.reporter) {
          // 7-8. a reporter spotter must look like a call and not be one found bad before
          if (!node_.link.ValidCall(spot.spotter, false)) {
            state.SkSpotterBad = true;
            verify.TempBadSkSptr(spot.spotter);
            if (diag) ui.DupeMsg(" Dropped, Bad Spotter", ui::ColorMagenta);
            return false;
          }
          // Cleared before the second test, so that the slot's state speaks of this line's spotter
          // and not of the one before.
          state.SkSpotterBad = false;
          step = 8;
          if (verify.IsTempBadSkSptr(spot.spotter)) {
            state.SkSpotterBad = true;
            if (diag) ui.DupeMsg(" Dropped, Bad Spotter", ui::ColorMagenta);
            return false;
          }
        } else {
          const std::string& sp = spot.spotter;
          if (sp.size() > 6 && sp.find('-', 4) == std::string::npos && sp.find('/', 3) == std::string::npos &&
              IsDigit(sp.back())) {
            // "AB1CDE2" becomes "AB1CDE-2". sp refers to the very string being assigned, which
            // works because the right side is built in full first.
            spot.spotter = sp.substr(0, 6) + "-" + sp.back();
          }
        }

        auto signedSnr = [&] {
          // The value fills the three columns before the blank in front of "dB": with "dB" in
          // column 49 that is 45 to 47. A line without "dB" there counts as 0 and shows "+ 0".
          const int k = Col(line, 45, "dB");
          return SignedSnr(k >= 5 ? core::Val(Mid(line, k - 4, 3)) : 0.0);
        };
        // The FT8 and FT4 templates, with the audio offset when it is not 0.
        auto digitalComment = [&](std::string_view name) {
          if (core::Val(spot.audioOffset) != 0) {
            spot.comment = std::string(name) + "      dB      Hz";
            const std::string_view offset = Trimmed(spot.audioOffset);
            // The offset is set right-aligned to end in column 16, so four digits start in column
            // 13. The size test keeps the start at column 1 or later.
            if (offset.size() <= 16) Put(spot.comment, 17 - static_cast<int>(offset.size()), offset);
          } else {
            spot.comment = std::string(name) + "      dB";
            if (name == "FT4" && spot.audioOffset.empty()) spot.audioOffset = "    ";
          }
          // Written after the offset, so that an overlong offset cannot cover the SNR in columns 6
          // to 8.
          Put(spot.comment, 6, signedSnr());
        };

        // The reporter reader has placed the spot already: its frequency, window and mode.
        // Every mode gets its own template here, so no spot carries the comment of the one
        // before it.
        if (spot.reporter) {
          step = 8;
          switch (spot.skMode) {
            case 1: digitalComment("FT8"); break;
            case 4: digitalComment("FT4"); break;
            case 8:
              spot.comment = "MSK144      dB";
              // The mode name is three letters longer than "FT8", so the SNR moves from column 6
              // to column 9.
              Put(spot.comment, 9, signedSnr());
              spot.flags |= kFlagMsk144;
              break;
            case 2:
              spot.comment = "RTTY  00 dB CQ";
              // The three characters replace a blank and the "00" of the template.
              Put(spot.comment, 6, signedSnr());
              break;
            case 3: {
              spot.comment = "PSK31    dB CQ";
              const int k = Col(line, 45, "dB");
              if (k >= 4) Put(spot.comment, 7, Mid(line, k - 3, 2));
              break;
            }
            default: return false;
          }
          // A mode 2 spot keeps the frequency and DX call it came with; if that call is empty,
          // step 15 refuses it.
          if (spot.skMode != 2) {
            step = 9;
            const int point = Col(line, 19, ".");
            // The DX call is read from three columns after the point: a point in column 22 gives
            // column 25. Without a point, column 33 is used.
            const int d = point == 0 ? 33 : point + 3;
            const int e = Col(line, d, "  ");
            step = 10;
            // The frequency comes from the slot's entry in the band plan, not from the text of the
            // line.
            spot.freq = node_.filters.bandPlan.FeedSlotFreq[static_cast<std::size_t>(s)];
            if (spot.freq.units <= 0) {
              if (diag) ui.DupeMsg(" Dropped, Bad Frequency", ui::ColorMagenta);
              return false;
            }
            spot.freqText = spot.freq.ToText();
            step = 11;
            if (spot.flags & (kFlagFt4 | kFlagMsk144)) {
              filters::BandPlan& plan = node_.filters.bandPlan;
              // The classifier is given only flags and slot, so the frequency must be in the plan
              // before the call. The MSK144 flag was set in the switch above; the FT4 flag has to
              // arrive with the spot.
              plan.SpotFreq = spot.freq;
              if (!plan.spotfreq2DxBM(filters::ClassifyInputs{spot.flags, s})) return false;
            }
            step = 12;
            // stop is the column after the last one wanted, hence size + 1 when the call runs to
            // the end of the line.
            const int stop = e == 0 ? static_cast<int>(line.size()) + 1 : e;
            std::string_view dx = Mid(line, d, stop - d);
            dx = dx.substr(0, dx.find(' '));
            spot.dx.assign(dx);
            // "<AB1CD>" becomes "AB1CD". A lone "<" becomes empty and is refused at step 15.
            if (spot.dx.starts_with('<')) spot.dx = spot.dx.size() >= 2 ? spot.dx.substr(1, spot.dx.size() - 2) : "";
          }
        } else {
          // 9. where the frequency ends
          step = 9;
          const int d = Col(line, 19, ".");
          // Thrown rather than returned, so a line without a point reaches the error text with its
          // size and step, while ordinary refusals return quietly.
          if (d == 0) throw std::invalid_argument("no frequency point");
          const int e = Col(line, d, "  ");
          if (e == 0) return false;

          // 10. frequency
          step = 10;
          core::Freq freq;
          // With the marker in column 12 and the double blank at 25, columns 15 to 24 are parsed.
          // Without a marker the frequency stays 0 and the line is dropped.
          if (p != 0) freq = core::Freq::Parse(Mid(line, p + 3, e - (p + 3)));
          if (freq.units <= 0) {
            if (diag) ui.DupeMsg(" Dropped, Bad Frequency", ui::ColorMagenta);
            return false;
          }
          spot.freq = freq;
          spot.freqText = freq.ToText();

          // 11. band plan
          step = 11;
          filters::BandPlan& plan = node_.filters.bandPlan;
          plan.SpotFreq = freq;
          // The mode is read only after this call, so the flags passed are still those the caller
          // set.
          if (!plan.spotfreq2DxBM(filters::ClassifyInputs{spot.flags, s})) return false;

          // 12. DX call
          step = 12;
          {
            // The search starts past the first letter of the call, clear of the two blanks before
            // it: for e = 25 the call starts at 27 and the search at 28.
            const int end = Col(line, e + 3, "  ");
            const int stop = end == 0 ? static_cast<int>(line.size()) + 1 : end;
            spot.dx.assign(Mid(line, e + 2, stop - (e + 2)));
            if (spot.dx.starts_with('<')) spot.dx = spot.dx.size() >= 2 ? spot.dx.substr(1, spot.dx.size() - 2) : "";
          }

          // 13. the mode letter
          step = 13;
          char m = '\0';
          std::string_view pskWord;
          if (s == kRbnFt8Slot) {
            const int k = Col(line, 45, "dB ");
            if (k > 48) {
              if (Col(line, 40, "FT8 ") != 0) {
                m = '8';
              } else if (Col(line, 40, "FT4 ") != 0) {
                m = '4';
              }
            }
          } else if (s == kRbnSlot) {
            // PSK is looked for by name before the letter is tried, so such a line never reaches
            // the letter rules below.
            for (std::string_view w : {"PSK63 ", "PSK31 ", "PSK125 "}) {
              if (Col(line, 40, w) != 0) {
                pskWord = w.substr(0, w.size() - 1);
                break;
              }
            }
            if (pskWord.empty()) {
              const int k = Col(line, 30, "dB ");
              // The letter is the last of the three-letter unit after the speed: with "dB" in
              // column 49 the speed is in 53 and 54 and "WPM" in 56 to 58, so column 58 gives "M".
              if (k != 0) m = At(line, k + 9);
            }
          } else {
            const int k = Col(line, 45, "dB ");
            if (k != 0) m = At(line, k + 9);
          }

          // 14. the mode's rule
          step = 14;
          if (!pskWord.empty()) {
            const int k = Col(line, 6, "dB");
            if (pskWord == "PSK125") {
              spot.comment = "PSK125    dB CQ";
              // "PSK125" is one letter longer than the other two names, so its SNR starts one
              // column later.
              Put(spot.comment, 8, Mid(line, k - 3, 2));
            } else {
              spot.comment = std::string(pskWord) + "    dB CQ";
              Put(spot.comment, 7, Mid(line, k - 3, 2));
            }
            spot.flags |= kFlagPsk;
            spot.skMode = 3;
            spot.dxGrid = "    ";
          } else if (m == 'M') {
            spot.flags |= kFlagCwSkimmer;
            spot.skMode = 0;
            const std::string& dx = spot.dx;
            // Both tests are needed: "/B" must lie beyond the first three characters, and the call
            // must end in one of the beacon suffixes.
            if (dx.find("/B", 3) != std::string::npos &&
                (dx.ends_with("/B") || dx.ends_with("/BC") || dx.ends_with("/BCN") || dx.ends_with("/BEACON"))) {
              spot.beaconKind = 1;
              spot.flags |= kFlagBeacon;
            }
            // The text of the line outranks the suffix of the call: "NCDXF" turns kind 1 into 2,
            // unless "BEACON" is found first.
            if (Col(line, 60, "BEACON") != 0) {
              spot.beaconKind = 1;
              spot.flags |= kFlagBeacon;
            } else if (Col(line, 60, "NCDXF") != 0) {
              spot.beaconKind = 2;
              spot.flags |= kFlagBeacon;
            }
            // The limit is inclusive: at exactly 50000 kHz a plain CW spot without " CQ" is still
            // refused. Beacons are exempt, so their kind must be settled first.
            if (spot.beaconKind == 0 && Col(line, 51, " CQ") == 0 && freq <= core::Freq::FromKHz(50000)) return false;
            spot.comment = spot.beaconKind == 0   ? "CW    dB    WPM CQ"
                           : spot.beaconKind == 1 ? "CW    dB    WPM BEACON"
                                                  : "CW    dB    WPM NCDXF BCN";
            const int k = Col(line, 6, "dB");
            // The SNR goes to columns 4 and 5 and the speed to 10 and 11, the gaps on either side
            // of the template's "dB".
            Put(spot.comment, 4, Mid(line, k - 3, 2));
            Put(spot.comment, 10, Mid(line, k + 4, 2));
            spot.dxGrid = "    ";
          } else if (m == '8' || m == '4') {
            const bool ft8 = m == '8';
            spot.flags |= ft8 ? kFlagFt8 : kFlagFt4;
            spot.skMode = ft8 ? 1 : 4;
            if (s == kRbnFt8Slot) {
              // An offset in the line shifts the locator: it is read from column 66 when "Hz " is
              // found and from 55 otherwise.
              const int h = Col(line, 40, "Hz ");
              if (h != 0) {
                spot.audioOffset = core::Freq::Parse(Trimmed(Mid(line, h - 5, 5))).ToText();
                spot.dxGrid.assign(Mid(line, 66, 4));
              } else {
                spot.audioOffset.clear();
                spot.dxGrid.assign(Mid(line, 55, 4));
              }
            } else {
              spot.dxGrid.assign(Mid(line, 60, 4));
              spot.audioOffset.assign(Mid(line, 65, 4));
            }
            // Comes after the offset is stored, because the template is chosen by it.
            digitalComment(ft8 ? "FT8" : "FT4");
          } else if (m == 'S') {
            spot.flags |= kFlagRtty;
            spot.skMode = 2;
            spot.comment = "RTTY  00 dB CQ";
            Put(spot.comment, 6, signedSnr());
            spot.dxGrid = "    ";
          } else {
            return false;
          }
        }  // not a reporter line

        step = 15;
        if (spot.dx.empty()) return false;

        // 15. accept
        ui.SpotDataText[0] = spot.dx;
        // The "-#" is put back for the display only; the spot keeps the bare call.
        ui.SpotDataText[5] = spot.spotter + "-#";
        if (ui.SpotDataText[26] != spot.freqText) ui.SpotDataText[26] = spot.freqText;
        for (std::size_t i : {0, 5, 26}) ui.SpotDataColour[i] = ui::ColorGreen;
        ui.SpotDataText[41] = verify::GetMode(spot.skMode);
        // Reached by accepted spots alone: a refused line neither restarts the timer nor clears
        // the stream's idle count here.
        node_.scheduler.RestartTimer17();
        node_.link.Row(node_.link.CurrentStream).StreamIdleCount = 0;
        return true;
      },
      [&](const std::exception& e) {
        // The line itself stays out of the log: only its size and the step reached.
        return core::Describe(e) + " line of " + core::InputSize(line) + " " + std::to_string(step);
      });
}

}  // namespace qz::feeds
