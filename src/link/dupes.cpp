// A call that logs in while it is on already: a user gets a free SSID or takes the other
// connection's place (ConnectedDupe), a node link drops its older twin or is refused
// (NodeAdd, AlreadyConnected). LoginTimeout sweeps away streams left refused.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/sorted_list.h"
#include "link/link.h"
#include "link/record_fields.h"

namespace qz::link {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// The eleventh reconnection of one call within a slot is the first to be refused.
constexpr int kReconnectsPerSlot = 10;
constexpr int kSweepsBeforeDrop = 4;

// The search goes on behind the inserted text, so replacing "-" by "-0" does not find its own
// result again. The text searched for must not be empty.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The stream number in the second word of a LocalUserList entry.
int EntryStream(std::string_view entry) {
  const std::size_t blank = entry.find(' ');
  if (blank == std::string_view::npos) return -1;
  return static_cast<int>(core::Val(entry.substr(blank + 1)));
}

}  // namespace

// Returns the index of the entry, or 0 for none, which is unambiguous because element 0 is never
// examined. The blank required after the call keeps "K1AB" from matching "K1ABC 5". The scan is
// linear and does not depend on the list being sorted.
int Link::FindLocalUser(std::string_view call) const {
  const core::StringArray& list = node_.nodes.LocalUserList;
  for (std::size_t i = 1; i < list.size(); ++i) {
    const std::string_view entry = list[i];
    if (entry.size() > call.size() && entry.compare(0, call.size(), call) == 0 &&
        entry[call.size()] == ' ') {
      return static_cast<int>(i);
    }
  }
  return 0;
}

// Returns false when the stream may go on as a login of its own, possibly under a changed
// callsign. Returns true when it has taken over an older connection, was refused, or a fault
// occurred. CurrentStream selects the stream that the sending and disconnecting calls act on, so
// it is switched to the older stream and back, and is the caller's again on return.
bool Link::ConnectedDupe() {
  const int me = CurrentStream;
  const std::string entryCall = Row(me).Callsign;
  // stage and work only record how far the method got, for the fault text at the end.
  int stage = 1;
  int work = 0;
  bool result = false;
  // The end of every road but a refusal: tell the front end a changed call, recount.
  const auto finish = [&] {
    CurrentStream = me;
    Stream& row = Row(me);
    // Reached with a new callsign when an SSID was added or widened. Stream 12 becoming K1ABC-0
    // sends "4", "12" and "K1ABC-0", joined by the field separator.
    if (row.Callsign != entryCall) {
      if (static_cast<std::size_t>(me) < node_.ui.lblcalls.size()) {
        node_.ui.lblcalls[static_cast<std::size_t>(me)].Caption = row.Callsign;
      }
      std::string record = "4";
      record.append(1, kFieldSep).append(std::to_string(me)).append(1, kFieldSep).append(row.Callsign);
      SendToWinsockQuiet(record);
    }
    node_.scheduler.Timer1[11].Restart();
    CurrentStream = me;
    return result;
  };
  const auto tidyList = [&] {
    core::StringArray& list = node_.nodes.LocalUserList;
    // Element 0 is left out of the sort; the test for an empty list keeps the start from passing
    // the end.
    std::sort(list.begin() + (list.empty() ? 0 : 1), list.end());
    core::CompactSortedList(list);
  };

  const int outcome = core::Trap(
      node_.core.errors, "ConnectedDupe 2 ", -1,
      [&]() -> int {
        core::StringArray& list = node_.nodes.LocalUserList;
        int found = FindLocalUser(Row(me).Callsign);
        if (found == 0) return finish();
        // Each pass that continues has lengthened the SSID, from none to one digit to two, so the
        // loop ends by the third pass. With K1ABC on the list, a second K1ABC becomes K1ABC-0; if
        // that is taken too, it becomes K1ABC-00, and then K1ABC-0 plus a random digit.
        for (;;) {
          stage = 2;
          const int s = EntryStream(list[static_cast<std::size_t>(found)]);
          // Used when a widened SSID turned out to be free: the older connection is told, and the
          // new one carries on under its changed callsign.
          const auto notice = [&] {
            CurrentStream = s;
            SendToStream(Row(s).Callsign + " de " + node_.settings.ClusterCall + ":" +
                         " Dupe call and SSID connected from IP address " + Row(s).Address +
                         std::string(kCrLf));
            CurrentStream = me;
            result = false;
            return finish();
          };
          std::string call = Row(me).Callsign;
          const std::size_t dash = call.find('-');
          work = static_cast<int>(dash == std::string::npos ? 0 : dash + 1);
          if (dash == std::string::npos) {
            stage = 3;
            call += "-0";
            Row(me).Callsign = call;
            found = FindLocalUser(call);
            if (found == 0) return notice();
            continue;
          }
          if (call.size() - dash - 1 == 1) {
            stage = 4;
            // A single digit is widened, K1ABC-5 to K1ABC-05. If that one is also on the list and
            // is not "-00", control falls through and is treated as a reconnection of K1ABC-05.
            call = ReplaceAll(call, "-", "-0");
            Row(me).Callsign = call;
            found = FindLocalUser(call);
            if (found == 0) return notice();
            if (call.find("-00") != std::string::npos) {
              Row(me).Callsign = ReplaceAll(call, "-00", "-0" + std::to_string(RandomDupeDigit()));
              found = FindLocalUser(Row(me).Callsign);
              if (found == 0) return finish();
              continue;
            }
          }
          // The same station again, with a long enough SSID: a reconnection.
          stage = 5;
          // A copy, since the list element itself is overwritten further down.
          const std::string entry = list[static_cast<std::size_t>(found)];
          const core::StringArray words = SplitFields(entry, ' ');
          // An entry must be exactly a call and a stream number. With anything else the older
          // stream can't be identified, so the new one is queued for disconnection and the list is
          // put in order.
          if (words.size() != 2) {
            DisconnectQueueAdd(me, 0);
            node_.core.errors.ErrorHandler("ConnectedDupe 3 ", "entry of " + core::InputSize(entry) + " " + std::to_string(found));
            tidyList();
            CurrentStream = me;
            return 1;
          }
          const int t = EntryStream(entry);
          work = t;
          // The entry may already belong to this very stream, in which case there is no older
          // connection to replace.
          if (words[0] != Row(me).Callsign || t == me) return finish();
          const std::string tCall = Row(t).Callsign;
          const auto refuse = [&] {
            CurrentStream = me;
            SendToStream("Too many reconnects. " + std::string(kCrLf));
            DisconnectStream("2 many recons");
            CurrentStream = me;
            return 1;
          };
          // A blocked call is refused without being counted again. The block is lifted below when
          // a different call reconnects.
          if (tCall == ReconnectBlockedCall) return refuse();
          const std::string slot = LocalSlot();
          if (tCall != ReconnectCall) {
            ReconnectBlockedCall.clear();
            ReconnectSlot = slot;
            ReconnectCall = tCall;
            ReconnectCount = 1;
          } else {
            // The count belongs to one call and one ten-minute slot. A new slot sets it to 0 and
            // the increment below makes it 1, the same start a new call gets.
            if (ReconnectSlot != slot) {
              ReconnectSlot = slot;
              ReconnectCount = 0;
            }
            if (++ReconnectCount > kReconnectsPerSlot) {
              ReconnectBlockedCall = tCall;
              return refuse();
            }
          }
          stage = 6;
          // From here until the switch back, the messages and the disconnection go to the older
          // stream.
          CurrentStream = t;
          const std::string lead = tCall + " de " + node_.settings.ClusterCall;
          SendToStream(lead + ": Connection Problem - Multiple connections, same SSID." +
                       std::string(kCrLf));
          SendToStream(lead + ":    - Each connection requires a unique SSID." + std::string(kCrLf));
          SendToStream(lead + ":    - Please see " + SsidHelpAddress + std::string(kCrLf));
          SendToStream("Reconnected as " + tCall + " at " + Row(t).Address +
                       ", this instance is disconnected" + std::string(kCrLf));
          // The entry changes hands before the old stream is disconnected, and it keeps its call.
          list[static_cast<std::size_t>(found)] = tCall + " " + std::to_string(me);
          node_.nodes.LocalUserListChanged = true;
          PaintLabel(ui::ColorRed);
          // State 9 is the one LoginTimeout looks for, so a stream that lingers after this
          // disconnection is still swept away.
          Row(t).StreamState = 9;
          DisconnectStream("ignored due to reconnection");
          stage = 7;
          result = true;
          // Must come before the user log is updated, because CurrentStream still points to the
          // stream just disconnected.
          CurrentStream = me;
          node_.users.UpdateUserLog("2");
          return finish();
        }
      },
      [&](const std::exception& e) {
        return entryCall + " Where = " + std::to_string(stage) + " " + std::to_string(work) + " " +
               core::Describe(e);
      });
  CurrentStream = me;
  // Only the trap's fallback value is negative. After a fault the list may be half changed, so it
  // is sorted and compacted, and the login counts as refused.
  if (outcome < 0) {
    core::IgnoreFaults(tidyList);
    return true;
  }
  return outcome != 0;
}

// The local time as hour and tens of minutes: 14:20 to 14:29 all give "142". ConnectedDupe counts
// reconnections per slot.
std::string Link::LocalSlot() const {
  const platform::WallTime now = node_.clock.Now();
  const std::int64_t secs =
      std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count() +
      node_.clock.UtcOffsetSeconds(now);
  // The second modulo keeps the result in 0..86399 even for a negative sum: -60 becomes 86340,
  // which is 23:59.
  const std::int64_t ofDay = ((secs % 86400) + 86400) % 86400;
  const int hour = static_cast<int>(ofDay / 3600);
  const int minute = static_cast<int>(ofDay / 60 % 60);
  std::string slot;
  slot.push_back(static_cast<char>('0' + hour / 10));
  slot.push_back(static_cast<char>('0' + hour % 10));
  slot.push_back(static_cast<char>('0' + minute / 10));
  return slot;
}

// Tells the current stream it is refused, shows the same text on the local display and queues the
// disconnection.
void Link::AlreadyConnected() {
  const int s = CurrentStream;
  const std::string text = "You are already connected on another stream" + std::string(kCrLf);
  std::string record = "3";
  record.append(1, kFieldSep).append(std::to_string(s)).append(1, kFieldSep).append(text);
  record.append(1, kFieldSep);
  SendToWinsockQuiet(record);
  std::string number = std::to_string(s);
  // The number is padded to four characters and the whole prefix to nineteen, so the texts line
  // up: for K1ABC on stream 12, "K1ABC <-  12 " has 13 characters and gets six blanks in front.
  if (number.size() < 4) number.insert(0, 4 - number.size(), ' ');
  std::string prefix = Row(s).Callsign + " <-" + number + " ";
  if (prefix.size() < 19) prefix.insert(0, 19 - prefix.size(), ' ');
  node_.ui.DisplayText(prefix + text);
  // Cleared only after the prefix has been built from it. Without a callsign the refused row no
  // longer matches the search in NodeAdd.
  Row(s).Callsign.clear();
  Row(s).StreamState = 3;
  DisconnectQueueAdd(s, 0);
}

// Adds the current stream to the connected nodes unless an older link of LinkKind 3 has the same
// call. Returns false when the new link was refused or a fault occurred.
bool Link::NodeAdd() {
  const int me = CurrentStream;
  std::string call;
  const bool ok = core::Trap(
      node_.core.errors, "NodeAdd", false,
      [&]() -> bool {
        call = Row(me).Callsign;
        const int top = std::min(HighestStreamLabel, MaxStream());
        for (int k = std::max(FirstStream, 0); k <= top; ++k) {
          const Stream& other = StreamTable[static_cast<std::size_t>(k)];
          // Only other streams in a state above 9 with the same call count as twins.
          if (k == me || other.StreamState <= 9 || other.Callsign != call) continue;
          if (other.LinkKind == 3) {
            CurrentStream = me;
            AlreadyConnected();
            return false;
          }
          // An older twin of another kind gives way to the new link, and the search goes on, as
          // there may be more than one.
          DisconnectQueueAdd(k, 0);
        }
        const std::string entry = call + " " + call + " " + std::to_string(me);
        // A list whose single element is empty holds no node, so that element is filled instead of
        // leaving a blank entry in front.
        if (ConnectedNodeList.size() == 1 && ConnectedNodeList[0].empty()) {
          ConnectedNodeList[0] = entry;
        } else {
          ConnectedNodeList.push_back(entry);
        }
        // The linked-node table by node no longer matches, whichever slot took the entry.
        ConnectedNodeListSorted = false;
        node_.nodes.RefreshRemoteCallList();
        return true;
      },
      [&](const std::exception& e) { return core::Describe(e) + " " + call; });
  CurrentStream = me;
  return ok;
}

void Link::LoginTimeout() {
  StreamGuard guard(node_);
  const int top = std::min(HighestStreamLabel, MaxStream());
  for (int s = std::max(FirstStream, 0); s <= top; ++s) {
    // Each stream has its own trap, so a fault in one does not stop the sweep; the returns inside
    // end the work on that stream only.
    core::IgnoreFaults([&] {
      Stream& row = StreamTable[static_cast<std::size_t>(s)];
      if (row.StreamState != 9) return;
      // Counting from 0, four sweeps only raise the counter and the fifth drops the stream.
      if (++row.StreamIdleCount <= kSweepsBeforeDrop) return;
      DisconnectQueueAdd(s, 0);
      // Leaving state 9 keeps the next sweep from queuing the same stream again.
      row.StreamState = 0;
      if (static_cast<std::size_t>(s) < node_.ui.lblcalls.size()) {
        node_.ui.lblcalls[static_cast<std::size_t>(s)].BackColor = ui::ColorWhite;
      }
    });
  }
}

}  // namespace qz::link
