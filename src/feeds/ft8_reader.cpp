// The FT8/PSK-reporter feed reader: what happens to text arriving on the feed's socket.
// The log-in with the node's callsign, the assembly of 75-character reporter lines across
// reads, and per line the clock check, the mode word, the spotter, the frequency window and
// the rewrite into the layout of the other feeds, before the line takes the same chain as
// every other feed spot. A bad line loses only itself.
#include <algorithm>
#include <optional>

#include "app/node.h"
#include "feeds/columns.h"
#include "feeds/feeds.h"
#include "feeds/ft8_windows.h"
#include "ui/form.h"

namespace qz::feeds {

// What lives for one arrival: the FT8 row found last and the frequency text written last.
struct Ft8Arrival {
  int ft8Row = -1;
  std::string freqText;  // ReporterFreqText
  bool lastSpotRefused = false;  // the batch's last DX line was refused before the slot took it
};

namespace {

constexpr std::size_t kLine = 75;
// The longest unfinished piece kept for the next arrival: a few lines. Text beyond it with no
// line end in it is no reporter line, and is dropped.
constexpr std::size_t kPartialLimit = 4 * (kLine + 2);

// Keeps an unfinished piece for the next arrival, its last kPartialLimit bytes at most. The
// first cut of a piece is logged (cut: the piece was cut, and logged, before).
void KeepPartial(std::string& kept, std::string piece, bool cut, core::ErrorLog& log) {
  if (piece.size() > kPartialLimit) {
    if (!cut) {
      log.ErrorHandler("WinsockFT8-DataArrival ",
                       "text without line end dropped, " + std::to_string(piece.size() - kPartialLimit) + " bytes");
    }
    piece.erase(0, piece.size() - kPartialLimit);
  }
  kept = std::move(piece);
}

constexpr int kStaleMinutes = 8;

// The mode words, in the order they are tried: the first text found in columns 46-51
// decides. A row without a box is always dropped.
struct ModeWordRow {
  std::string_view text;
  bool Ft8FeedState::*take;  // nullptr: never taken
  int skMode;
  std::int32_t flag;
};
constexpr ModeWordRow kModeWords[] = {
    {"FT8", &Ft8FeedState::Ft8FeedTakeFt8, 1, kFlagFt8},
    {"FT4 ", &Ft8FeedState::Ft8FeedTakeFt4, 4, kFlagFt4},
    {"JS8 ", nullptr, 0, 0},
    {"CW ", nullptr, 0, 0},
    {"RTTY  ", &Ft8FeedState::Ft8FeedTakeRtty, 2, kFlagRtty},
    {"MSK144", &Ft8FeedState::Ft8FeedTakeMsk, 8, kFlagMsk144},
    {"PSK31 ", &Ft8FeedState::Ft8FeedTakePsk, 3, kFlagPsk},
};

// A whole number of Hz, right-aligned in its columns with blanks before it; nothing when
// the field holds anything else.
std::optional<std::int64_t> HzField(std::string_view field) {
  std::size_t i = field.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  std::int64_t v = 0;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c < '0' || c > '9' || v > 100'000'000'000LL) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// "#,###,###,###": thousands separated, nothing for 0.
std::string Grouped(long n) {
  if (n == 0) return {};
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// The split at CRLF: an empty text has no piece, a text ending in CRLF an empty last one.
std::vector<std::string> SplitCrLf(std::string_view text) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  for (;;) {
    const std::size_t p = text.find("\r\n");
    pieces.emplace_back(text.substr(0, p));
    if (p == std::string_view::npos) break;
    text.remove_prefix(p + 2);
  }
  return pieces;
}

}  // namespace

void Feeds::WinsockFt8_DataArrival(const std::string& bytes) {
  const core::BudgetScope budget(node_.core.errors, Ft8LogBudget);
  geo::Lookup& lookup = node_.geo.lookup;
  filters::BandPlan& plan = node_.filters.bandPlan;
  link::StreamGuard guard(node_);
  // The arrival's marks end with it, whatever road it leaves by.
  struct ArrivalMarks {
    Node& node;
    int slot;
    ~ArrivalMarks() {
      node.filters.bandPlan.Ft8FeedSpot = false;
      node.spots.SkMode = 0;
      node.ui.FeedSpotInHand = 0;
      node.geo.lookup.LookupSlot = slot;
    }
  } marks{node_, lookup.LookupSlot};
  lookup.LookupSlot = kReporterSlot;
  // The reader's spots are nobody's stream: the console stream stands in for the feed, so
  // no front-end connection is ever taken over by it.
  node_.link.CurrentStream = 0;
  std::string& origin = FeedSlotTable[kReporterSlot][9];
  if (origin.size() != 8) origin = kReporterCall;

  if (!Ft8.Ft8SpotsSeen) {
    Ft8FeedLogin(bytes);
  } else {
    plan.Ft8FeedSpot = true;
    // A kept piece at the bound has lost its start already: no second log line for it.
    const bool cut = Ft8.Ft8PartialLine.size() >= kPartialLimit;
    std::string text = std::move(Ft8.Ft8PartialLine);
    Ft8.Ft8PartialLine.clear();
    text += bytes;
    const bool oneLine = text.size() == kLine || (text.size() == kLine + 1 && text.back() == '\r');
    if (text.find("\r\n") == std::string::npos && !oneLine) {
      // A piece of a line: it waits for the rest.
      KeepPartial(Ft8.Ft8PartialLine, std::move(text), cut, node_.core.errors);
    } else {
      Ft8.Ft8IdleMinutes = 0;
      std::vector<std::string> pieces = SplitCrLf(text);
      Ft8Arrival arrival;
      const std::size_t n = pieces.size();
      for (std::size_t i = 0; i < n; ++i) Ft8Piece(pieces[i], i + 1 == n, arrival);
      Ft8EndOfBatch(pieces, arrival);
    }
  }

  node_.utc.CheckTodaysDate();
  if (node_.utc.MinuteOfDay != node_.scheduler.LastMinuteHandled) node_.verify.Skimmer12Minute();
}

void Feeds::Ft8FeedLogin(const std::string& bytes) {
  core::IgnoreFaults([&] {
    if (WinsockFt8.State() != platform::TcpClient::sckConnected) return;
    ui::MainWindow& ui = node_.ui;
    if (node_.settings.MonitorMode == 6) {
      for (const std::string& piece : SplitCrLf(bytes)) {
        ui.DisplayText("         FT8 ->    " + piece + "\r\n");
      }
    }
    if (!Ft8.Ft8LoginSent) {
      // The server is given a moment before it hears the call; the reader goes on meanwhile.
      Ft8.Ft8LoginSent = true;
      Ft8LoginTimer.Interval(kFt8LoginWaitMs);
      Ft8LoginTimer.Restart();
      return;
    }
    if (bytes.find(" de ") != std::string::npos) Ft8.Ft8SpotsSeen = true;
  });
}

void Feeds::Ft8LoginWaitDone() {
  Ft8LoginTimer.Enabled(false);
  core::IgnoreFaults([&] {
    if (WinsockFt8.State() != platform::TcpClient::sckConnected) {
      WinsockFt8.Close();
      return;
    }
    const std::string& call = node_.settings.ClusterCall;
    WinsockFt8.SendData(call + "\r\n");
    if (node_.settings.MonitorMode == 6) node_.ui.DisplayText("         FT8 <-    " + call + "\r\n");
  });
}

bool Feeds::Ft8ClockCheck(std::string_view timeText) {
  app::UtcClock& utc = node_.utc;
  utc.CheckTodaysDate();
  std::string hhmm(timeText.substr(0, 4));
  node_.core.dates.TimeTextToMinutes(hhmm);
  // The reporter's clock may run up to a minute ahead of ours; either side of midnight a
  // line of 0000 read at 23:59 is as fresh as one of 2359 read at 00:00.
  const int age = MinutesBetween(utc.MinuteOfDay, node_.core.dates.TimeTextMinutes);
  if (age < -1) return false;  // too far ahead: bad, but no stale line
  if (age < kStaleMinutes) {
    Ft8.Ft8TimeLabelShown = false;
    return true;
  }
  Ft8.Ft8TimeLabelShown = true;
  ++Ft8.Ft8StaleCount;
  return false;
}

void Feeds::Ft8Piece(std::string& L, bool last, Ft8Arrival& arrival) {
  if (last) {
    if (L.empty()) return;
    if (L.size() == kLine + 1 && L.back() == '\r') L.pop_back();
    if (L.size() != kLine) {
      KeepPartial(Ft8.Ft8PartialLine, L, false, node_.core.errors);  // it waits for the next arrival
      return;
    }
  }
  int step = 0;
  core::TrapVoid(
      node_.core.errors, "WinsockFT8-DataArrival ",
      [&] {
        ui::MainWindow& ui = node_.ui;
        const bool diag = node_.settings.MonitorMode == 6;
        auto monitor = [&](std::string_view text) {
          if (!diag) return;
          std::string m = "        Rptr ->";
          m.resize(19, ' ');
          m.append(text);
          m += "\r\n";
          ui.DisplayText(m);
        };

        // Length: the LF of a line end cut between CR and LF, or a line of 76 that kept one
        // character too many.
        step = 4;
        if (!L.empty() && L.front() == '\n') L.erase(0, 1);
        if (L.size() == kLine + 1) {
          if (L.back() == '\r') {
            L.pop_back();
          } else if (const std::size_t b = L.find("   "); b != std::string::npos) {
            L.erase(b, 1);
          }
        }
        if (L.size() != kLine) return;
        FeedSpot spot;
        spot.slot = kReporterSlot;
        spot.reporter = true;
        spot.flags = kFlagFeed;
        spot.timeText = L.substr(kLine - 5);
        if (!Ft8ClockCheck(spot.timeText)) {
          Ft8.Ft8TimeBad = true;
          Ft8.Ft8TimeBadNoted = true;
          ui.SpotDataText[88] = spot.timeText;
          return;
        }
        Ft8.Ft8TimeBad = false;
        Ft8.Ft8TimeBadNoted = false;

        step = 5;
        if (L.front() != 'D') {
          monitor(L);
          return;
        }
        if (!L.starts_with("DX")) return;
        arrival.lastSpotRefused = true;

        // Colon and the spotter's suffix.
        step = 6;
        int c = Col(L, 1, ":");
        if (c == 0) {
          const int slash = Col(L, 15, "/");
          if (slash == 0) return;
          L[static_cast<std::size_t>(slash - 1)] = ':';
          c = 16;
        }
        if (const int d = Col(L, 1, "-"); d != 0) {
          if (d < 10) return;
          if (d < c) {
            // The colon moves to the suffix, so the spotter ends where the call ends.
            Put(L, d, ":" + std::string(static_cast<std::size_t>(c - d), ' '));
            c = d;
          }
        }

        step = 7;
        const std::string_view word = Mid(L, 46, 6);
        const ModeWordRow* mode = nullptr;
        for (const ModeWordRow& row : kModeWords) {
          if (word.find(row.text) != std::string_view::npos) {
            mode = &row;
            break;
          }
        }
        if (mode == nullptr || mode->take == nullptr || !(Ft8.*(mode->take))) return;
        spot.skMode = mode->skMode;
        spot.flags |= mode->flag;

        // The spotter: a repeat of the last one costs no look-up.
        step = 8;
        FeedSlotState& slot = Slots[kReporterSlot];
        verify::Verify& verify = node_.verify;
        spot.spotter.assign(Mid(L, 7, c - 7));
        if (spot.spotter == Ft8.Ft8LastSpotter) {
          if (slot.SkSpotterBad) {
            if (node_.settings.MonitorMode != 4)
              ui.DupeMsg("\r\n        Rptr ->    " + L + " Dropped, Bad Spotter", ui::ColorMagenta);
            return;
          }
        } else {
          if (verify.TempBadSkSptrCount != 0) {
            Ft8.Ft8LastSpotter = spot.spotter;
            if (verify.IsTempBadSkSptr(spot.spotter)) {
              slot.SkSpotterBad = true;
              if (node_.settings.MonitorMode != 4)
                ui.DupeMsg("\r\n   xxxY Rptr ->    " + L + " Dropped, Bad Spotter", ui::ColorMagenta);
              return;
            }
            slot.SkSpotterBad = false;
          }
          std::string grid = Upper(Mid(L, 61, 4));
          slot.SpotterGrid = grid;
          // A refusal only marks the spotter: this line goes on, the next of it is dropped.
          verify.CheckSkimmerSpotter(spot, grid);
        }

        // The frequency in Hz; a field that is no number loses this line only.
        step = 9;
        const std::optional<std::int64_t> hz = HzField(Mid(L, 20, 11));
        if (!hz) {
          ++Ft8.BadLines;
          return;
        }
        std::int64_t freqHz = *hz;

        auto dxGridCheck = [&] {
          spot.dxGrid = Upper(Mid(L, 66, 4));
          if (!spot.dxGrid.empty() && spot.dxGrid.front() != ' ') return true;
          if (diag) ui.DupeMsg("\r\n        Rptr ->    " + L + " Dropped,  No DX Grid", ui::ColorMagenta);
          ui.SpotDataColour[34] = ui::ColorRed;
          return false;
        };
        filters::BandPlan& plan = node_.filters.bandPlan;
        core::Freq& slotKhz = plan.FeedSlotFreq[kReporterSlot];
        auto take = [&](const ReporterWindow& w) {
          slotKhz = w.freqKhz;
          spot.audioOffset = w.audioOffset;
          arrival.freqText = w.freqText;
        };

        step = 10;
        ReporterWindow window;
        bool ft4Form = false;
        switch (spot.skMode) {
          case 1:
            if (!dxGridCheck()) return;
            plan.ClearCache();
            window = Ft8DialWindow(freqHz, arrival.ft8Row);
            if (!window.found) return;
            take(window);
            break;
          case 4:
            if (!dxGridCheck()) return;
            window = Ft4DialWindow(freqHz);
            if (!window.found) return;
            take(window);
            ft4Form = true;
            break;
          case 2:
          case 3: {
            // RTTY (and PSK31, which is given the same reading) is reported at its own
            // frequency: the Hz field without its last digit, as hundredths of a kHz.
            if (spot.skMode == 2) {
              if (!dxGridCheck()) return;
            } else {
              spot.dxGrid = "    ";
            }
            const std::int64_t centiKhz = freqHz / 10;
            spot.freq = core::Freq::FromUnits(spot.skMode == 2 ? centiKhz * 100 : centiKhz / 10 * 1000);
            spot.freqText = spot.freq.ToText();
            slotKhz = spot.freq;
            spot.audioOffset.clear();
            arrival.freqText = spot.freqText;
            break;
          }
          case 8:
            plan.ClearCache();
            window = Msk144Window(freqHz);
            if (!window.found) return;
            take(window);
            if (!dxGridCheck()) return;
            break;
          default:
            return;
        }

        step = 11;
        if (diag) monitor(L);
        if (ft4Form && (spot.spotter.starts_with("D0") || spot.spotter.starts_with("D1"))) return;
        slot.SpotterGrid = Upper(Mid(L, 61, 4));
        if (!RewriteReporterLine(L, arrival.freqText, ft4Form, window.row, spot.dx)) {
          ++Ft8.BadLines;
          return;
        }
        if (ft4Form && (spot.dx.starts_with("D0") || spot.dx.starts_with("D1"))) return;

        // Only the node's own users' spots, when the box says so.
        step = 12;
        link::Link& link = node_.link;
        if (Ft8.Ft8FeedOwnOnly) {
          bool listed = false;
          const core::StringArray& users = node_.nodes.LocalUserList;
          for (std::size_t k = 1; k < users.size() && !listed; ++k) {
            std::string_view first = std::string_view(users[k]).substr(0, users[k].find(' '));
            listed = core::RemoveSsid(first) == spot.dx;
          }
          bool loggedIn = false;
          for (int s = std::max(link.FirstStream, 1);
               s <= link.HighestStreamLabel && s <= link.MaxStream() && !loggedIn; ++s) {
            const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
            const std::string_view base =
                row.BaseCall.empty() ? core::RemoveSsid(row.Callsign) : std::string_view(row.BaseCall);
            loggedIn = row.StreamState == 7 && base == spot.dx;
          }
          if (!listed || !loggedIn) return;
        }

        step = 13;
        plan.FeedFreqHz = core::Freq::FromUnits(freqHz * 10);
        if (!DxSplitter(L, spot)) return;
        if (!MakeSkimmerSpots(spot)) return;
        arrival.lastSpotRefused = false;
        link.ItemKind = 2;
        spot.freq100Hz = freqHz / 10;
        if (!verify.OkSendSpot(spot)) {
          SendReleasedHeldSpots();
          return;
        }
        // The classification the user filters read: the dial's for FT8, the band plan's
        // for the others.
        if (spot.skMode == 1) {
          plan.SpotBand = window.band;
          plan.SpotSegment1 = window.segment1;
          plan.SpotSegment2 = window.segment2;
          plan.Ft8WindowFlag = window.digital1;
          plan.BandEdgeFlag = window.digital2;
          plan.ClearCache();
        } else if (spot.skMode == 2 || spot.skMode == 3) {
          plan.SpotFreq = spot.freq;
          plan.spotfreq2DxBM(filters::ClassifyInputs{spot.flags, kReporterSlot});
        }
        ++Ft8.LinesHandedOn;
        SendFeedSpot(spot, verify.FeedSpotKey, verify.FeedSpotEntry);
        SendReleasedHeldSpots();
      },
      [&](const std::exception& e) {
        // The line stays out of the log: only its size and the step reached.
        return core::Describe(e) + " Where = " + std::to_string(step) + " " + core::InputSize(L);
      });
}

void Feeds::SendReleasedHeldSpots() {
  node_.link.CurrentStream = 0;
  node_.link.SendHeldFirstSpots();
}

void Feeds::Ft8EndOfBatch(const std::vector<std::string>& pieces, const Ft8Arrival& arrival) {
  ui::MainWindow& ui = node_.ui;
  Ft8.Ft8StaleText = Grouped(Ft8.Ft8StaleCount);
  const bool anyLine =
      std::any_of(pieces.begin(), pieces.end(), [](const std::string& p) { return p.size() == kLine; });
  if (anyLine) {
    const geo::LookupSlotData& slot = node_.geo.lookup.Slots.at(kReporterSlot);
    const FeedRow& row = FeedSlotTable[kReporterSlot];
    auto set = [&](int k, std::string_view text, std::uint32_t colour) {
      ui.SpotDataText[static_cast<std::size_t>(k)].assign(text);
      ui.SpotDataColour[static_cast<std::size_t>(k)] = colour;
    };
    set(0, slot.DxCall, ui::ColorGreen);
    set(2, slot.DxCq, ui::ColorGreen);
    set(3, slot.DxItu, ui::ColorGreen);
    set(4, slot.DxPrefix, ui::ColorGreen);
    set(5, Slots[kReporterSlot].LastSkSpotter, ui::ColorGreen);
    set(7, slot.OriginCq, ui::ColorGreen);
    set(8, slot.OriginItu, ui::ColorGreen);
    set(9, slot.OriginPrefix, ui::ColorGreen);
    set(26, row[1], ui::ColorGreen);
    if (ui.SpotDataText[27] != kReporterCall) {
      ui.SpotDataText[27] = kReporterCall;
      ui.SpotDataText[40] = kReporterCall;
    }
    // The slot keeps the locator of the spot it took last: one refused before has none to show.
    if (arrival.lastSpotRefused) {
      set(33, "    ", ui::ColorWhite);
    } else {
      set(33, slot.DxLocator, ui::ColorCyan);
    }
    set(28, "    ", ui::ColorWhite);
    set(34, Slots[kReporterSlot].SpotterGrid, ui::ColorCyan);
    set(29, "    ", ui::ColorWhite);
    ui.SpotDataText[88] = row[4];
    if (ui.SpotDataText[89] != node_.startup.UtcTimeText) ui.SpotDataText[89] = node_.startup.UtcTimeText;
    for (int k : {1, 6, 10, 11, 12, 13, 14, 15, 16, 17, 21, 22, 30, 31}) {
      std::string& t = ui.SpotDataText[static_cast<std::size_t>(k)];
      ui.SpotDataColour[static_cast<std::size_t>(k)] = ui::ColorWhite;
      if (!t.empty()) t.assign(t.size(), ' ');
    }
    ui.SpotDataColour[40] = ui.SpotDataText[40] == "PskReporter" ? ui::ColorWhite : ui::ColorGreen;
    if (ui.SpotDataText[40].size() != 8) ui.SpotDataText[40] = kReporterCall;
    if (!ui.DisplayFrozen) ui.RefreshAllStatLabels();
  }
  PaintFt8Panel();
}

}  // namespace qz::feeds
