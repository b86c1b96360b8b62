// PC92 K and PC93 reception. A sentence the time table finds new is delivered here
// (announcements, WX and talk through the bulletins' handlers), counted and relayed once to
// the other PC9x links with its hop count lowered; one it finds old goes nowhere. The other
// PC92 records (A, C, D) are relayed the same way by RelayPc92Record.
//
// The relay sends the fields as they were received, a DXSpider's origin field included:
// the delivery handlers read RxSplit and may use it for work of their own, so the sentence
// is copied before it is handed on. A PC93 of neither length is refused before the time
// table sees its stamp, with a line that counts against the link's log budget.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/network_map.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

namespace {

constexpr std::size_t kPc93Fields = 9;
constexpr std::size_t kPc93FieldsWithOrigin = 10;
constexpr std::size_t kOriginIndex = 7;  // in a PC93 that has one

}  // namespace

std::size_t Pc93HopIndex(const core::StringArray& fields) {
  const std::size_t n = fields.size();
  return n == kPc93Fields || n == kPc93FieldsWithOrigin ? n - 2 : 0;
}

const std::string& Pc93Origin(const core::StringArray& fields) {
  if (fields.size() == kPc93FieldsWithOrigin && !fields[kOriginIndex].empty()) return fields[kOriginIndex];
  return fields.at(1);
}

bool Nodes::Pc93GoesOn(const core::StringArray& fields) const {
  if (Pc93HopIndex(fields) == 0) return false;
  const link::Link& link = node_.link;
  // The links the relay sends to: any but the one it came by and the link of its origin.
  for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    if (s == link.CurrentStream || row.Callsign == fields[1]) continue;
    if (WaitsToSettle(row) || TakesPc9xSentence(row, true, BroadcastRoad())) return true;
  }
  return false;
}

bool Nodes::ProcessPC9x(int pcNumber, std::string_view line) {
  bool result = false;
  core::TrapVoid(
      node_.core.errors, "ProcessPC9x",
      [&] {
        if (pcNumber == 93 && Pc93HopIndex(RxSplit) == 0) {
          node_.core.errors.ErrorHandler("ProcessPC9x", "PC93 of " + std::to_string(RxSplit.size()) + " fields from " +
                                                            node_.link.Row(node_.link.CurrentStream).Callsign +
                                                            " refused");
          return;
        }
        if (RxSplit.size() < 4) return;
        if (pcNumber == 92) NotePeerPc92();
        const std::string origin = RxSplit[1];
        if (!nearProven_) {
          if (HoldFarCopy(pcNumber, line)) return;
          // A copy taken by its count proves its origin near: the copies held of it that
          // are older go first, the newer after it.
          if (farCopies_.contains(origin)) {
            TakeFarCopies(origin, ReadPc9xStamp(RxSplit[2]));
            farCopiesAfter_ = origin;
          }
        }
        if (pcNumber == 92 && RxSplit[3] != "K") {
          // Only a record taken in as new changes the tables: a copy that comes late by
          // another road would bring back what a newer record took away.
          result = RelayPc92Record(node_, line);
          if (result) NoteRemoteUsers(line);
          NoteHeard(node_, origin, result);
          NetworkChanged(node_);
          return;
        }
        result = ProcessPC9xTimes(line);
        const std::string counted = pcNumber == 92 && result && RxSplit.size() > 6 ? RxSplit[6] : std::string();
        if (pcNumber == 92) {
          NoteHeard(node_, origin, result);
          NetworkChanged(node_);
        }
        if (result) ProcessPC93();
        if (!counted.empty()) UsersCountedAgain(origin, counted);
      },
      [&](const std::exception& e) {
        return "PC" + std::to_string(pcNumber) + " from " + node_.link.Row(node_.link.CurrentStream).Callsign + " " +
               core::Describe(e);
      });
  if (!farCopiesAfter_.empty()) TakeFarCopies(std::exchange(farCopiesAfter_, {}), std::nullopt);
  return result;
}

bool Nodes::HoldFarCopy(int pcNumber, std::string_view line) {
  const core::StringArray& f = RxSplit;
  const std::string& origin = f[1];
  if (origin.empty() || origin == node_.settings.ClusterCall) return false;
  const std::size_t hop = pcNumber == 93 ? Pc93HopIndex(f) : f.size() - 2;
  if (hop < 2 || hop >= f.size() || !HopField(f[hop]) || HopFieldTaken(Network, origin, f[hop])) return false;
  const std::optional<Pc9xStamp> stamp = ReadPc9xStamp(f[2]);
  std::string call = origin;
  // Refused all the same; only a copy that could be taken later is kept, while there is room.
  if (!stamp || !node_.link.ValidCall(call, false) || farCopyCount_ >= kFarCopiesMost) return true;
  link::Link& link = node_.link;
  farCopies_[origin].push_back(FarCopy{*stamp, pcNumber, link.CurrentStream, link.Row(link.CurrentStream).ConnId,
                                       std::string(line), node_.loop.clock().SteadyMs()});
  ++farCopyCount_;
  farCopiesLook_.Enabled(true);
  return true;
}

void Nodes::TakeFarCopies(std::string_view origin, std::optional<Pc9xStamp> before) {
  const auto at = farCopies_.find(origin);
  if (at == farCopies_.end()) return;
  std::vector<FarCopy> copies = std::move(at->second);
  farCopies_.erase(at);
  farCopyCount_ -= copies.size();
  std::stable_sort(copies.begin(), copies.end(), [](const FarCopy& a, const FarCopy& b) { return a.stamp < b.stamp; });
  const core::StringArray onHand = RxSplit;
  link::Link& link = node_.link;
  link::StreamGuard guard(node_);
  nearProven_ = true;
  for (FarCopy& copy : copies) {
    if (before && !(copy.stamp < *before)) {
      farCopies_[std::string(origin)].push_back(std::move(copy));
      ++farCopyCount_;
      continue;
    }
    // A copy whose link has gone since goes with it.
    if (copy.stream > link.MaxStream() || link.Row(copy.stream).ConnId != copy.connId) continue;
    link.CurrentStream = copy.stream;
    core::SplitToArray(copy.line, RxSplit, "^");
    ProcessPC9x(copy.pcNumber, copy.line);
  }
  nearProven_ = false;
  RxSplit = onHand;
}

void Nodes::LookAtFarCopies() {
  farCopiesLook_.Enabled(false);
  core::TrapVoid(
      node_.core.errors, "LookAtFarCopies",
      [&] {
        SettleNetwork(node_);
        std::vector<std::string> near;
        for (const auto& [origin, copies] : farCopies_) {
          if (HopFieldTaken(Network, origin, "H1")) near.push_back(origin);
        }
        for (const std::string& origin : near) TakeFarCopies(origin, std::nullopt);
        const std::int64_t now = node_.loop.clock().SteadyMs();
        for (auto at = farCopies_.begin(); at != farCopies_.end();) {
          const std::size_t before = at->second.size();
          std::erase_if(at->second, [&](const FarCopy& c) { return now - c.heldMs > kFarCopyKeepMs; });
          farCopyCount_ -= before - at->second.size();
          at = at->second.empty() ? farCopies_.erase(at) : std::next(at);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
  if (!farCopies_.empty()) farCopiesLook_.Enabled(true);
}

bool Nodes::ProcessPC93() {
  bool result = false;
  core::TrapVoid(
      node_.core.errors, "ProcessPC93",
      [&] {
        const std::size_t hop = Pc93HopIndex(RxSplit);
        if (hop == 0) return;
        core::StringArray fields = RxSplit;  // the sentence as received, for the relay
        const int h = static_cast<int>(core::Val(std::string_view(fields[hop]).substr(1)));
        // Any count is a new low here, and shows as one.
        if (h < LowestHopSeen) {
          LowestHopSeen = h;
          node_.ui.lblSpotData[55].Caption = std::to_string(h);
        }

        const std::string& to = fields[3];
        if (to == "*" || to == "WX") {
          if (!node_.bulletins.ProcessPC12(true)) return;
          ++(to == "*" ? Pc93AnnCount : Pc93WxCount);
          result = true;
        } else if (std::string call = to; to != "K" && node_.link.ValidCall(call, false)) {
          for (std::size_t i = 1; i <= 6; ++i) {
            if (!node_.users.lists.BadWordCheck(fields[i], "PC93")) continue;
            node_.users.lists.LogRejected("Bad Word PC93 ", core::FastJoin(fields, "^", -1), 0, "");
            return;
          }
          ++Pc93TalkCount;
          // Delivered here, or passed on toward the target, the talk goes no further.
          if (node_.bulletins.ProcessPC10(core::FastJoin(fields, "^", -1), true)) return;
          result = true;
          // Going on to no link either, it goes nowhere.
          if (!Pc93GoesOn(fields)) {
            node_.bulletins.AnswerUndeliveredTalk(node_.link.CurrentStream, fields);
            return;
          }
        } else {
          // A chat channel, and the K records, which are relayed the same way.
          ++Pc93ChatCount;
        }

        if (!HopsOk(fields[hop])) return;
        std::string relay = core::FastJoin(fields, "^", -1);
        relay.append("\r\n");
        OutputToMostNodes(relay, true, "");
        node_.ui.TriggerUserListUpdate();
      },
      [&](const std::exception& e) { return core::Describe(e); });
  return result;
}

}  // namespace qz::nodes
