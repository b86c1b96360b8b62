// The spot filter: whether the item in hand goes to the current stream's user. It runs
// once per user for every item the fan-out sends, so it reads only what was parsed when
// the filters were stored and allocates nothing.
#include <string_view>

#include "app/node.h"
#include "link/user_flags.h"
#include "filters/filters.h"

namespace qz::filters {

namespace {

using link::kFlagBeaconsRefused;
using link::kFlagBottomOfBand;
using link::kFlagCwRefused;
using link::kFlagDx;
using link::kFlagFt4;
using link::kFlagFt8;
using link::kFlagRttyRefused;
using link::kFlagSkimmer;

// The user option bits the filter reads.

// Item kinds and spot flags.
constexpr int kSpotItem = 2;
// The item kinds double as bits of the user's option word: SpotFilter tests the kind directly
// against UserFlags, so these values cannot be renumbered on their own.
constexpr int kAnnouncementItem = 8;
constexpr int kWwvItem = 16;
constexpr int kWcyItem = 32;
constexpr int kWxItem = 64;
// From here on the values are bits of SpotFlags, a separate word, so beacon and spot item can both
// be 2 without a clash.
constexpr std::int32_t kBeacon = 2;
constexpr std::int32_t kFeedSpot = 8;
constexpr std::int32_t kCwSkimmer = 16;
constexpr std::int32_t kFt8 = 32;
constexpr std::int32_t kFt4 = 64;
constexpr std::int32_t kRtty = 128;
constexpr std::int32_t kPsk = 0x100;

// Only these two exact prefixes have their state looked at; for others the state lists are
// skipped.
bool IsKOrVe(std::string_view prefix) { return prefix == "K" || prefix == "VE"; }

// The mode the comment names, first hit wins.
std::int32_t ModeFromComment(std::string_view upper) {
  // The text must already be upper case. The blank is part of the search, so "FT8 -10" is found
  // but a text that ends in "FT8" is not. Order decides when several modes appear: "CW OR FT8 "
  // counts as FT8.
  if (upper.find("FT8 ") != std::string_view::npos) return kFt8;
  if (upper.find("FT4 ") != std::string_view::npos) return kFt4;
  if (upper.find("CW ") != std::string_view::npos) return kCwSkimmer;
  if (upper.find("RTTY") != std::string_view::npos) return kRtty;
  if (upper.find("PSK") != std::string_view::npos) return kPsk;
  return 0;
}

}  // namespace

// Runs the cheap flag tests first and the text and list tests last. A fault at any point means the
// item is not sent, and the step number in the error text tells which test was running.
bool Filters::SpotFilter(std::int32_t spotFlags) {
  int step = 0;
  return core::Trap(
      node_.core.errors, "SpotFilter", false,
      [&] {
        const link::Stream& s = Current();
        const int kind = node_.link.ItemKind;
        step = 1;
        if ((s.UserFlags & static_cast<std::uint32_t>(kind)) == 0) return false;
        step = 2;
        // These two kinds have no lists, so the user's option bit alone decides.
        if (kind == kWwvItem || kind == kWcyItem) return true;
        if (kind == kAnnouncementItem || kind == kWxItem) return SpotStAndCtyFilter();

        step = 3;
        // A reference to the shared word, overwritten on each call, so the bits added below for
        // one user do not carry over to the next.
        std::int32_t& flags = node_.spots.SpotFlags;
        flags = spotFlags;
        if (node_.ui.FanOutActive != 0) flags |= ModeFromComment(node_.spots.SpotCommentUpper);

        step = 4;
        if (s.Callsign.empty()) return false;

        step = 5;
        const std::uint32_t user = s.UserFlags;
        if (flags != 0) {
          // Only the first matching mode is tested: a spot with both the FT8 and CW bits is judged
          // as FT8. FT8 and FT4 need the user's consent bit, while CW and RTTY pass unless
          // refused.
          if (flags & kFt8) {
            if (!(user & kFlagFt8)) return false;
          } else if (flags & kCwSkimmer) {
            if (user & kFlagCwRefused) return false;
          } else if (flags & kFt4) {
            if (!(user & kFlagFt4)) return false;
          } else if (flags & kRtty) {
            if (user & kFlagRttyRefused) return false;
          }
        }

        step = 6;
        if ((flags & kFeedSpot) && !(user & kFlagSkimmer)) return false;

        step = 7;
        if (node_.spots.SkimmerSpotKind != 0) flags |= kBeacon;
        if ((flags & kBeacon) && (user & kFlagBeaconsRefused)) return false;

        step = 8;
        // The option bit asks for band-edge spots (SET/BOB sets it, SET/NOBOB clears it, a new
        // user has it): a user without it gets no band-edge spot of a node or user.
        if (!(flags & kFeedSpot) && bandPlan.BandEdgeFlag && !(user & kFlagBottomOfBand)) return false;

        step = 9;
        // A set mask bit means the segment is rejected. The second mask is consulted only when the
        // spot has no segment in the first, and a spot with neither skips the test.
        if (bandPlan.SpotSegment1 != 0) {
          if (bandPlan.SpotSegment1 & s.DxbmMask[0]) return false;
        } else if (bandPlan.SpotSegment2 != 0) {
          if (bandPlan.SpotSegment2 & s.DxbmMask[1]) return false;
        }

        step = 10;
        // Set before the keyword and list tests, so it stays true when one of those refuses the
        // spot.
        BandFilterPassed = true;

        step = 11;
        // The set test is required: KeywordFilter answers false for an unset list, which would
        // refuse every spot to users without keywords.
        if (s.ParsedFilters.keyword.set && !KeywordFilter()) return false;

        step = 12;
        return SpotStAndCtyFilter();
      },
      [&](const std::exception& e) { return core::Describe(e) + " " + std::to_string(step); });
}

// A word counts when it occurs anywhere in the comment, even inside a longer word. The result
// starts as false, so a list with an unreadable flag, or a fault, refuses the spot without setting
// KeywordRejected.
bool Filters::KeywordFilter() {
  bool result = false;
  core::IgnoreFaults([&] {
    const KeywordList& k = Current().ParsedFilters.keyword;
    if (!k.set || k.faulty) return;
    std::string_view text;
    if (node_.spots.FeedSpotFlag || !node_.spots.SpotComment.empty()) {
      text = node_.spots.SpotCommentUpper;
    } else if (k.pass) {
      return;  // an empty comment offers nothing a pass list could find
    }
    for (const std::string& word : k.words) {
      if (text.find(word) != std::string_view::npos) {
        if (!k.pass) KeywordRejected = true;
        result = k.pass;
        return;
      }
    }
    // No word was found, so a pass list refuses the spot and a reject list lets it through.
    if (k.pass) KeywordRejected = true;
    result = !k.pass;
  });
  return result;
}

// Every test that applies has to pass; the first failure decides. Spots go through the time window
// and four lists, announcements and weather through at most two.
bool Filters::SpotStAndCtyFilter() {
  int step = 0;
  return core::Trap(
      node_.core.errors, "SpotStAndCtyFilter.  Where = ", false,
      [&] {
        const link::Stream& s = Current();
        const geo::LookupSlotData& slot = node_.geo.lookup.Slot();
        const bool originKVe = IsKOrVe(slot.OriginPrefix);
        const int kind = node_.link.ItemKind;
        if (kind == kSpotItem) {
          const int band = bandPlan.SpotBand;
          step = 1;
          // Guards the array index. A spot whose band lies outside the range has no window and
          // goes on to the lists.
          if (band >= 0 && band < kTimeBands) {
            const BandWindow& w = s.ParsedFilters.bandTime[static_cast<std::size_t>(band)];
            if (w.set) {
              if (w.faulty) return false;
              const int minute = node_.spots.SpotMinuteOfDay;
              if (w.sameDay) {
                // With 360 and 540, minutes 360 to 540 pass, both ends included.
                if (minute < w.first || minute > w.second) return false;
              } else if (minute > w.first && minute < w.second) {
                return false;
              }
            }
          }
          // A band's own list wins over the All list.
          const auto listTest = [&](int listKind, std::string_view value) {
            // Find gives null for a band outside the list table, so band 17, which can have a time
            // window, falls through to the All list.
            if (s.ParsedFilters.Find(listKind, band) != nullptr) return PassesFilter(listKind, value, band);
            if (s.ParsedFilters.Find(listKind, 0) != nullptr) return PassesFilter(listKind, value, 0);
            return true;
          };
          step = 2;
          if (!listTest(kDoc, slot.OriginPrefix)) return false;
          step = 3;
          if (originKVe && !listTest(kDos, slot.OriginState)) return false;
          step = 4;
          if (!listTest(kDxcty, slot.DxPrefix)) return false;
          step = 5;
          if (IsKOrVe(slot.DxPrefix) && !listTest(kDxstate, slot.DxState)) return false;
          return true;
        }
        step = 6;
        if (kind == kAnnouncementItem || kind == kWxItem) {
          const bool wx = kind == kWxItem;
          // The -1 lets PassesFilter choose the list itself, which for these kinds is the All
          // entry.
          if (!PassesFilter(wx ? kWoc : kAoc, slot.OriginPrefix, -1)) return false;
          if (originKVe && !PassesFilter(wx ? kWos : kAos, slot.OriginState, -1)) return false;
          return true;
        }
        return false;
      },
      [&](const std::exception& e) {
        return std::to_string(step) + " " + std::to_string(node_.link.ItemKind) + " " +
               core::Describe(e);
      });
}

// Looks the value up in one list. A band of -1 means the spot's band first, then All; any other
// number is used as given. Having no list means pass.
bool Filters::PassesFilter(int kind, std::string_view value, int band) {
  int step = 0;
  int chosen = 0;
  return core::Trap(
      node_.core.errors, "PassesFilter.  Where = ", false,
      [&] {
        step = 1;
        if (node_.link.CurrentStream == 0) return false;
        link::Stream& s = Current();
        // The announcement lists exist for All only. The spot's band is left alone: a
        // later spot answered from the band plan's cache must keep its own band.
        step = 2;
        const bool allOnly = kind == kAoc || kind == kWoc || kind == kAos || kind == kWos;
        const int spotBand = allOnly ? 0 : bandPlan.SpotBand;
        step = 3;
        if (band == -1) {
          if (s.ParsedFilters.Find(kind, spotBand) != nullptr) {
            chosen = spotBand;
          } else if (s.ParsedFilters.Find(kind, 0) != nullptr) {
            chosen = 0;
          } else {
            return true;
          }
        } else {
          chosen = band;
        }
        step = 4;
        const ParsedList* list = s.ParsedFilters.Find(kind, chosen);
        if (list == nullptr) return true;
        const std::vector<std::string>& a = list->items;
        // The index of the flag, the last element. The step count sits at n - 1 and the values at
        // 0 to n - 2.
        const int n = static_cast<int>(a.size()) - 1;
        if (n < 1) return true;
        step = 5;
        if (list->faulty) {
          // Clearing the entry before the throw means the error is reported once: this item is
          // refused, and later ones are judged as if the list were not stored.
          s.ParsedFilters.Clear(kind, chosen);
          throw std::invalid_argument("Type mismatch");
        }
        // A list of up to six values gives a probe below 5 and is scanned whole. Longer lists are
        // bisected first, which relies on the values being stored in ascending order.
        int probe = n / 2 + 1;
        const int steps = probe < 5 ? 0 : list->steps;
        step = 6;
        int low = 0;
        int high = n - 2;
        // Narrows the range but never decides. With ten values, two steps and a match at index 7,
        // the probe goes from 6 to 8, low becomes 7 and high 8, and the scan below covers just
        // those two. High keeps the probe itself because that element may be the match.
        for (int i = 0; i < steps; ++i) {
          if (value > std::string_view(a[static_cast<std::size_t>(probe)])) {
            low = probe + 1;
          } else {
            high = probe;
          }
          probe = (low + high) / 2;
        }
        step = 7;
        for (int i = low; i <= high; ++i) {
          if (value == std::string_view(a[static_cast<std::size_t>(i)])) return list->flag;
        }
        // A value that is not listed gets the opposite of the flag: refused by a pass list, let
        // through by a reject list.
        return !list->flag;
      },
      [&](const std::exception& e) {
        // Current() is called only when the stream number is within the table, so that building
        // the error text does not fault in turn.
        const link::Stream* s = node_.link.CurrentStream <= node_.link.MaxStream() ? &Current() : nullptr;
        return std::to_string(step) + " " + std::to_string(node_.link.CurrentStream) + " " +
               (s ? s->Callsign : std::string()) + " " +
               std::to_string(kind) + " " + core::Describe(e);
      });
}

}  // namespace qz::filters
