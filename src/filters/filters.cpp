/*
 * Keeps the filter values held on a stream and finds where a callsign's settings are stored. Some
 * filters exist twice, as text on the stream and as a parsed form in ParsedFilters, so storing,
 * resetting and copying must change both together. Calls that differ only in SSID share one file,
 * and the slot tells their records apart inside it. Replies and prompts go to whichever stream is
 * current at the time.
 */
#include "filters/filters.h"

#include <cmath>

#include "app/node.h"
#include "core/numbers.h"

namespace qz::filters {

// Rounding comes before the test, so 15.5 becomes 16 and counts as a slot, while "G4ABC-15" gives
// 0. The negated comparison also sends a NaN to 0, and the cap keeps the cast to int in range.
int SettingsSlot(std::string_view call) {
  const std::size_t dash = call.find('-');
  if (dash == std::string_view::npos) return 0;
  const std::string_view ssid = call.substr(dash + 1);
  if (!core::IsReallyNumeric(ssid)) return 0;
  const double value = core::BankersRound(core::Val(ssid));
  if (!(value >= 16)) return 0;
  return value > 1e9 ? 1000000000 : static_cast<int>(value);
}

std::string UserFileBaseName(std::string_view call) {
  std::string base(call.substr(0, call.find('-')));
  // A "/" left in place would add a directory level to the path: "G4ABC/P-2" becomes "G4ABCpP".
  for (char& c : base)
    if (c == '/') c = 'p';
  return base;
}

Filters::Filters(Node& node) : node_(node) {}

bool Filters::spotfreq2DxBM() {
  const ClassifyInputs in{node_.spots.SpotFlags, node_.geo.lookup.LookupSlot};
  return core::Trap(
      node_.core.errors, "spotfreq2DxBM", false, [&] { return bandPlan.spotfreq2DxBM(in); },
      [&](const std::exception& e) {
        bandPlan.ClearCache();
        return bandPlan.SpotFreq.ToText() + " " + core::Describe(e);
      });
}

link::Stream& Filters::Current() const { return node_.link.Row(node_.link.CurrentStream); }

void Filters::Reply(std::string_view text) {
  if (OnReply) OnReply(node_.link.CurrentStream, text);
  node_.link.SendToStream(text);
}

void Filters::Prompt() {
  if (OnPrompt) OnPrompt(node_.link.CurrentStream);
  node_.link.UserPrompt();
}

std::filesystem::path Filters::UserDataPath(std::string_view call, bool remote) const {
  return node_.home / "data" / (remote ? "userRemote" : "user") / (UserFileBaseName(call) + ".dat");
}

void Filters::StoreFilterValue(link::Stream& s, int kind, int band, std::string_view value) {
  // The band is checked before anything changes, even for kinds that ignore it; callers pass 0 for
  // those.
  if (band < 0 || band >= link::kBands) throw std::out_of_range("Subscript out of range");
  const auto b = static_cast<std::size_t>(band);
  // Only the four per-band list kinds are parsed here. A band from kFilterBands up to kBands - 1
  // gets its text but no parsed list.
  if (kind >= kDoc && kind <= kDxstate && band < kFilterBands) {
    if (value.empty()) {
      s.ParsedFilters.Clear(kind, band);
    } else {
      s.ParsedFilters.At(kind, band) = ParseList(value);
    }
  }
  switch (kind) {
    case kDoc: s.FilterDoc.Set(b, std::string(value)); break;
    case kDxcty: s.FilterDxcty.Set(b, std::string(value)); break;
    case kDos: s.FilterDos.Set(b, std::string(value)); break;
    case kDxstate: s.FilterDxstate.Set(b, std::string(value)); break;
    case kAoc: s.FilterAoc = value; break;
    case kWoc: s.FilterWoc = value; break;
    case kAos: s.FilterAos = value; break;
    case kWos: s.FilterWos = value; break;
    case kKeyword:
      s.FilterKeyword = value;
      s.ParsedFilters.keyword = ParseKeywords(value);
      break;
    case kDxz: s.FilterDxz = value; break;
    case kDoz: {
      const double v = value.empty() ? 0 : core::Val(value);
      // A value that is not finite, or is 2e9 or more in size, is stored as 0, because casting it
      // to int could be undefined.
      s.FilterDoz = std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int>(core::BankersRound(v)) : 0;
      break;
    }
    default: break;
  }
}

void Filters::SetBandTimeWindow(link::Stream& s, int band, std::string_view window) {
  const auto b = static_cast<std::size_t>(band);
  s.BandTime.Set(b, std::string(window));
  s.ParsedFilters.bandTime.at(b) = ParseBandWindow(window);
}

void Filters::ResetStreamFilters(link::Stream& s) {
  // The loop goes over pointers so that the stream's own tables are emptied, not copies of them.
  for (link::BandTexts* texts : {&s.FilterDoc, &s.FilterDxcty, &s.FilterDos, &s.FilterDxstate, &s.BandTime}) {
    texts->ClearAll();
  }
  s.FilterAoc.clear();
  s.FilterWoc.clear();
  s.FilterAos.clear();
  s.FilterWos.clear();
  s.FilterKeyword.clear();
  s.FilterDxz.clear();
  s.FilterDoz = 0;
  // A fresh object drops the parsed lists, keywords and windows at once. DxbmMask is left as it
  // was.
  s.ParsedFilters = CompiledFilters{};
}

// The parsed forms are copied, not parsed again. A filter field added to the stream needs a line
// here and one in ResetStreamFilters.
void Filters::CopyStreamFilters(const link::Stream& from, link::Stream& to) {
  to.DxbmMask = from.DxbmMask;
  to.BandTime = from.BandTime;
  to.FilterDoc = from.FilterDoc;
  to.FilterDxcty = from.FilterDxcty;
  to.FilterDos = from.FilterDos;
  to.FilterDxstate = from.FilterDxstate;
  to.FilterAoc = from.FilterAoc;
  to.FilterWoc = from.FilterWoc;
  to.FilterAos = from.FilterAos;
  to.FilterWos = from.FilterWos;
  to.FilterKeyword = from.FilterKeyword;
  to.FilterDxz = from.FilterDxz;
  to.FilterDoz = from.FilterDoz;
  to.ParsedFilters = from.ParsedFilters;
}

}  // namespace qz::filters
