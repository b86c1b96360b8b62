// SH/FILTER: one line per filter and band, and the band-mode summary that SET/DXBM shows.
#include <array>
#include <stdexcept>
#include <string>

#include "app/node.h"
#include "core/numbers.h"
#include "filters/filters.h"

namespace qz::filters {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The values of a stored list: the text without its step count, flag and their commas.
std::string_view ListValues(std::string_view entry) {
  // The cut is by position: the last four characters have to be a comma, a one-character step
  // count, a comma and a one-character flag. "K,VE,2,1" gives "K,VE". A shorter text throws, and
  // the trap around the caller turns that into an error report.
  if (entry.size() < 4) throw std::out_of_range("Invalid procedure call or argument");
  return entry.substr(0, entry.size() - 4);
}
// Looks only at the final character, so "K,VE,2,1" passes and any other ending counts as reject.
// Callers test for an empty entry first, because empty means off and would otherwise read as
// reject here.
bool ListPasses(std::string_view entry) { return !entry.empty() && entry.back() == '1'; }

// The per-band routines, in the order of their kinds' display.
struct PerBandShape {
  // The three all texts are used for entry 0. The title is only a prefix: PerBandLines adds the
  // band name and the pass or reject words after it.
  std::string_view allPass, allReject, allOff, title;
};
// The single-entry routines.
struct SingleShape {
  // Pass and reject end in a blank because the values follow directly; off is a complete line but
  // for the line end.
  std::string_view pass, reject, off;
};

constexpr PerBandShape kDocShape{"DX Spot Orig Cty Filter/All set to Pass: ",
                                 "DX Spot Orig Cty Filter/All set to Reject: ",
                                 "DX Spot Orig Cty Filter/All set OFF", "DX Spot Orig Cty Filter/"};
constexpr PerBandShape kDxCtyShape{"DX CTY Filter/All set to Pass: ",
                                   "DX CTY Filter/All set to Reject: ", "DX CTY Filter/All set OFF",
                                   "DX CTY Filter/"};
constexpr PerBandShape kDosShape{"DX Spot Orig State Filter/All set to Pass: ",
                                 "DX Spot Orig State Filter/All set to Reject: ",
                                 "DX Spot Orig State Filter/All set OFF", "DX Spot Orig State Filter/"};
constexpr PerBandShape kDxStateShape{"DX State Filter/All set to Pass: ",
                                     "DX State Filter/All set to Reject: ", "DX State Filter/All set OFF",
                                     "DX State Filter/"};

constexpr SingleShape kKeywordShape{"Keyword Filter set to Pass: ",
                                    "Keyword Filter set to Reject: ", "Keyword Filter set OFF"};
constexpr SingleShape kAocShape{"Announcement Spot Orig Cty Filter set to Pass: ",
                                "Announcement Spot Orig Cty Filter set to Reject: ", "Announce Cty Filter set OFF"};
constexpr SingleShape kWocShape{"WX Spot Orig Cty Filter set to Pass: ",
                                "WX Spot Orig Cty Filter set to Reject: ", "WX Cty Filter set OFF"};
constexpr SingleShape kAosShape{"Announcement Spot Orig State Filter set to Pass: ",
                                "Announcement Spot Orig State Filter set to Reject: ",
                                "Announcement Spot Orig State Filter set OFF"};
constexpr SingleShape kWosShape{"WX Orig State Filter set to Pass: ",
                                "WX Orig State Filter set to Reject: ", "WX Orig State Filter set OFF"};
// The off text can stay empty because SendDozInfo never hands SingleLine an empty entry.
constexpr SingleShape kDozShape{"Dx Originating Zone Filter set to Pass: ",
                                "Dx Originating Zone Filter set to Reject: ", ""};

// The SH/FILTER words, in the order they are tried.
enum class Show { Doc, DxCty, Aoc, Woc, Dos, DxState, Aos, Wos, Dxbm, BandTime, Doz, Dxz, Keyword };
// A table row: the full word, the fewest characters the user must type of it, and the routine it
// selects.
struct ShowWord {
  std::string_view keyword;
  std::size_t minimum;
  Show routine;
};
// The first match wins, so a new word must not share an accepted abbreviation with an earlier row.
// The minimums keep the DX words apart: "DXST" is too short for DXSTATE and matches nothing, while
// "DXSTA" selects it. INFO is a second name for the keyword list.
constexpr std::array<ShowWord, 14> kShowWords = {{
    {"DOC", 3, Show::Doc},          {"DXCTY", 5, Show::DxCty},      {"AOC", 3, Show::Aoc},
    {"WOC", 3, Show::Woc},          {"DOS", 3, Show::Dos},          {"DXSTATE", 5, Show::DxState},
    {"AOS", 3, Show::Aos},          {"WOS", 3, Show::Wos},          {"DXBM", 4, Show::Dxbm},
    {"BANDTIME", 8, Show::BandTime}, {"DOZ", 3, Show::Doz},         {"DXZ", 3, Show::Dxz},
    {"KEYWORDS", 3, Show::Keyword}, {"INFO", 4, Show::Keyword},
}};

// True when the word is a prefix of the keyword and long enough. With KEYWORDS and a minimum of 3,
// "KEY" and "KEYW" match, but "KE", "KEYX" and anything longer than the keyword do not. The
// comparison is case-sensitive.
bool CmdMatch(std::string_view keyword, std::size_t minimum, std::string_view word) {
  return word.size() >= minimum && word.size() <= keyword.size() && keyword.substr(0, word.size()) == word;
}

// Appends line by line, so the lines before a fault are still sent.
void PerBandLines(const PerBandShape& shape, const link::BandTexts& texts, std::string& out) {
  // Entry 0 is the list for all bands and always yields a line, even when it is off. The single
  // bands below it speak up only when they have a list.
  const std::string& all = texts[0];
  if (all.empty()) {
    out.append(shape.allOff).append(kCrLf);
  } else {
    // Cut before anything is appended: if the entry is too short and ListValues throws, the output
    // ends at the last complete line and not in the middle of one. The band loop keeps the same
    // order.
    const std::string_view values = ListValues(all);
    out.append(ListPasses(all) ? shape.allPass : shape.allReject).append(values).append(kCrLf);
  }
  for (std::size_t band = 1; band < kFilterBands; ++band) {
    const std::string& entry = texts[band];
    if (entry.empty()) continue;
    const std::string_view values = ListValues(entry);
    out.append(shape.title)
        .append(BandIndex[band])
        .append(ListPasses(entry) ? " set to Pass: " : " set to Reject: ")
        .append(values)
        .append(kCrLf);
  }
}

// Builds its text in a local string, so a throw from ListValues leaves the caller's output
// untouched and nothing is sent, unlike PerBandLines, which keeps its earlier lines.
std::string SingleLine(const SingleShape& shape, std::string_view entry) {
  std::string out;
  if (entry.empty()) {
    out.append(shape.off);
  } else {
    out.append(ListPasses(entry) ? shape.pass : shape.reject).append(ListValues(entry));
  }
  return out.append(kCrLf);
}

}  // namespace

// Answers with every filter except DOZ when no word is given, otherwise with the one the word
// selects. A word that matches no row gets no reply.
void Filters::ShowFilter(std::string_view line) {
  core::TrapVoid(
      node_.core.errors, "ShowFilter",
      [&] {
        std::string_view word;
        // Takes the word after the first blank that follows the slash. For "SH/FILTER DOC 5" the
        // rest is "FILTER DOC 5", then "DOC 5", and the word is "DOC". Without a slash or a blank,
        // or with two blanks in a row, the word stays empty and the full listing follows.
        if (const std::size_t slash = line.find('/'); slash != std::string_view::npos) {
          std::string_view after = line.substr(slash + 1);
          if (const std::size_t blank = after.find(' '); blank != std::string_view::npos) {
            after = after.substr(blank + 1);
            word = after.substr(0, after.find(' '));
          }
        }
        if (word.empty()) {
          // The routines that build their text under a trap of their own report a fault there, and
          // the listing goes on with the next one. SendDxbmInfo has no such trap, so a throw from
          // it ends the listing.
          SendDocInfo();
          SendDosInfo();
          SendDxCtyInfo();
          SendDxStateInfo();
          SendAocInfo();
          SendAosInfo();
          SendWocInfo();
          SendWosInfo();
          SendDxbmInfo();
          SendBandTimeInfo();
          SendKeywordInfo();
          return;
        }
        for (const ShowWord& w : kShowWords) {
          if (!CmdMatch(w.keyword, w.minimum, word)) continue;
          switch (w.routine) {
            case Show::Doc: SendDocInfo(); break;
            case Show::DxCty: SendDxCtyInfo(); break;
            case Show::Aoc: SendAocInfo(); break;
            case Show::Woc: SendWocInfo(); break;
            case Show::Dos: SendDosInfo(); break;
            case Show::DxState: SendDxStateInfo(); break;
            case Show::Aos: SendAosInfo(); break;
            case Show::Wos: SendWosInfo(); break;
            case Show::Dxbm: SendDxbmInfo(); break;
            case Show::BandTime: SendBandTimeInfo(); break;
            case Show::Doz: SendDozInfo(); break;
            case Show::Dxz: break;  // stored, but nothing to show
            case Show::Keyword: SendKeywordInfo(); break;
          }
          return;
        }
      },
      [&](const std::exception& e) { return "command of " + core::InputSize(line) + " " + core::Describe(e); });
}

// The output string lives outside the trap, so whatever the builder appended before it threw is
// still sent after the error is reported. An empty result sends nothing.
void Filters::SendRoutine(std::string_view name, const std::function<void(std::string&)>& build) {
  std::string out;
  core::TrapVoid(
      node_.core.errors, name, [&] { build(out); }, [](const std::exception& e) { return core::Describe(e); });
  if (!out.empty()) Reply(out);
}

void Filters::SendDocInfo() {
  SendRoutine("SendDocInfo", [&](std::string& out) { PerBandLines(kDocShape, Current().FilterDoc, out); });
}
void Filters::SendDxCtyInfo() {
  SendRoutine("SendDxCtyInfo", [&](std::string& out) { PerBandLines(kDxCtyShape, Current().FilterDxcty, out); });
}
void Filters::SendDosInfo() {
  SendRoutine("SendDosInfo", [&](std::string& out) { PerBandLines(kDosShape, Current().FilterDos, out); });
}
void Filters::SendDxStateInfo() {
  SendRoutine("SendDxStateInfo",
              [&](std::string& out) { PerBandLines(kDxStateShape, Current().FilterDxstate, out); });
}
void Filters::SendKeywordInfo() {
  SendRoutine("SendKeywordInfo", [&](std::string& out) { out = SingleLine(kKeywordShape, Current().FilterKeyword); });
}
void Filters::SendAocInfo() {
  SendRoutine("SendAocInfo", [&](std::string& out) { out = SingleLine(kAocShape, Current().FilterAoc); });
}
void Filters::SendWocInfo() {
  SendRoutine("SendWocInfo", [&](std::string& out) { out = SingleLine(kWocShape, Current().FilterWoc); });
}
void Filters::SendAosInfo() {
  SendRoutine("SendAosInfo", [&](std::string& out) { out = SingleLine(kAosShape, Current().FilterAos); });
}
void Filters::SendWosInfo() {
  SendRoutine("SendWosInfo", [&](std::string& out) { out = SingleLine(kWosShape, Current().FilterWos); });
}
void Filters::SendDozInfo() {
  SendRoutine("SendDozInfo", [&](std::string& out) {
    // Stored as a whole number; shown like a list entry (no DOZ filter: nothing).
    const std::string doz = std::to_string(Current().FilterDoz);
    // ListValues needs four characters, so a shorter number, such as the "0" of an unset filter,
    // is dropped here and not reported as an error.
    if (doz.size() >= 4) out = SingleLine(kDozShape, doz);
  });
}

// Reads the windows from the user's data file and not from the parsed ones in the stream row,
// because the reply shows the stored time fields as they were written.
void Filters::SendBandTimeInfo() {
  std::string out;
  core::TrapVoid(
      node_.core.errors, "SendBandTimeInfo",
      [&] {
        const std::string call = Current().Callsign;
        int slot = 0;
        if (const std::size_t dash = call.find('-'); dash != std::string::npos) {
          const double ssid = core::Val(std::string_view(call).substr(dash + 1));
          // Suffixes below 16 share slot 0, and from 16 up the suffix is its own slot: a call
          // ending in -5 looks for slot 0, one ending in -17 for slot 17.
          if (ssid >= 16) slot = static_cast<int>(ssid);
        }
        const std::filesystem::path path = UserDataPath(call, false);
        if (!std::filesystem::exists(path)) return;
        const std::string text = node_.core.files.GetBinaryData(path);
        core::StringArray lines;
        core::StringArray f;
        core::SplitToArray(text, lines, "\r\n");
        const std::string slotText = std::to_string(slot);
        for (const std::string& line : lines) {
          core::SplitToArray(line, f, "^");
          // The size test must come first, since the fields up to f[7] are read below. Field 2 is
          // the filter kind, and 10 is the band-time kind.
          if (f.size() < 8 || f[0] != "FILTER" || f[1] != slotText || f[2] != "10") continue;
          // The checked access throws for a band number outside the table. The trap then ends the
          // loop, and the lines already built are still sent.
          std::string name(BandIndex.at(static_cast<std::size_t>(core::Val(f[3]))));
          name.resize(3, ' ');
          out += "DX Spot BandTime Filter/" + name + " set to Pass " + f[6] + " - " + f[7] + "\r\n";
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
  // Unlike SendRoutine, this always replies: a missing file or a file without a matching line ends
  // up here.
  if (out.empty()) out = "BandTime Filter set OFF\r\n";
  Reply(out);
}

void Filters::SendDxbmInfo() {
  const link::Stream& s = Current();
  const std::uint32_t w1 = s.DxbmMask[0];
  const std::uint32_t w2 = s.DxbmMask[1];
  // The masks are printed as signed numbers, so a first mask with only bit 31 set shows as
  // -2147483648.
  std::string out = "BandMode Filter set to " + std::to_string(static_cast<std::int32_t>(w1)) + "/" +
                    std::to_string(static_cast<std::int32_t>(w2)) + "\r\n";
  std::string list = "DX BandMode Filter set to Reject: ";
  for (int bit = 0; bit < 32; ++bit) {
    // The shifted one is unsigned so that bit 31 can be reached without signed overflow.
    const std::uint32_t b = 1u << bit;
    if (!(w1 & b)) continue;
    const std::string_view name = SegmentName(1, b);
    if (!name.empty()) list.append(name).append(",");
  }
  for (int bit = 0; bit < 32; ++bit) {
    const std::uint32_t b = 1u << bit;
    if (!(w2 & b)) continue;
    // The two microwave bits stand for one segment.
    if (b == 0x4000 && (w2 & 0x2000)) continue;
    const std::string_view name = SegmentName(2, b);
    if (!name.empty()) list.append(name).append(",");
  }
  // Removes the comma after the last name. When no segment was named it removes the blank after
  // "Reject:" instead, so the string is never empty here.
  list.pop_back();
  out += list + "\r\n";
  Reply(out);
}

}  // namespace qz::filters
