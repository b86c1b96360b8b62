// OutputSpotToAll: the one place an accepted item leaves the node. Node links first, then
// the console, then every logged-in user whose option bits and filters let the item
// through; feed spots with the own-call delivery and the per-user skimmer-dupe rule.
//
// The user stage runs once per user per spot, thousands of times: it reads the row in
// place, builds each distinct "DX de" line once per spot (the line cache answers every
// further user with the same width and options) and hands the line to the link's output
// buffer, which is written once per loop turn.
#include <algorithm>
#include <memory>

#include "app/node.h"
#include "link/user_flags.h"
#include "core/dates.h"
#include "core/reporter.h"
#include "nodes/node_init_flags.h"
#include "spots/spots.h"
#include "ui/form.h"

namespace qz::spots {

namespace {

using link::kFlagCwRefused;
using link::kFlagFt4;
using link::kFlagFt8;
using link::kFlagOwnSkimmerRefused;
using link::kFlagPsk;
using link::kFlagPskReporterRefused;
using link::kFlagRttyRefused;
using link::kFlagSkimmer;
using link::kFlagSkimmerDupes;

constexpr int kFeedSlot = 8;  // the FT8/PSK-reporter feed's lookup slot
constexpr int kNodeSpotSlot = 4;

bool IsKVe(std::string_view prefix) { return prefix == "K" || prefix == "VE"; }

// Whether the hop field of a node line ("...^H<count>^~" and CRLF) counts no hop left.
bool HopsSpent(std::string_view line) {
  const std::size_t at = line.rfind("^H");
  if (at == std::string_view::npos) return false;
  std::string_view digits = line.substr(at + 2);
  digits = digits.substr(0, digits.find('^'));
  return !digits.empty() && digits.find_first_not_of('0') == std::string_view::npos;
}

// The node lines of one item and the choice among them for one link.
struct NodeLines {
  int kind;
  std::string_view node, pc61, addr, annPc93;
  bool pc12FromNode, hopsSpent;

  // The line the link takes; empty when it takes none.
  std::string_view For(const link::Stream& row) const {
    if (kind == 8 || kind == 64) {
      // One sentence per link, of the kind it reads. A link that reads PC93 gets an item
      // that came as PC93, or from a user here, by the relay and not here; one that came as
      // PC12 it gets as the PC93 made of it. The other links get PC12.
      if (hopsSpent) return {};
      if (nodes::ReadsPc9x(row)) {
        if (!pc12FromNode) return {};
        if (!annPc93.empty()) return annPc93;
      }
      return node;
    }
    if (kind == 2) {
      switch (row.StreamState) {
        case 27:
        case 35:
        case 117:
        case 119: return addr.empty() ? pc61 : addr;
        case 118: return addr.empty() ? node : addr;
        default: break;
      }
    }
    return node;
  }
};

// The node lines of an item kept for a link that has not settled, and the view of them.
Spots::HeldNodeItem Keep(const NodeLines& l) {
  return {l.kind, std::string(l.node), std::string(l.pc61), std::string(l.addr), std::string(l.annPc93),
          l.pc12FromNode, l.hopsSpent};
}
NodeLines View(const Spots::HeldNodeItem& h) {
  return {h.kind, h.node, h.pc61, h.addr, h.annPc93, h.pc12FromNode, h.hopsSpent};
}

// Whether the user would take a feed spot of this mode; the tally decides nothing.
bool TakesMode(std::int32_t spotFlags, std::uint32_t userFlags) {
  if (spotFlags & 32) return (userFlags & kFlagFt8) != 0;
  if (spotFlags & 16) return (userFlags & kFlagCwRefused) == 0;
  if (spotFlags & 128) return (userFlags & kFlagRttyRefused) == 0;
  if (spotFlags & 0x100) return (userFlags & kFlagPsk) == 0;
  if (spotFlags & 64) return (userFlags & kFlagFt4) != 0;
  return false;
}

}  // namespace

// ------------------------------------------------------------------ the rings

void KeyTimeRing::Grow(std::size_t slots) {
  if (slots <= entries_.size()) return;
  std::vector<Entry, core::HugePageAllocator<Entry>> grown(slots);
  // The old positions 0..n-1 are laid out below a head at n - 1; the new slots above
  // them read as never filled.
  const std::size_t n = entries_.size();
  for (std::size_t p = 0; p < n; ++p) grown[n - 1 - p] = At(p);
  entries_ = std::move(grown);
  head_ = n == 0 ? 0 : n - 1;
}

UserSkimmerDupes::PerStream& UserSkimmerDupes::Row(int mode, int stream) {
  std::vector<PerStream>& rows = rows_.at(static_cast<std::size_t>(mode));
  if (static_cast<std::size_t>(stream) >= rows.size()) rows.resize(static_cast<std::size_t>(stream) + 1);
  return rows[static_cast<std::size_t>(stream)];
}

std::int64_t UserSkimmerDupes::UserLastSpotKey(int mode, int stream) const {
  const std::vector<PerStream>& rows = rows_.at(static_cast<std::size_t>(mode));
  return static_cast<std::size_t>(stream) < rows.size() ? rows[static_cast<std::size_t>(stream)].lastKey : 0;
}

void UserSkimmerDupes::ClearStream(int stream) {
  for (std::vector<PerStream>& rows : rows_) {
    if (static_cast<std::size_t>(stream) < rows.size()) rows[static_cast<std::size_t>(stream)].lastKey = 0;
  }
}

bool UserSkimmerDupes::IsDupeElseRecord(int mode, int stream, std::int64_t key, std::int64_t now,
                                        std::int64_t cutoff) {
  if (key == KeyTimeIndex::kFree) return false;  // no spot carries it
  PerStream& row = Row(mode, stream);
  KeyTimeRing& ring = row.ring;
  if (ring.Empty()) {
    const std::size_t slots = static_cast<std::size_t>(kHighestPosition[static_cast<std::size_t>(mode)]) + 1;
    ring.Resize(slots);
    row.index.Reset(slots);
  }
  if (key > row.lastKey) {
    // A user's first spot of the mode marks the end of whatever the stream's previous
    // user left in the ring.
    if (row.lastKey == 0) {
      ring.Newest() = KeyTimeRing::Entry{};
      row.index.Clear();
      row.newUser = row.pushes;
    }
    row.lastKey = key;
  }
  KeyTimeIndex::Slot* slot = &row.index.Seek(key);
  if (slot->key == key) {
    // Sent to this user after the cutoff, and still in the ring: a repeat. The ring is in
    // time order, so the key's last recording decides.
    const std::int64_t time = now - static_cast<std::uint32_t>(static_cast<std::uint32_t>(now) - slot->time);
    const std::uint32_t age = static_cast<std::uint32_t>(row.pushes) - slot->push;
    if (age < ring.Size() && time > cutoff) return true;
  } else if (!row.index.Room()) {
    Reindex(row);
    slot = &row.index.Seek(key);
  }
  if (slot->key != key) row.index.Taken();
  ring.Push(key, now);
  ++row.pushes;
  *slot = KeyTimeIndex::Slot{key, static_cast<std::uint32_t>(row.pushes), static_cast<std::uint32_t>(now)};
  return false;
}

// The index built anew from the ring entries of the stream's present user, oldest first,
// so that each key keeps its last recording.
void UserSkimmerDupes::Reindex(PerStream& row) {
  row.index.Clear();
  const std::size_t held =
      static_cast<std::size_t>(std::min<std::uint64_t>(row.ring.Size(), row.pushes - row.newUser));
  for (std::size_t p = held; p-- > 0;) {
    const KeyTimeRing::Entry& e = row.ring.At(p);
    KeyTimeIndex::Slot& slot = row.index.Seek(e.key);
    if (slot.key != e.key) row.index.Taken();
    slot = KeyTimeIndex::Slot{e.key, static_cast<std::uint32_t>(row.pushes - p), static_cast<std::uint32_t>(e.time)};
  }
}

void KeyTimeIndex::Reset(std::size_t ringEntries) {
  // Twice the ring, so that keys gone from the ring seldom fill the table.
  std::size_t size = 16;
  shift_ = 60;
  while (size < 2 * ringEntries) {
    size *= 2;
    --shift_;
  }
  slots_.assign(size, Slot{kFree, 0, 0});
  mask_ = size - 1;
  limit_ = size * 3 / 4;
  used_ = 0;
}

void KeyTimeIndex::Clear() {
  std::fill(slots_.begin(), slots_.end(), Slot{kFree, 0, 0});
  used_ = 0;
}

std::string FormatCount(std::int64_t value) {
  if (value == 0) return {};
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return value < 0 ? "-" + out : out;
}

// ------------------------------------------------------------------ the fan-out

bool Spots::OutputSpotToAll(std::string_view originCall) {
  link::Link& link = node_.link;
  geo::Lookup& lookup = node_.geo.lookup;
  filters::BandPlan& plan = node_.filters.bandPlan;
  ui::MainWindow& ui = node_.ui;
  int originStream = link.CurrentStream;
  int step = 0;
  const std::string origin(originCall);
  // Every line of one item is shown with the same time: the clock is read once.
  struct HeldClock {
    ui::MainWindow& ui;
    explicit HeldClock(ui::MainWindow& w) : ui(w) { ui.HoldMonitorClock(true); }
    ~HeldClock() { ui.HoldMonitorClock(false); }
  } heldClock(ui);

  const bool ran = core::Trap(
      node_.core.errors, "OutputSpotToAll", false,
      [&] {
        step = 1;
        stats.ItemLinesSent = 0;
        // The tallies describe the item in hand only.
        stats.ModeUserCount.fill(0);
        stats.SkimmerUserCount = 0;
        stats.Ft8UserCount = 0;
        const int kind = link.ItemKind;
        if (kind != 2) {
          FeedSpotFlag = false;
          SpotFlags = 0;
        }
        const bool feed = kind == 2 && FeedSpotFlag;
        std::int64_t started = 0;
        FanOutActive = true;
        ui.FanOutActive = 1;
        if (feed) {
          node_.nodes.LastHopFlag = true;
          originStream = 0;
        } else {
          started = core::Dates::PerfCounter();
          originStream = link.CurrentStream;
        }

        step = 5;
        const std::string* nodeLine = &Pc11Line;
        const std::string* userLine = &emptyLine_;
        if (kind == 2) {
          if (!feed) {
            plan.Ft8FeedSpot = lookup.LookupSlot == kFeedSlot;
            if (plan.Ft8FeedSpot) originStream = 1;
          }
        } else if (kind == 8 || kind == 64) {
          nodeLine = &AnnNodeLine;
          userLine = &AnnUserLine;
        } else if (kind == 16) {
          nodeLine = &WwvNodeLine;
          userLine = &WwvUserLine;
        } else if (kind == 32) {
          nodeLine = &WcyNodeLine;
          userLine = &WcyUserLine;
        }

        // --- the node links
        step = 7;
        const int highest = link.MaxStream();
        if (!feed && !nodeLine->empty() && highest >= 1) {
          std::string addrLine;
          if (kind == 2 && !Pc61AddrLine.empty()) addrLine = Pc61AddrLine + std::string(kCrLf);
          int feedLinks = 0;
          const bool announcement = kind == 8 || kind == 64;
          // An announcement whose hops are spent (a local one among them) goes to no node.
          const bool hopsSpent = announcement && HopsSpent(*nodeLine);
          const NodeLines lines{kind, *nodeLine, Pc61Line, addrLine, AnnPc93Line, Pc12FromNode, hopsSpent};
          std::shared_ptr<const HeldNodeItem> held;
          for (int s = 1; s <= highest; ++s) {
            const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
            if (row.FeedMark == 2) continue;
            if (row.LinkKind != 3) {
              if (nodes::WaitsToSettle(row) && s != originStream && row.Callsign != origin) {
                if (!held) held = std::make_shared<const HeldNodeItem>(Keep(lines));
                HoldForLink(s, held);
              }
              continue;
            }
            if (row.StreamState >= 80 && row.StreamState <= 82) {
              ++feedLinks;
              continue;
            }
            if (s == originStream) continue;
            if (row.Callsign == origin) {
              ++OriginEchoCount;
              txtOrigin = std::to_string(OriginEchoCount);
              continue;
            }
            const std::string_view line = lines.For(row);
            if (line.empty()) continue;
            link.CurrentStream = s;
            link.SendToStream(line);
          }
          step = 9;
          if (feedLinks > 0 && feedLinks != static_cast<int>(link.LocalSkimmerList.size()) - 1) link.MakeSkimmerList();
        }

        step = 10;
        Pc61AddrLine.clear();
        if (NodesOnlySpot) {
          if (lookup.LookupSlot == kNodeSpotSlot) ui.DupeMsg(" Hops Higher so Send", ui::ColorBlue);
          link.CurrentStream = originStream;
          node_.nodes.LastHopFlag = false;
          return false;
        }

        if (highest >= 1) {
          // --- the console, while the sysop looks at a user's spots
          step = 13;
          ResetCustomLineCache();
          link.CurrentStream = 0;
          link::Stream& console = link.StreamTable[0];
          if (console.UserFlags != 0) {
            if (kind != 2) {
              link.SendToStream(*userLine);
            } else {
              int width = console.Width;
              std::string line(customLines.BuildCustomSpot2(
                  (console.UserFlags & kFlagTwoDecimals) ? DxDeLine2 : DxDeLine1, true, width, console.UserFlags));
              console.Width = width;
              line += kCrLf;
              link.SendToStream(line);
            }
          }

          step = 15;
          const geo::LookupSlotData& slot = lookup.Slot();
          OriginIsKVe = IsKVe(slot.OriginPrefix);
          if (kind == 2) DxIsKVe = IsKVe(slot.DxPrefix);
          const std::int64_t now = node_.utc.Tsm() + node_.utc.UnixMidnight;
          const std::int64_t cutoff = now - (SkMode == 1 ? 602 : 182);
          if (feed) ResetCustomLineCache();

          // --- the users
          step = 17;
          const bool ft8Feed = plan.Ft8FeedSpot;
          const bool skimmerDupesForced = node_.settings.SkimmerDupesNotAllowed;
          const std::string_view dxCall = slot.DxCall;
          for (int s = 1; s <= highest; ++s) {
            link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
            if (row.StreamState != 7) continue;
            const std::uint32_t flags = row.UserFlags;
            if ((flags & kFlagPskReporterRefused) && ft8Feed) continue;
            if (flags & kFlagFt8) ++stats.Ft8UserCount;
            step = 20;
            if (SpotFlags & 8) {
              if (flags & kFlagOwnSkimmerRefused) {
                if (!(flags & kFlagSkimmer)) continue;
                ++stats.SkimmerUserCount;
              } else {
                ++stats.SkimmerUserCount;
                const std::string_view base =
                    row.BaseCall.empty() ? core::RemoveSsid(row.Callsign) : std::string_view(row.BaseCall);
                if (base == dxCall) {
                  link.CurrentStream = s;
                  SendOwnSpot(row, originStream);
                  ++stats.ItemLinesSent;
                  continue;
                }
                if (ft8Feed && ReporterOwnOnly) continue;
              }
            }
            if (TakesMode(SpotFlags, flags)) ++stats.ModeUserCount[static_cast<std::size_t>(SkMode) % kFeedModes];
            step = 22;
            link.CurrentStream = s;
            if (!node_.filters.SpotFilter(SpotFlags)) continue;
            if (kind != 2) {
              link.SendToStreamBatched(*userLine);
              ++stats.ItemLinesSent;
              continue;
            }
            step = 24;
            if (FeedSpotFlag && FeedSpotEntry >= 0 && (skimmerDupesForced || !(flags & kFlagSkimmerDupes))) {
              if (UserSkimmerDupeRing.IsDupeElseRecord(SkMode, s, FeedSpotKey, now, cutoff)) continue;
            }
            step = 25;
            ++stats.SpotLinesSent;
            if (row.SpotFormat != 0) {
              link.SendToStreamBatched(QZ11Line);
            } else {
              int width = row.Width;
              const std::string& line = customLines.BuildCustomSpot2(
                  (flags & kFlagTwoDecimals) ? DxDeLine2 : DxDeLine1, true, width, flags);
              row.Width = width;
              link.SendToStreamBatched(line);
            }
            ++stats.ItemLinesSent;
          }
          link.FlushUserBatch();
        }

        // --- the end
        step = 29;
        ui.lblStat[1].Caption = FormatCount(stats.SpotLinesSent);
        node_.nodes.LastHopFlag = false;
        if (started != 0) stats.LastFanOutNanos = core::Dates::PerfCounter() - started;
        ui.SpotDataText[45] = std::to_string(stats.ItemLinesSent);
        link.CurrentStream = originStream;
        if (kind == 2) {
          link.ItemKind = 0;
          FanOutActive = false;
          ui.FanOutActive = 0;
          step = 33;
          SpotStatistics(feed);
        }
        step = 34;
        if (!ui.MonitorVisible && link.LastBusyEndTsm != 0 && node_.utc.Tsm() - link.LastBusyEndTsm >= 61) {
          if (ui::Control* off = ui.frmCluster.Find("Option1", 0)) off->SetValue(1);
          ui.Rtb[0].BackColor = ui::ColorWhite;
          ui.MonitorVisible = true;
          node_.settings.MonitorMode = 0;
        }
        return true;
      },
      [&](const std::exception& e) {
        // The users served before the fault still get their lines.
        core::IgnoreFaults([&] { link.FlushUserBatch(); });
        Pc61AddrLine.clear();
        ui.MonitorVisible = true;
        std::string call;
        int width = 0;
        if (link.CurrentStream >= 0 && link.CurrentStream <= link.MaxStream()) {
          call = link.StreamTable[static_cast<std::size_t>(link.CurrentStream)].Callsign;
          width = link.StreamTable[static_cast<std::size_t>(link.CurrentStream)].Width;
        }
        return core::Describe(e) + " Where = " + std::to_string(step) + " " + call + " " + std::to_string(width);
      });
  if (!ran && step != 10) {
    link.CurrentStream = originStream;
    if (step != 0) link.ItemKind = -12;
    node_.nodes.LastHopFlag = false;
  }
  return ran;
}

bool Spots::HoldForLink(int stream, const std::shared_ptr<const HeldNodeItem>& item) {
  const link::Link& link = node_.link;
  const link::Stream& row = link.StreamTable[static_cast<std::size_t>(stream)];
  HeldForLink& held = heldForLinks_[stream];
  if (held.connId != row.ConnId || held.call != row.Callsign) held = HeldForLink{row.ConnId, row.Callsign, {}, 0, 0, false};
  // One line taken in may be held on two roads for one link (an announcement as PC12 by
  // the fan-out and as PC93 by the PC9x relay), of which the link takes one: it counts once.
  const std::size_t size = item->node.size();
  const bool counted = link.LinesHandedOver != 0 && held.countedLine == link.LinesHandedOver;
  const std::size_t connections = static_cast<std::size_t>(std::max(link.MaxStream(), 1));
  if (counted || held.bytes + size <= kHeldBytesPerConnection * connections) {
    held.items.push_back(item);
    if (!counted) held.bytes += size;
    held.countedLine = link.LinesHandedOver;
    return true;
  }
  if (!held.overflowLogged) {
    held.overflowLogged = true;
    node_.core.errors.ErrorHandler("HoldForLink", row.Callsign + " on stream " + std::to_string(stream) +
                                                      " has not settled: further items for it are dropped");
  }
  return false;
}

bool Spots::HoldForLink(int stream, std::string_view sentence, HeldNodeItem::Road road,
                        std::shared_ptr<const HeldNodeItem>& item) {
  if (!item) {
    HeldNodeItem made;
    made.node = std::string(sentence);
    made.road = road;
    item = std::make_shared<const HeldNodeItem>(std::move(made));
  }
  return HoldForLink(stream, item);
}

bool Spots::SendOrHoldForLink(int stream, std::string_view sentence) {
  link::Link& link = node_.link;
  if (nodes::WaitsToSettle(link.Row(stream))) {
    std::shared_ptr<const HeldNodeItem> item;
    return HoldForLink(stream, sentence, HeldNodeItem::Road::Link, item);
  }
  link::StreamGuard guard(node_);
  link.CurrentStream = stream;
  link.SendToStream(sentence);
  return true;
}

void Spots::DropHeldNodeItems(int stream) { heldForLinks_.erase(stream); }

std::string_view Spots::HeldLineFor(const HeldNodeItem& item, const link::Stream& row) const {
  switch (item.road) {
    case HeldNodeItem::Road::FanOut: return View(item).For(row);
    case HeldNodeItem::Road::Pc9x: {
      const nodes::Nodes& n = node_.nodes;
      return n.TakesPc9xSentence(row, item.node.starts_with("PC93^"), n.BroadcastRoad()) ? item.node : std::string_view();
    }
    case HeldNodeItem::Road::Link: return item.node;
  }
  return {};
}

void Spots::SendHeldNodeItems() {
  link::Link& link = node_.link;
  const auto found = heldForLinks_.find(link.CurrentStream);
  if (found == heldForLinks_.end()) return;
  const HeldForLink held = std::move(found->second);
  heldForLinks_.erase(found);
  const link::Stream& row = link.Row(link.CurrentStream);
  if (held.connId != row.ConnId || held.call != row.Callsign) return;  // another link's
  // Each goes as it would have gone at once, its stamp unchanged: the link settles before
  // anything stamped by its settling (this node's K record, the nodes behind it) is sent.
  for (const auto& item : held.items) link.SendToStream(HeldLineFor(*item, row));
}

std::size_t Spots::HeldNodeItemCount(int stream) const {
  const auto found = heldForLinks_.find(stream);
  return found == heldForLinks_.end() ? 0 : found->second.items.size();
}

void Spots::SendOwnSpot(link::Stream& row, int originStream) {
  link::Link& link = node_.link;
  ui::MainWindow& ui = node_.ui;
  const int mode = node_.settings.MonitorMode;
  if (row.SpotFormat == 0) {
    int width = row.Width;
    const std::string& line = customLines.BuildCustomSpot2(
        (row.UserFlags & kFlagTwoDecimals) ? DxDeLine2 : DxDeLine1, true, width, row.UserFlags);
    row.Width = width;
    link.SendToStream(line);
    if (mode == 16) ShowSentLine(line, originStream, ui::ColorMagenta);
    return;
  }
  std::string line;
  if (QZ11Line.size() >= 5) {
    const std::size_t caret = QZ11Line.rfind('^', QZ11Line.size() - 5);
    if (caret != std::string::npos) line = QZ11Line.substr(0, caret + 1);
  }
  line += SpotPositionText();
  line += '^';
  line += kCrLf;
  link.SendToStream(line);
  if (mode == 5) {
    ui.MonitorTag = 99;
    ui.DupeMsg(line, ui::ColorBlue);
    ui.MonitorTag = 0;
  }
  if (mode == 16) ShowSentLine(QZ11Line, originStream, 0);
}

void Spots::ShowSentLine(std::string_view line, int stream, std::uint32_t colour) {
  link::Link& link = node_.link;
  auto callOf = [&](int s) -> std::string {
    if (s < 0 || s > link.MaxStream()) return {};
    return link.StreamTable[static_cast<std::size_t>(s)].Callsign;
  };
  std::string text(20, ' ');
  const std::string from = callOf(stream);
  const std::string fromShown = from.size() > 12 ? from.substr(from.size() - 12) : from;
  text.replace(12 - fromShown.size(), fromShown.size(), fromShown);
  text.replace(13, 2, "->");
  const std::string number = std::to_string(link.CurrentStream);
  if (number.size() <= 19) text.replace(19 - number.size(), number.size(), number);
  text += callOf(link.CurrentStream);
  text += ' ';
  text.append(line);
  node_.ui.ForceMonitorLine = true;
  node_.ui.DupeMsg(text, colour);
}

}  // namespace qz::spots
