// Announcements and WX announcements: the one intake for all of them (PC12 from node
// links, PC93 from PC9x links and the ANNOUNCE and WX commands), the dupe test over the
// announcement ring, and the commands themselves.
#include <array>

#include "app/node.h"
#include "bulletins/bulletins.h"
#include "commands/tables.h"
#include "core/numbers.h"
#include "core/reporter.h"

namespace qz::bulletins {

namespace {

constexpr int kAnnSlot = 10;               // the lookup slot of announcers
constexpr std::int64_t kDupeWindow = 6000;  // minutes a stored announcement is compared
constexpr std::size_t kLongText = 131;     // a stored text this long may be cut by a relay
constexpr std::size_t kLongestText = 200;
constexpr int kHighestHops = 99;
constexpr std::size_t kShortestWx = 5;
constexpr std::string_view kCrLf = "\r\n";

using Pc12Fields = std::array<std::string, 9>;

std::string Join(const Pc12Fields& f) {
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i != 0) out += '^';
    out += f[i];
  }
  return out;
}

// The line that tells a user why his ANNOUNCE (kind 0) or WX (kind 1) went nowhere.
std::string AnnRefusal(int kind, Bulletins::AnnDrop why) {
  std::string line = kind == 1 ? "WX not sent" : "Announcement not sent";
  switch (why) {
    case Bulletins::AnnDrop::OneWord: return line + " - the text needs two words or more";
    case Bulletins::AnnDrop::Cq: return line + " - a text may not begin with CQ";
    case Bulletins::AnnDrop::BadWord: return line + " - the text holds a word this node does not take";
    case Bulletins::AnnDrop::TooLong: return line + " - the text is longer than " + std::to_string(kLongestText) + " characters";
    case Bulletins::AnnDrop::Dupe: return line + " - the same text was announced before";
    case Bulletins::AnnDrop::ShortWx: return line + " - the text needs 5 characters or more";
    case Bulletins::AnnDrop::None: break;
  }
  return line;
}

int HopCountOf(std::string_view field) { return field.size() > 1 ? static_cast<int>(core::Val(field.substr(1))) : 0; }

}  // namespace

std::string Bulletins::MinuteText() const {
  const int minute = node_.utc.MinuteOfDay;
  std::array<char, 6> text{};
  text[0] = static_cast<char>('0' + minute / 600);
  text[1] = static_cast<char>('0' + minute / 60 % 10);
  text[2] = static_cast<char>('0' + minute % 60 / 10);
  text[3] = static_cast<char>('0' + minute % 10);
  text[4] = 'Z';
  return std::string(text.data(), 5);
}

bool Bulletins::ProcessPC12(bool fromPC93, bool ownUser) {
  int step = 0;
  std::string announcer;
  // Error-log lines name the link or user the item came from, never a field of it.
  const auto source = [this] {
    const link::Link& link = node_.link;
    const int s = link.CurrentStream;
    return s >= 0 && s <= link.MaxStream() ? link.StreamTable[static_cast<std::size_t>(s)].Callsign : std::string();
  };
  return core::Trap(
      node_.core.errors, "ProcessPC12", false,
      [&]() -> bool {
        const core::StringArray& rx = node_.nodes.RxSplit;
        geo::Lookup& lookup = node_.geo.lookup;
        users::AccessLists& lists = node_.users.lists;
        const std::string sentence = core::FastJoin(rx, "^", -1);
        const auto fault = [&](int where) {
          node_.core.errors.ErrorHandler("ProcessPC12 ", "refused from " + source() + " where = " + std::to_string(where));
          return false;
        };

        step = 1;
        lookup.LookupSlot = kAnnSlot;
        const std::size_t hopAt = fromPC93 ? nodes::Pc93HopIndex(rx) : 7;
        const int hops = hopAt != 0 && rx.size() > hopAt ? HopCountOf(rx[hopAt]) : 0;
        if (hops > kHighestHops) return false;

        step = 2;
        Pc12Fields f;
        if (fromPC93) {
          if (hopAt == 0) return false;
          f = {"PC12", rx[4], rx[3], rx[6], " ", nodes::Pc93Origin(rx), rx[3] == "WX" ? "1" : "0", rx[hopAt], "~"};
        } else {
          if (!node_.spots.Pc12FromNode) return false;
          if (rx.size() != f.size()) return fault(40);
          int count = -1;
          node_.core.lists.Findmatch(node_.nodes.Pc9xNodeList, rx[5], false, false, false, count);
          if (node_.core.lists.Found) return false;
          std::copy(rx.begin(), rx.end(), f.begin());
        }
        announcer = std::string(core::RemoveSsid(f[1]));

        step = 3;
        f[3] = std::string(core::TrimBlanks(f[3]));
        if (f[3].find(' ') == std::string::npos) {
          LastAnnDrop = AnnDrop::OneWord;
          return false;
        }

        step = 4;
        if (core::UpperAscii(std::string_view(f[3]).substr(0, 3)) == "CQ ") {
          lists.LogRejected("Bad word = CQ " + f[3] + " ", sentence, 60, "");
          LastAnnDrop = AnnDrop::Cq;
          return false;
        }

        step = 5;
        if (std::string checked = f[1]; !node_.link.ValidCall(checked, false)) return fault(59);

        step = 6;
        if (!core::TrimBlanks(f[4]).empty()) return true;

        step = 7;
        f[4] = " ";
        for (std::size_t i = 2; i <= 6; ++i) {
          if (lists.BadWordCheck(f[i], "PC12")) {
            lists.LogRejected("Bad word = " + f[i] + " ", sentence, 60, "");
            LastAnnDrop = AnnDrop::BadWord;
            return false;
          }
        }

        step = 8;
        geo::LookupSlotData& slot = lookup.Slot();
        slot.OriginPrefix.clear();  // a lookup that fails early leaves the last call's
        if (!lookup.NewLookUpCallsign(announcer, 2) || slot.OriginPrefix.empty()) {
          lists.LogRejected("Bad Country - Spotter ", sentence, 0, announcer);
          return false;
        }

        step = 9;
        if (lists.BadWordCheck(announcer, "PC12")) {
          lists.LogRejected("Bad word Spotter = " + announcer + "^", sentence, 60, "");
          return false;
        }

        step = 10;
        f[3] = std::string(core::TrimBlanks(f[3]));
        if (f[3].empty()) return false;
        if (f[3].size() > kLongestText) {
          LastAnnDrop = AnnDrop::TooLong;
          return fault(140);
        }

        step = 11;
        for (const std::string& bad : node_.settings.AnnNok.Entries()) {
          if (bad == announcer) return false;
        }

        step = 12;
        node_.utc.CheckTodaysDate();
        AnnProbe probe;
        probe.minute = node_.utc.EpochMinutes;

        step = 13;
        probe.sender = announcer;
        probe.receivedSize = f[3].size();
        probe.text = node_.core.text.FixText(f[3]);
        if (ownUser && core::Val(f[6]) == 1 && probe.text.size() < kShortestWx) {
          LastAnnDrop = AnnDrop::ShortWx;
          return false;
        }

        step = 14;
        if (AnnDupeFound(probe)) {
          LastAnnDrop = AnnDrop::Dupe;
          return false;
        }

        step = 15;
        if (f[2] == "*") f[2] = "ALL";
        AnnRecord record;
        record.date = node_.core.dates.EnglishDate(0).substr(0, 6);
        record.time = MinuteText();
        record.to = f[2];
        record.from = f[1];
        record.text = probe.text;
        record.origin = f[5];
        record.wxFlag = f[6];
        record.hops = f[7];
        record.prefix = slot.OriginPrefix;
        record.countryIndex = lookup.OriginCountryIndex;
        record.stateIndex = slot.OriginStateIndex;
        record.minute = probe.minute;
        StoreAnnouncement(record.Join());
        // The slot takes its own sender and text at once, so an item stored but not shown
        // never leaves the previous occupant's behind for the dupe test.
        StoreAnnouncementSender(probe.sender, probe.text);
        slot.OriginState = lookup.OriginStateAbbreviation;

        step = 16;
        std::string userLine;
        const std::string stamp = "<" + record.time + "> : ";
        const double wxFlag = core::Val(f[6]);
        if (wxFlag == 0) {
          node_.link.ItemKind = 8;
          userLine = "To " + f[2] + " de " + announcer + " " + stamp + probe.text + " " + std::string(kCrLf);
        } else if (wxFlag == 1) {
          node_.link.ItemKind = 64;
          if (probe.text.size() < kShortestWx) {
            LastAnnDrop = AnnDrop::ShortWx;
            return false;
          }
          userLine = "WX de " + announcer + " " + stamp + probe.text + " " + std::string(kCrLf);
        } else {
          return true;
        }

        step = 18;
        // A WX announcement is addressed to all in a PC12 ("WX" is only a PC93's addressee):
        // a node of the old style would look for a node called WX.
        if (f[2] == "ALL" || (wxFlag == 1 && f[2] == "WX")) f[2] = "*";
        f[7] = "H" + std::to_string(hops - 1);
        spots::Spots& spots = node_.spots;
        spots.AnnNodeLine.clear();
        spots.AnnUserLine.clear();
        spots.AnnPc93Line.clear();

        step = 19;
        for (const std::string& field : f) {
          if (field.empty()) return false;
        }
        spots.AnnNodeLine = Join(f) + std::string(kCrLf);
        spots.AnnUserLine = std::move(userLine);
        if (!fromPC93 && (f[2] == "*" || wxFlag == 1)) {
          // The links that read PC93 take no PC12: they get it as a PC93 of this node.
          spots.AnnPc93Line = "PC93^" + node_.settings.ClusterCall + "^" + node_.nodes.TxTSM() + "^" +
                              (wxFlag == 1 ? "WX" : "*") + "^" + f[1] + "^*^" + f[3] + "^H99^" + std::string(kCrLf);
        }

        step = 20;
        spots.OutputSpotToAll(f[5]);

        step = 21;
        node_.scheduler.RestartTimer18();
        return true;
      },
      [&](const std::exception& e) { return core::Describe(e) + " " + source() + " where = " + std::to_string(step); });
}

bool Bulletins::AnnDupecheck(int slot, const AnnProbe& probe) const {
  const auto j = static_cast<std::size_t>(slot);
  if (AnnStore.senders[j] != probe.sender) return false;
  const std::string& stored = AnnStore.texts[j];
  if (stored == probe.text) return true;
  // A relay that cut a long announcement short passes its beginning on as a new one.
  return stored.size() >= kLongText && stored.size() != probe.receivedSize &&
         stored.compare(0, probe.text.size(), probe.text) == 0;
}

bool Bulletins::AnnDupeFound(const AnnProbe& probe) {
  AnnRing& ring = AnnStore;
  const int maxAnn = ring.MaxIndex();
  int step = 0;
  return core::Trap(
      node_.core.errors, "AnnDupeFound", false,
      [&]() -> bool {
        step = 1;
        const int start = ring.head;
        int passes = 0;
        // The time of a slot's record; an empty slot reads as 0, a broken record is
        // emptied.
        const auto timeOf = [&](int slot) -> std::int64_t {
          const std::string& record = ring.records.at(static_cast<std::size_t>(slot));
          if (record.empty()) return 0;
          const std::vector<std::string_view> fields = core::SplitViews(record, '^');
          if (fields.size() >= static_cast<std::size_t>(AnnRecord::kFields)) {
            return static_cast<std::int64_t>(core::Val(fields[12]));
          }
          node_.core.errors.ErrorHandler("AnnDupeFound ", "short record at " + std::to_string(slot));
          ring.records.Clear(static_cast<std::size_t>(slot));
          return 0;
        };
        const auto inWindow = [&](int slot) { return probe.minute - timeOf(slot) <= kDupeWindow; };
        bool fresh = false;  // the tail holds a record of the window
        for (;;) {
          ++passes;
          if (inWindow(ring.tail)) {
            fresh = true;
            break;
          }
          ring.tail = ring.Next(ring.tail);
          if (ring.tail == ring.head) {
            // Everything older is out of the window; so may be the newest record.
            fresh = inWindow(ring.head);
            break;
          }
          if (passes > maxAnn + 2) {
            ring.tail = 0;
            return false;
          }
        }

        step = 3;
        // With every record out of the window the tail stops at head, whose record is
        // itself too old to compare.
        if (fresh) {
          for (int j = start;; j = j == 0 ? maxAnn : j - 1) {
            if (AnnDupecheck(j, probe)) {
              ++AnnDupeCount;
              node_.ui.SpotDataText[58] = std::to_string(AnnDupeCount);
              return true;
            }
            if (j == ring.tail) break;
          }
        }

        step = 4;
        ring.head = ring.Next(ring.head);
        node_.ui.SpotDataText[59] = std::to_string(ring.tail);
        node_.ui.SpotDataText[61] = std::to_string(ring.head);
        return false;
      },
      [&](const std::exception& e) {
        if (ring.tail > maxAnn) {
          ring.head = 0;
          ring.tail = maxAnn;
        }
        return core::Describe(e) + " where = " + std::to_string(step);
      });
}

void Bulletins::UserAnn(std::string_view line, int kind) {
  core::TrapVoid(
      node_.core.errors, "UserAnn",
      [&] {
        link::Link& link = node_.link;
        const auto refuse = [&] {
          Reply("Command error - " + std::string(line) + std::string(kCrLf));
          Prompt();
        };
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return refuse();
        const std::string word = core::UpperAscii(line.substr(0, blank));
        // The text becomes one field of a node sentence: nothing in it may end a field.
        std::string text = core::WithoutFieldBreakers(line.substr(blank + 1));

        std::string to, hops;
        if (kind == 1) {
          to = "WX", hops = "H99";
        } else if (const std::size_t slash = word.find('/'); slash != std::string::npos) {
          const std::size_t end = word.find('/', slash + 1);
          const std::string q = word.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
          if (q.size() <= 4 && commands::CmdMatch("FULL", 1, q)) {
            to = "*", hops = "H99";
          } else if (q.size() <= 5 && commands::CmdMatch("LOCAL", 2, q)) {
            to = "LOCAL", hops = "H1";
          } else {
            return refuse();
          }
        } else if (core::UpperAscii(std::string_view(text).substr(0, 5)) == "FULL ") {
          text.erase(0, 5);
          to = "*", hops = "H99";
        } else {
          to = "LOCAL", hops = "H1";
        }

        const link::Stream& row = link.Row(link.CurrentStream);
        const std::string base = row.BaseCall.empty() ? std::string(core::RemoveSsid(row.Callsign)) : row.BaseCall;
        core::StringArray& rx = node_.nodes.RxSplit;
        rx = {"PC93", node_.settings.ClusterCall, node_.nodes.TxTSM(), to, base, "*", text, hops, std::string(kCrLf)};
        const std::string sentence = core::FastJoin(rx, "^", -1);
        // The node's own checks come first: what this node refuses never reaches the
        // network. The user has seen his announcement (unless his own settings hide it) or
        // is told why it went nowhere; either way a prompt follows, which his client waits
        // for.
        LastAnnDrop = AnnDrop::None;
        const int sender = link.CurrentStream;
        if (ProcessPC12(true, true)) {
          if (hops != "H1") node_.nodes.OutputToMostNodes(sentence, true, "");
        } else {
          link.CurrentStream = sender;
          Reply(AnnRefusal(kind, LastAnnDrop) + std::string(kCrLf));
        }
        link.CurrentStream = sender;
        Prompt();
      },
      [&](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::bulletins
