// SH/WWV, SH/WCY, SH/ANNOUNCEMENTS, SH/MYANNOUNCEMENTS, SH/WX and SH/MYWX: the newest
// items of the in-memory rings, sent as one text under a header.
#include "commands/show_history.h"

#include "app/node.h"
#include "commands/commands.h"
#include "commands/show_context.h"
#include "commands/words.h"

namespace qz::commands {

namespace {

constexpr std::string_view kWwvHeader =
    "Date        Hour   SFI   A   K Forecast                               Logger";
constexpr std::string_view kWcyHeader =
    "Date        Hour   SFI   A   K Exp.K   R SA    GMF   Aurora   Logger";
constexpr std::string_view kAnnHeader = " Date  Time  To      From       Announcement";
constexpr std::string_view kWxHeader = " Date  Time  To      From       Wx";

// The three kinds equal the option bits that the settings report tests for WWV, announcements and
// WX: 0x10, 0x8 and 0x40.
constexpr int kWwvKind = 16;
constexpr int kAnnKind = 8;
constexpr int kWxKind = 64;

}  // namespace

// The walk starts one above head because the loop steps down before it reads. In a ring of 5 with
// head 1 the order is 1, 0, 4, 3, 2. A full ring has no empty slot to stop at, so maxVisits ends
// the walk there and should not exceed the ring's size, or records would come twice. The limits
// are tested after the visit, so one slot is read even with a count of 0.
int WalkRing(const bulletins::RingTexts& ring, int head, const RingWalk& limits,
             const std::function<bool(const std::string& record)>& visit) {
  if (ring.empty()) return 0;
  const int highest = static_cast<int>(ring.size()) - 1;
  int position = head + 1;
  int visits = 0;
  int listed = 0;
  for (;;) {
    --position;
    if (position < 0) position = highest;
    ++visits;
    const std::string& record = ring.at(static_cast<std::size_t>(position));
    if (record.empty()) break;
    if (visit(record)) ++listed;
    // ">=" rather than "==": a negative count typed by a user still ends the walk.
    if (limits.oneSlot || listed >= limits.count || visits >= limits.maxVisits) break;
  }
  return listed;
}

// Serves six SHOW forms from three rings. The header goes out before the walk, and the lines are
// collected and sent in one reply after it.
void Commands::ShowHistory(ShowAction form, const ShowContext& c) {
  const app::Settings& settings = node_.settings;
  bulletins::Bulletins& b = node_.bulletins;
  const bool bulletin = form == ShowAction::Wwv || form == ShowAction::Wcy;
  const bool wxForm = form == ShowAction::Wx || form == ShowAction::MyWx;
  const bool mine = form == ShowAction::MyAnnouncements || form == ShowAction::MyWx;

  // The kind is set ahead of the SpotFilter calls below. SH/WCY makes no such call and leaves it
  // unchanged.
  if (form == ShowAction::Wwv) node_.link.ItemKind = kWwvKind;
  if (!bulletin) node_.link.ItemKind = wxForm ? kWxKind : kAnnKind;

  // A number after a blank replaces one typed after a slash. A typed 0 counts as none and gives
  // the default. Only the upper end is capped: with a maximum of 25, 100 becomes 25, while -3
  // stays and WalkRing ends after one slot.
  if (ShowCountGiven) ShowCount = TypedInt32(Element(c.keyWords, 1));
  int count = ShowCount != 0 ? ShowCount
                             : (bulletin ? settings.DefaultDisplayWwv : settings.DefaultDisplayAnn);
  const int maximum = bulletin ? settings.MaximumDisplayWwv : settings.MaximumDisplayAnn;
  if (count > maximum) count = maximum;

  if (form == ShowAction::Wwv && !SpotFilter(0)) {
    Reply("WWV disabled  To enable, enter \"SET/WWV\"." + std::string(kCrLf));
    return;
  }
  std::string_view header = kAnnHeader;
  if (form == ShowAction::Wwv) header = kWwvHeader;
  if (form == ShowAction::Wcy) header = kWcyHeader;
  if (wxForm) header = kWxHeader;
  Reply(std::string(header) + std::string(kCrLf));

  // Lines come newest first; the reply lists the oldest first, except for the logging
  // program's format, which wants the newest bulletin on top.
  const bool newestFirst = bulletin && Current().SpotFormat == 1;
  std::vector<std::string> lines;
  // Announcements and WX share AnnStore, and field 7 of the record tells them apart: 1 for WX, 0
  // for announcements. A record of the other sort uses up a visit but not the count.
  const int wanted = wxForm ? 1 : 0;
  const auto visit = [&](const std::string& record) {
    if (form == ShowAction::Wwv) {
      lines.push_back(b.PC23toWWV(record));
      return true;
    }
    if (form == ShowAction::Wcy) {
      lines.push_back(b.PC73toWcy(record));
      return true;
    }
    const core::StringArray f = Split(record, "^");
    if (core::Val(Element(f, 7)) != wanted) return false;
    if (mine) {
      geo::LookupSlotData& slot = node_.geo.lookup.Slots.at(10);
      if (node_.geo.usdb.Loaded()) {
        const int state = ToInt32(core::Val(Element(f, 11)));
        // The exception passes through WalkRing to the trap in UserShow2, so the user has the
        // header by then but gets none of the collected lines.
        if (state < 0) throw std::out_of_range("Subscript out of range");
        slot.OriginState = node_.geo.usdb.StateTable.at(static_cast<std::size_t>(state)).Abbreviation;
      }
      slot.OriginPrefix = Element(f, 9);
      if (!SpotFilter(0)) return false;
    }
    // ShowCountGiven is true for SH/WX 5 but not for SH/WX/5, so the two can be formatted
    // differently.
    lines.push_back(b.PC12toAnn(record, ShowCountGiven));
    return true;
  };

  RingWalk limits;
  limits.count = count;
  limits.maxVisits = settings.MaxSpots + 1;
  limits.oneSlot = node_.link.CurrentStream == 0;
  const bulletins::HistoryRing& ring =
      form == ShowAction::Wwv ? b.WwvStore : (form == ShowAction::Wcy ? b.WcyStore : b.AnnStore);
  WalkRing(ring.records, ring.head, limits, visit);

  std::string reply;
  if (lines.empty()) {
    // The plain forms never ran SpotFilter, so their text does not blame a filter.
    const bool plain = form == ShowAction::Wcy || form == ShowAction::Announcements ||
                       form == ShowAction::Wx;
    reply = plain ? "*** no records found."
                  : "*** no records found that pass your filter.  Enter \"sh/filter\"";
    reply += kCrLf;
  } else if (newestFirst) {
    // The texts are joined with nothing between them, so each has to bring its own line end.
    for (const std::string& line : lines) reply += line;
  } else {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) reply += *it;
  }
  Reply(reply);
}

}  // namespace qz::commands
