// The evidence of the verification: the rings behind SH/BUSTED, SH/UNIQUES and
// SH/NOTVERIFIED, the day files under data/busted/ and the report lines of the monitor.
#include <cmath>

#include "app/node.h"
#include "verify/verify.h"
#include "ui/form.h"

namespace qz::verify {

namespace {

struct ModeRow {
  std::string_view name;
  std::string_view folder;
};
// The position in the table is the skimmer mode number, so 0 is CW and 4 is FT4; moving a row
// would file spots under the wrong mode.
constexpr ModeRow kModes[] = {{"CW", "cw"}, {"FT8", "ft8"}, {"RTTY", "rtty"}, {"PSK", "psk"}, {"FT4", "ft4"}};
constexpr ModeRow kUnknownMode{"Unknown", "unknown"};

const ModeRow& ModeOf(int skMode) {
  return skMode >= 0 && skMode < static_cast<int>(std::size(kModes)) ? kModes[skMode] : kUnknownMode;
}

// Writes text from the 1-based column without making the line longer.
void WriteAt(std::string& line, std::size_t column, std::string_view text) {
  // Columns count from 1, so 0 and anything past the end write nothing; in a 69-character line a
  // text at column 68 keeps two characters.
  if (column < 1 || column > line.size()) return;
  const std::size_t at = column - 1;
  const std::size_t n = std::min(text.size(), line.size() - at);
  line.replace(at, n, text.substr(0, n));
}

}  // namespace

std::string_view GetMode(int skMode) { return ModeOf(skMode).name; }
std::string_view ModeFolder(int skMode) { return ModeOf(skMode).folder; }

void SpotMonitorRing::Add(std::string line) {
  // The slot moves on before the line is stored, so write_ stays on the newest line. When it runs
  // into oldest_, that one steps on too and the oldest line is overwritten.
  if (++write_ >= kSize) write_ = 0;
  if (oldest_ == write_ && ++oldest_ >= kSize) oldest_ = 0;
  lines_[static_cast<std::size_t>(write_)] = std::move(line);
}

std::string SpotMonitorRing::Listing(std::string_view header) const {
  std::string text("\r\n");
  text.append(header);
  auto add = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      text.append("\r\n");
      text.append(lines_[static_cast<std::size_t>(i)]);
    }
  };
  // A wrapped ring is read in two spans to stay oldest first: with oldest_ 5 and write_ 4, slots 5
  // to the last, then 0 to 4.
  if (oldest_ > write_) {
    add(oldest_, kSize - 1);
    add(0, write_);
  } else {
    add(oldest_, write_);
  }
  text.append("\r\n");
  return text;
}

Verify::Verify(Node& node) : node_(node) {
  InitPc11Template();
  Unique.Create();
  Unique.OnGrow = [this](int capacity, int newest, int row) {
    node_.core.errors.ErrorHandler("OkSendSpot", " Unique spot array increased in size " + Str(capacity) + " " +
                                                     Str(newest) + " Mode = " + Str(row));
    node_.ui.lblSpotData[69].Caption = std::to_string(static_cast<long long>(std::nearbyint(capacity * 1.5)));
  };
  node_.ui.lblSpotData[69].Caption = std::to_string(Unique.Capacity);
}

void Verify::InitPc11Template() {
  // These three fields are the same in each record, and ParkedRecordOf writes the same values at
  // the same positions.
  FeedSpotRecord[0] = "PC11";
  FeedSpotRecord[8] = "H1";
  FeedSpotRecord[9] = "~";
}

std::filesystem::path Verify::BustedFolder() const { return node_.home / "data" / "busted"; }

std::string Verify::BustedLine(std::string_view date, const BustedSpot& spot, std::string_view reason,
                               std::size_t& fileLength) {
  std::string line(69, ' ');
  WriteAt(line, 2, date.substr(0, 6));
  WriteAt(line, 9, spot.timeText);
  WriteAt(line, 15, spot.dx.substr(0, 12));
  std::string freq(spot.freqText);
  // The frequency is right-aligned to end in column 34: "14025" becomes "14025.0" and starts at
  // 28. The cut to 8 characters keeps the start at 27 or later, clear of the call in columns 15 to
  // 26.
  if (freq.find('.') == std::string::npos) freq += ".0";
  if (freq.size() > 8) freq.resize(8);
  WriteAt(line, 35 - freq.size(), freq);
  // The reason is written after this 0 and spans columns 36 to 50, so a reason of full width
  // replaces it.
  WriteAt(line, 50, "0");
  WriteAt(line, 36, reason.substr(0, 15));
  WriteAt(line, 52, spot.spotter);
  const std::string_view name = GetMode(spot.skMode);
  // With a five-character spotter the mode name starts at column 58; "CW" puts p at 60, and the
  // PskR mark moves it to 65. The filed length therefore includes one blank after the last word.
  const std::size_t nameAt = 52 + spot.spotter.size() + 1;
  WriteAt(line, nameAt, name);
  std::size_t p = nameAt + name.size();  // the column just after the mode name
  if (spot.reporter) {
    WriteAt(line, p + 1, "PskR");
    p += 5;
  }
  fileLength = std::min(p, line.size());
  return line;
}

void Verify::MonitorLine(std::string_view line, std::string_view title, bool red) {
  ui::RichText& pane = node_.ui.Rtb[0];
  if (pane.Length() == 0) pane.SetText(std::string(title) + "\r\n\r\n\r\n\r\n");
  // Trimming comes before the selection is set, because it changes where the end of the text is.
  // It takes off the first 1000 characters, the title among them, which returns only once the pane
  // is empty.
  if (pane.Length() + static_cast<int>(line.size()) > 20000) {
    pane.SetText(pane.Text().substr(std::min<std::size_t>(1000, pane.Text().size())));
  }
  pane.SetSelStart(pane.Length());
  pane.SetSelColor(red ? ui::ColorRed : ui::ColorBlue);
  pane.SetSelText(std::string(line) + "\r\n");
}

void Verify::MonitorBustedSpot(std::string_view reason, const BustedSpot& spot) {
  core::IgnoreFaults([&] {
    ++BustedCount;
    node_.ui.SpotDataText[66] = std::to_string(BustedCount);
    std::size_t length = 0;
    std::string line = BustedLine(node_.utc.TodayDate, spot, reason, length);
    const std::string date = node_.core.dates.EnglishDate(0);
    // This is a view into line, so the files must be written before line is moved into the ring at
    // the end.
    const std::string_view filed = std::string_view(line).substr(0, length);
    core::Files& files = node_.core.files;
    files.AppendToHd(BustedFolder() / ("Busted-" + date + ".txt"), filed);
    // Reporter spots go into the common day file only; the others are filed a second time under
    // their mode.
    if (!spot.reporter) {
      files.AppendToHd(BustedFolder() / ModeFolder(spot.skMode) /
                           (std::string(GetMode(spot.skMode)) + "-Busted-" + date + ".txt"),
                       filed);
    }
    if (node_.settings.MonitorMode == 8) MonitorLine(line, "Monitoring Busted Spots", spot.reporter);
    BustedRing.Add(std::move(line));
  });
}

void Verify::Show(const SpotMonitorRing& ring, std::string_view name, std::string_view header, bool toMonitor) {
  core::TrapVoid(
      node_.core.errors, name,
      [&] {
        // The listing is built inside the trap, so a failure there is reported under the name of
        // the command as well.
        const std::string text = ring.Listing(header);
        if (toMonitor) {
          node_.ui.Rtb[0].SetText(text);
        } else {
          node_.link.SendToStream(text);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Verify::BustedShow(bool toMonitor) {
  // The header follows the columns of BustedLine: Time at 9, Busted at 15, GoodCall at 36, Spots
  // ending at 50 and Node at 52. Change both together.
  Show(BustedRing, "BustedShow", "  Date  Time  Busted        Freq   GoodCall  Spots Node", toMonitor);
}

void Verify::BustedNotSkimShow(bool toMonitor) {
  Show(BustedNotSkimmerRing, "BustedNotSkimShow",
       "  Date  Time  Busted         Freq   GoodCall  Spots Spotter       SpotterNode   RxFrom        Comments",
       toMonitor);
}

void Verify::UniquesShow(bool toMonitor) {
  Show(UniqueRing, "UniquesShow", "  Date  Time   Unique       Freq   Error       Pts Node", toMonitor);
}

void Verify::NotVerifiedShow(bool toMonitor) {
  // GoodCall at 36, Pts ending at 50 and Node at 52 keep the columns of the busted listing.
  Show(NotVerifiedRing, "NotVerifiedShow", "  Date  Time  NotVerified   Freq   GoodCall    Pts Node", toMonitor);
}

}  // namespace qz::verify
